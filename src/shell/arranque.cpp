// The start-up sequence of every entrance.
#include "shell/arranque.hpp"

#include <cstdio>

#include "auditoria/selo.hpp"
#include "core/ganchos.hpp"
#include "core/ligacao.hpp"
#include "core/segredos.hpp"
#include "core/tarefas.hpp"

namespace vormali {

namespace {

void imprimir_linha(const std::string& linha) {
    std::string l = linha + "\n";
    std::fputs(l.c_str(), stderr);
}

std::string texto_erro(std::exception_ptr e) {
    return erro_de_excecao(e).texto();
}

}  // namespace

std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes) {
    // 1. Data folder.
    std::filesystem::path pasta = opcoes.pasta_dados ? *opcoes.pasta_dados : pasta_dados_padrao();
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec)
        throw Erro::msg("Não foi possível criar a pasta de dados " + pasta.string() + ": " + ec.message());

    // 2. Installation key.
    carregar_chave_instalacao(pasta);

    // 3. Proxy settings.
    definir_internet_config(ler_internet_json(pasta));

    // 4. Pending restore.
    aplicar_restauro_pendente(pasta);

    // 5. Database, and the audit rows written while the program was not running (or left unsealed by a
    // failed pass) joining the seal chain.
    auto pool = abrir_base_dados(pasta / kFicheiroBase);
    try {
        selar_auditoria(*pool);
    } catch (...) {
        imprimir_linha("Auditoria: não foi possível selar o registo ao abrir (" +
                       texto_erro(std::current_exception()) + ").");
    }

    // 6. Secret settings.
    try {
        migrar_segredos(*pool);
    } catch (...) {
        imprimir_linha("Não foi possível cifrar os segredos guardados: " +
                       texto_erro(std::current_exception()));
    }

    // 7. Application state.
    auto estado = std::make_unique<Estado>(pasta, pool);
    Estado& e = *estado;

    // 8. Station, and the backup at opening on every station.
    recarregar_posto(e, ler_posto_json(pasta));
    if (opcoes.ganchos) ganchos(e) = *opcoes.ganchos;
    Ganchos& g = ganchos(e);
    try {
        if (g.copia_devida(e)) g.fazer_copia_seguranca(e, "Cópia automática ao abrir");
    } catch (...) {
        imprimir_linha("Cópia de segurança automática falhou: " + texto_erro(std::current_exception()));
    }

    // 9. Process-wide cells (the front-end file resolver is a constant of the program).
    g.guardar_estado_rede(e);
    g.guardar_estado_global(e);

    if (!opcoes.agendador) return estado;
    Agendador& ag = *opcoes.agendador;

    // 10. Network role.
    Config rede = g.ler_rede_json(pasta);
    if (rede.modo == "servidor") {
        try {
            g.abrir_servidor_rede(e);
        } catch (...) {
            imprimir_linha("Servidor de rede não arrancou: " + texto_erro(std::current_exception()));
        }
    }
    bool cliente = e_posto_cliente(config_rede_actual());
    if (cliente) {
        ag.depois(Duracao::zero(), [&e] {
            try {
                ganchos(e).posto_obter_local(e);
            } catch (...) {
                imprimir_linha("Sem ligação ao servidor: " + texto_erro(std::current_exception()));
            }
        });
    } else {
        try {
            g.iniciar_servidor_api(e);  // prints its own failures
        } catch (...) {
        }
    }

    // 11. Background tasks.
    iniciar_tarefas(e, ag);
    return estado;
}

void encerrar(Estado& e) {
    if (!e.pool) return;
    try {
        e.pool->fechar();
    } catch (...) {
        imprimir_linha("Não foi possível fechar a base de dados: " + texto_erro(std::current_exception()));
    }
}

}  // namespace vormali
