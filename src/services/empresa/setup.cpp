// The first-run setup.
#include "services/empresa/setup.hpp"

#include <mutex>

#include "agt/chave.hpp"
#include "core/escrita.hpp"
#include "core/texto.hpp"
#include "services/auth/senhas.hpp"
#include "services/configuracao/aparencia.hpp"
#include "services/configuracao/ramo.hpp"

namespace vormali {

namespace {

// One setup at a time in this process: a second call waits and then finds the installation set up.
std::mutex mutex_setup;

size_t caracteres(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

[[noreturn]] void ja_inicializado() {
    throw erro_msg("O sistema já foi inicializado.");
}

}  // namespace

json setup_estado(Estado& e) {
    Pool& pool = *e.pool;
    int64_t empresas = pool.valor<int64_t>("SELECT COUNT(*) FROM empresa").value_or(0);
    int64_t utilizadores = pool.valor<int64_t>("SELECT COUNT(*) FROM utilizadores").value_or(0);
    auto nome = pool.valor<std::string>("SELECT nome FROM empresa WHERE id = 1");
    json cores = ler_aparencia(pool);
    return json{{"inicializado", empresas > 0 && utilizadores > 0},
                {"empresa", nome ? json(*nome) : json(nullptr)},
                {"cores", cores}};
}

json setup_inicializar(Estado& e, const InicializarIn& in) {
    // Creating the first administrator is not something to offer to the whole Internet.
    if (auto ctx = contexto_pedido(); ctx && ctx->pela_internet)
        throw erro_msg("A configuração inicial não pode ser feita pela Internet.");
    std::lock_guard<std::mutex> vez(mutex_setup);
    Pool& pool = *e.pool;

    // Checks: nothing is written until all of them pass.
    if (pool.valor<int64_t>("SELECT COUNT(*) FROM utilizadores").value_or(0) > 0) ja_inicializado();
    if (caracteres(in.admin.senha) < 4) throw erro_msg("A senha deve ter pelo menos 4 caracteres.");
    std::string login = aparar(in.admin.login);
    if (login.empty()) throw erro_msg("Indique o login do administrador.");
    if (in.cores) validar_aparencia(*in.cores);
    std::string modo = texto_aparado_opcional(in.modo).value_or("loja");
    const auto nome_posto = texto_aparado_opcional(in.posto);
    validar_modo(modo);
    if (in.base) {
        auto c = pool.obter();
        validar_base(*in.base, *c);
    }
    std::vector<MoedaPosIn> moedas = in.moedas_pos.value_or(std::vector<MoedaPosIn>{});
    for (auto& m : moedas) {
        std::string codigo = maiusculas_unicode(aparar(m.codigo));
        auto descricao = pool.valor<std::string>(
            "SELECT descricao FROM moedas WHERE codigo = ? AND codigo <> 'AOA'", codigo);
        if (!descricao) throw erro_msg("Moeda desconhecida: " + m.codigo + ".");
        if (!(m.cambio > 0))
            throw erro_msg("Indique o câmbio do dia de " + *descricao +
                           " (quantos kwanzas vale 1) para o aceitar no POS.");
        m.codigo = codigo;
    }

    // The slow work before the first write, with no lock held: the administrator's hash (Argon2) and the
    // signing key, made when there is none (a prime search; stored by its own first write, which opens the
    // call's transaction).
    const std::string hash = hash_senha_bloqueante(in.admin.senha);
    carregar_chave_assinatura(pool);

    // Writes.
    guardar_empresa(pool, in.empresa);
    for (const auto& m : moedas)
        pool.executar("UPDATE moedas SET pos = 1, ativo = 1, cambio = ? WHERE codigo = ?", m.cambio,
                      m.codigo);
    if (auto ramo = texto_aparado_opcional(in.ramo)) definir_ramo(pool, *ramo);
    if (in.cores) guardar_aparencia(pool, *in.cores);
    {
        auto tx = iniciar_transacao(pool);
        definir_modo(tx.conexao(), modo);
        if (in.base) semear_base(*in.base, tx.conexao());
        if (nome_posto) tx->executar("UPDATE postos SET descricao = ? WHERE id = 1", *nome_posto);
        tx.confirmar();
    }
    {
        // The check and the insert in one write transaction: two setups cannot both create an administrator.
        auto tx = iniciar_transacao(pool);
        if (tx->valor<int64_t>("SELECT COUNT(*) FROM utilizadores").value_or(0) > 0) ja_inicializado();
        tx->executar("INSERT INTO utilizadores (nome, login, senha_hash, perfil) VALUES (?, ?, ?, 'ADMIN')",
                     aparar(in.admin.nome), login, hash);
        tx.confirmar();
    }
    // The station in use shows its new name once the setup is kept.
    if (nome_posto && posto_atual(e).id == 1)
        apos_confirmar([&e](json& resposta) {
            try {
                recarregar_posto(e, 1);
            } catch (const Erro& x) {
                juntar_aviso(resposta, "O posto foi guardado, mas não foi recarregado: " + x.texto() +
                                           ". Reinicie o programa.");
            }
        });
    return nullptr;
}

}  // namespace vormali
