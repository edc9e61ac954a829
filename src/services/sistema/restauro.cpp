// Preparing a restore: the pending copy, its check and the hand-over file.
#include "services/sistema/restauro.hpp"

#include <fstream>
#include <mutex>
#include <system_error>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/papel_rede.hpp"
#include "core/pasta_dados.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/sistema/copias.hpp"

namespace vormali {

namespace {

bool comeca_por_magia(const std::filesystem::path& f) {
    std::ifstream in(f, std::ios::binary);
    char cab[8];
    if (!in.read(cab, sizeof cab)) return false;
    return std::string_view(cab, sizeof cab) == kMagiaCopia;
}

void escrever_ou_falhar(const std::filesystem::path& destino, std::string_view dados) {
    try {
        escrever_ficheiro_atomico(destino, dados);
    } catch (const std::system_error& e) {
        throw Erro::msg(texto_erro_sistema(e.code()));
    }
}

// The pending copy from the chosen file (steps of finding, deciphering and copying); throws Erro.
void escrever_pendente(Estado& e, const std::filesystem::path& origem, const std::string& origem_txt,
                       const std::optional<std::string>& senha_dada, const std::filesystem::path& pendente) {
    if (comeca_por_magia(origem)) {
        std::optional<std::string> senha = senha_dada;
        if (!senha) {
            try {
                senha = ler_segredo(*e.pool, "copias.senha");
            } catch (const Erro&) {
                senha.reset();
            }
            if (senha && senha->empty()) senha.reset();
        }
        if (!senha) throw Erro::msg("Esta cópia está cifrada: indique a senha.");
        // Deciphered a piece at a time into the pending copy, which exists only once the whole file has
        // been authenticated.
        decifrar_copia(origem, *senha, pendente);
        return;
    }
    try {
        EscritaAtomica f(pendente);
        f.copiar(origem);
        f.concluir();
    } catch (const std::system_error& se) {
        throw Erro::msg("Não foi possível copiar " + origem_txt + ": " + texto_erro_sistema(se.code()));
    }
}

// A pending copy's name of its own for each request ("restauro-pendente-<ts>.db", a number added when taken):
// a request refused after its copy was written must not take the place of the one an earlier request left.
std::filesystem::path caminho_pendente(const std::filesystem::path& pasta) {
    return caminho_livre(pasta, std::string(kPrefixoPendente) + carimbo_copia(), ".db");
}

// The pending copies of earlier requests (or of a request that stopped half-way), once a new hand-over has
// taken their place: none is named by a hand-over any more.
void apagar_outras_pendentes(const std::filesystem::path& pasta, const std::filesystem::path& atual) {
    std::error_code ec;
    std::filesystem::directory_iterator it(pasta, ec), fim;
    for (; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        // The name an earlier version gave every pending copy, this version's names, and what a copy's
        // writer left of one cut short ("<name>.tmp-<hex>").
        const bool pendente = nome_de_copia_pendente(nome) || (nome.starts_with(kPrefixoPendente) &&
                                                               nome.find(".db.tmp-") != std::string::npos);
        if (!pendente || it->path() == atual) continue;
        std::error_code e2;
        if (it->is_regular_file(e2)) std::filesystem::remove(it->path(), e2);
    }
}

// One preparation at a time: each writes its own pending copy, then takes the place of the hand-over.
struct ExclusaoRestauro {
    std::mutex m;
};

}  // namespace

json preparar_restauro(Estado& e, const RestaurarIn& in, bool copia_da_base_atual,
                       std::optional<int64_t> auditar) {
    if (contexto_pedido() || e_posto_cliente(config_rede_actual(e)))
        throw Erro::msg(
            "O restauro faz-se na máquina que guarda a base de dados (o servidor), não num posto em rede.");
    const std::string origem_txt = aparar(in.ficheiro);
    std::optional<std::string> senha;
    if (in.senha && !aparar(*in.senha).empty()) senha = aparar(*in.senha);

    // Reading, deciphering (one slow key derivation) and copying a whole database run off the call path.
    return execucao()
        .em_bloqueio([&]() -> json {
            const std::filesystem::path origem(origem_txt);
            std::error_code ec;
            if (origem_txt.empty() || !std::filesystem::is_regular_file(origem, ec))
                throw Erro::msg("Não encontro o ficheiro " + origem_txt + ".");
            // Named absolutely in the hand-over: the next start may be run from another folder, with the
            // data folder given relatively.
            const auto pasta = std::filesystem::absolute(e.pasta_dados / kPastaCopias, ec);
            if (ec) throw Erro::msg(texto_erro_sistema(ec));
            std::filesystem::create_directories(pasta, ec);
            if (ec) throw Erro::msg(texto_erro_sistema(ec));
            std::lock_guard<std::mutex> vez(e.parte<ExclusaoRestauro>().m);
            const auto pendente = caminho_pendente(pasta);

            escrever_pendente(e, origem, origem_txt, senha, pendente);
            try {
                // Its messages name the file the user chose, not the pending copy made of it.
                validar_copia_a_restaurar(pendente, origem_txt);
            } catch (...) {
                std::filesystem::remove(pendente, ec);
                throw;
            }

            json antes = nullptr;
            json pedido = {
                {"ficheiro", pendente.string()}, {"origem", origem_txt}, {"pedido_em", agora_iso()}};
            if (copia_da_base_atual) {
                // Made by the next start just before the replacement, so that it holds everything done
                // until then.
                antes = caminho_livre(pasta, "vormali-antes-do-restauro-" + carimbo_copia(), ".db");
                pedido["copia_da_base_atual"] = antes;
            }
            const auto entrega = e.pasta_dados / kFicheiroRestauro;
            // Until this request's hand-over is in place (and its record committed), an earlier one stands.
            const std::optional<std::string> anterior = ler_texto(entrega);
            try {
                if (auditar && !e.pool->danificada()) {
                    auto tx = iniciar_transacao(*e.pool);
                    registar_auditoria_simples(tx.conexao(), *auditar, "RESTAURO_PEDIDO",
                                               "Restauro de " + origem_txt + " ao reiniciar");
                    escrever_ou_falhar(entrega, pedido.dump());
                    try {
                        tx.confirmar();
                    } catch (...) {
                        try {
                            if (anterior)
                                escrever_ficheiro_atomico(entrega, *anterior);
                            else
                                std::filesystem::remove(entrega, ec);
                        } catch (...) {
                        }
                        throw;
                    }
                } else {
                    escrever_ou_falhar(entrega, pedido.dump());
                }
            } catch (...) {
                std::filesystem::remove(pendente, ec);
                throw;
            }
            apagar_outras_pendentes(pasta, pendente);
            return json{{"reiniciar", true}, {"copia_da_base_atual", antes}};
        })
        .get();
}

// The restore's files and its own record are what these calls do outside their transaction (they write
// nothing in it): prepared once that is over, and the reply is the preparation's.
json sistema_restaurar(Estado& e, const RestaurarIn& in) {
    Sessao s = exigir_permissao(e, "sistema.backup");
    if (!tem_permissao(s.permissoes, "sistema.configuracoes")) throw Erro::sem_permissao();
    apos_confirmar([&e, in, id = s.id](json& r) { r = preparar_restauro(e, in, true, id); });
    return nullptr;
}

json setup_restaurar(Estado& e, const RestaurarIn& in) {
    // It asks for no session and keeps no copy of the database it replaces: only a database with nothing to
    // lose (no company, no user, no document) may be replaced this way.
    const auto com_dados = e.pool->valor<int64_t>(
        "SELECT EXISTS (SELECT 1 FROM empresa) OR EXISTS (SELECT 1 FROM utilizadores) OR EXISTS (SELECT 1 "
        "FROM documentos)");
    if (com_dados.value_or(1) != 0)
        throw Erro::msg("Este Vormali já está configurado: restaure em Configurações → Sistema.");
    apos_confirmar([&e, in](json& r) { r = preparar_restauro(e, in, false, std::nullopt); });
    return nullptr;
}

}  // namespace vormali
