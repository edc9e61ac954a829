// API keys from the key methods to the request pipeline: the key text, its checks when made or edited (the
// caller's own codes and level included), renewal and revocation, and a key's way through the pipeline:
// its forms, states, address list, effective permissions, minute limit, the lock-out of an address, and the
// dispatcher's 403 and 405.
#include "services/api/chaves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "api/apoio_chaves.hpp"
#include "api/cliente_api.hpp"
#include "api/pipeline.hpp"
#include "api/servidor.hpp"
#include "apoio/metodos.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/api/registo.hpp"

using namespace vormali;
using namespace vormali::teste;

namespace {

// The state of the shared server. Keys and rows made by one test are still there for the next, so
// tests find their own by id instead of counting rows.
Estado& e() {
    return servidor_api_teste().e();
}

// The key's row as the database has it. The waiting request log is written first, because the use
// columns (pedidos, ultimo_uso, ultimo_ip) change with it. The id must exist: the result is
// dereferenced unchecked.
json linha_chave(int64_t id) {
    esvaziar_registo_api(e());
    return *e().pool->linha("SELECT * FROM api_chaves WHERE id = ?", id);
}

// The newest row of the request log, whichever key or address it belongs to, so it must be read
// right after the request it is meant to describe.
json ultimo_registo() {
    esvaziar_registo_api(e());
    return *e().pool->linha("SELECT * FROM api_pedidos ORDER BY id DESC LIMIT 1");
}

std::string ontem() {
    return ontem_iso();
}

// A fixed clock at the start of a calendar minute, moved by hand.
struct RelogioMinuto {
    // Shared with the clock function, which holds its own copy of the pointer and so cannot
    // outlive the number. Atomic because server threads read the time while the test moves it.
    std::shared_ptr<std::atomic<int64_t>> s;
    RelogioMinuto() {
        const int64_t agora_s = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        // Five seconds into the next minute: for 125 s, 125 / 60 + 1 = 3, and 3 * 60 + 5 = 185.
        // The result is 6 to 65 s ahead of the real time, and a test can add up to 54 s before the
        // minute turns.
        s = std::make_shared<std::atomic<int64_t>>((agora_s / 60 + 1) * 60 + 5);
        definir_relogio([v = s] { return std::chrono::system_clock::from_time_t(v->load()); });
    }
    // The clock is set for the whole process, so it must not stay fixed for the tests that follow.
    ~RelogioMinuto() { definir_relogio(nullptr); }
};

}  // namespace

TEST(ChavesApi, TextoPrefixoHashEIndice) {
    json r =
        criar_chave(e(), {{"nome", "Loja online"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    const std::string chave = r["chave"];
    EXPECT_TRUE(std::regex_match(chave, std::regex("^qx_[0-9A-Za-z]{48}$"))) << chave;
    // The prefix is the first 11 characters, "qx_" and 8 of the 48 random ones. It is what the
    // lists and audit texts show of a key.
    EXPECT_EQ(r["prefixo"], chave.substr(0, 11));
    json l = linha_chave(r["id"]);
    EXPECT_EQ(l["prefixo"], chave.substr(0, 11));
    // The hash covers the whole key text, "qx_" included, and is kept as lower-case hex.
    EXPECT_EQ(l["hash"], hex_minusculo(sha256(chave)));
    EXPECT_EQ(l["criado_por"], 1);
    // Fifty more keys, since a character outside the alphabet could be missing from a single one
    // by chance.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(std::regex_match(gerar_chave_api(), std::regex("^qx_[0-9A-Za-z]{48}$")));

    RespostaBruta indice = get_com_chave("/api/v1", chave);
    ASSERT_EQ(indice.status, 200) << indice.bruta;
    json j = indice.j();
    EXPECT_EQ(j["app"], "Vormali");
    EXPECT_EQ(j["versao"], VORMALI_VERSAO);
    EXPECT_EQ(j["api"], "v1");
    EXPECT_TRUE(data_iso_valida(j["hora"].get<std::string>().substr(0, 10)));
    EXPECT_EQ(j["empresa"], (json{{"nif", ""}, {"nome", ""}}));
    EXPECT_EQ(j["chave"], (json{{"id", r["id"]},
                                {"nome", "Loja online"},
                                {"prefixo", r["prefixo"]},
                                {"permissoes", {"api.artigos"}},
                                {"limite_minuto", 120},
                                {"utilizador", "Administrador"}}));
    EXPECT_EQ(j["posto"]["id"], 1);
    EXPECT_EQ(get_com_chave("/api/v1/", chave).status, 200);
    EXPECT_EQ(indice.cabecalho("X-RateLimit-Limit"), "120");
    // The reply kept in indice was this key's first request, so 119 of the default 120 remain. The
    // second request, with the trailing slash, does not alter that reply.
    EXPECT_EQ(indice.cabecalho("X-RateLimit-Remaining"), "119");
}

TEST(ChavesApi, ValidacaoNaCriacao) {
    criar_utilizadores_api(*e().pool);
    const std::string hoje = hoje_iso();
    // Eighty "á" take 160 bytes in UTF-8 and must pass, while one more letter must not: the limit
    // on the name counts characters, not bytes.
    std::string acentos;
    for (int i = 0; i < 80; ++i)
        acentos += "á";
    struct Caso {
        json params;
        std::string erro;  // "" = made
    };
    // A valid set of parameters in which the fields of extra replace or join the base ones.
    // base({}) passes a null json, and update throws on anything but an object, hence the test
    // before it.
    auto base = [](json extra) {
        json p = {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}};
        if (extra.is_object()) p.update(extra);
        return p;
    };
    // Each refused case breaks one rule. A validity of today passes and yesterday's does not, so a
    // key is good through its last day. A list of codes left out gets the same message as an empty
    // one, and user 3 the same as the user 99 who does not exist.
    const Caso casos[] = {
        {base({{"nome", acentos}}), ""},
        {base({{"nome", acentos + "é"}}), "Dê um nome à chave (ex.: «Loja online»), até 80 caracteres."},
        {base({{"nome", "   "}}), "Dê um nome à chave (ex.: «Loja online»), até 80 caracteres."},
        {base({{"utilizador_id", 99}}), "Escolha um utilizador activo: a chave age em nome dele."},
        {base({{"utilizador_id", 3}}), "Escolha um utilizador activo: a chave age em nome dele."},
        {base({{"posto_id", 99}}), "O posto escolhido não existe."},
        {base({{"permissoes", {"api.artigos", "sistema.api"}}}),
         "Permissão desconhecida para chaves de API: sistema.api"},
        {base({{"permissoes", json::array()}}), "Escolha pelo menos uma permissão para a chave."},
        {{{"nome", "K"}, {"utilizador_id", 1}}, "Escolha pelo menos uma permissão para a chave."},
        {base({{"expira_em", "2026-02-30"}}), "Validade inválida (AAAA-MM-DD)."},
        {base({{"expira_em", ontem()}}), "A validade já passou."},
        {base({{"expira_em", hoje}}), ""},
        {base({{"ips", "10.0.0.300"}}), "Endereço IP inválido: 10.0.0.300"},
        {base({{"ips", "10.0.0.1/33"}}), "Rede inválida: 10.0.0.1/33"},
    };
    // The key methods act for the session entered here. The sair at the end takes it off the
    // shared state, which outlives this test.
    entrar(e(), sessao_administrador(1));
    for (const Caso& c : casos) {
        if (c.erro.empty())
            EXPECT_NO_THROW(chamar(e(), "api.chaveCriar", c.params)) << c.params.dump();
        else
            EXPECT_EQ(erro_de(e(), "api.chaveCriar", c.params), c.erro) << c.params.dump();
    }
    // Stored forms.
    struct Guardado {
        json params;
        const char* coluna;
        json valor;
    };
    // What a field becomes on its way to the row. The limit is held between 0 and 100000 (-5 gives
    // 0, 250000 gives 100000) and is 120 when not sent. Blank validity and address texts become
    // NULL, and addresses split at ";" are trimmed and joined again with ", ". The codes are kept
    // as JSON text, so the expected value is a string.
    const Guardado guardados[] = {
        {base({{"permissoes", {"api.artigos", "clientes", "api.artigos"}}}), "permissoes",
         R"(["api.artigos","clientes"])"},
        {base({{"limite_minuto", -5}}), "limite_minuto", 0},
        {base({{"limite_minuto", 250000}}), "limite_minuto", 100000},
        {base({}), "limite_minuto", 120},
        {base({{"expira_em", " "}}), "expira_em", nullptr},
        {base({{"expira_em", ""}}), "expira_em", nullptr},
        {base({{"ips", " 10.0.0.1 ; 192.168.0.0/16 "}}), "ips", "10.0.0.1, 192.168.0.0/16"},
        {base({{"ips", "   "}}), "ips", nullptr},
        {base({{"ativa", false}}), "ativa", 0},
        {base({{"nome", "  Loja  "}}), "nome", "Loja"},
    };
    for (const Guardado& g : guardados) {
        json r = chamar(e(), "api.chaveCriar", g.params);
        EXPECT_EQ(linha_chave(r["id"])[g.coluna], g.valor) << g.params.dump();
    }
    // A key may carry codes its user lacks.
    EXPECT_NO_THROW(
        chamar(e(), "api.chaveCriar", base({{"utilizador_id", 2}, {"permissoes", {"vendas.fatura"}}})));
    sair(e());
}

// The caller gives a key only the user codes it holds itself, and only an administrator makes a key acting
// for another user.
TEST(ChavesApi, OChamadorNaoDaMaisDoQueTem) {
    criar_utilizadores_api(*e().pool);
    // This caller lacks "clientes" and is refused it. It lacks "api.custos" as well, yet the next
    // call may give it, because the check covers user codes and not the ones that exist for keys.
    entrar(e(), sessao_teste({"sistema.api", "relatorios.ver"}, 1));
    EXPECT_EQ(erro_de(e(), "api.chaveCriar",
                      {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"relatorios.ver", "clientes"}}}),
              "Não pode dar à chave uma permissão que não tem: clientes.");
    EXPECT_NO_THROW(
        chamar(e(), "api.chaveCriar",
               {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"relatorios.ver", "api.custos"}}}));

    // A caller of level 2 acting as user 2. It holds "sistema.api", so the refusals below come
    // from the user or the codes asked for and not from access to the methods.
    Sessao gestor = sessao_teste({"sistema.api", "clientes"}, 2);
    gestor.nivel = 2;
    entrar(e(), gestor);
    EXPECT_EQ(
        erro_de(e(), "api.chaveCriar", {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.stock"}}}),
        "Só um administrador cria chaves em nome de outro utilizador.");
    json propria =
        chamar(e(), "api.chaveCriar", {{"nome", "K"}, {"utilizador_id", 2}, {"permissoes", {"clientes"}}});
    // An administrator's key for user 1: the manager may not move or renew it.
    entrar(e(), sessao_administrador(1));
    json alheia =
        chamar(e(), "api.chaveCriar", {{"nome", "A"}, {"utilizador_id", 1}, {"permissoes", {"api.stock"}}});
    entrar(e(), gestor);
    // A renewal returns the new key text, so renewing a key of user 1 would hand the manager a
    // working key in that user's name.
    EXPECT_EQ(erro_de(e(), "api.chaveRenovar", {{"id", alheia["id"]}}),
              "Só um administrador cria chaves em nome de outro utilizador.");
    // An edit passes the same two checks as a creation. Otherwise a caller could make a modest key
    // for itself and then move it to another user or widen its codes.
    EXPECT_EQ(erro_de(e(), "api.chaveGuardar", {{"id", propria["id"]}, {"utilizador_id", 1}}),
              "Só um administrador cria chaves em nome de outro utilizador.");
    EXPECT_EQ(erro_de(e(), "api.chaveGuardar",
                      {{"id", propria["id"]}, {"permissoes", {"clientes", "vendas.fatura"}}}),
              "Não pode dar à chave uma permissão que não tem: vendas.fatura.");
    EXPECT_NO_THROW(chamar(e(), "api.chaveRenovar", {{"id", propria["id"]}}));
    sair(e());
}

TEST(ChavesApi, EdicaoGuardaOQueNaoVem) {
    // The fields are set away from what a creation would fill in (limit 30 and not 120, inactive,
    // with a station, addresses and a validity), so an edit that reset one of them would show.
    json r = criar_chave(e(), {{"nome", "Loja"},
                               {"utilizador_id", 1},
                               {"posto_id", 1},
                               {"permissoes", {"api.artigos", "clientes"}},
                               {"ips", "10.0.0.0/8"},
                               {"limite_minuto", 30},
                               {"expira_em", "2099-01-01"},
                               {"ativa", false}});
    const int64_t id = r["id"];
    entrar(e(), sessao_administrador(1));
    EXPECT_EQ(erro_de(e(), "api.chaveGuardar", {{"nome", "X"}}), "Falta o identificador da chave.");
    EXPECT_EQ(erro_de(e(), "api.chaveGuardar", {{"id", 99999}}), "Registo não encontrado.");
    json antes = linha_chave(id);
    // A field sent as null counts as not sent: ips must come out of this edit unchanged, like the
    // fields that are missing altogether.
    chamar(e(), "api.chaveGuardar", {{"id", id}, {"nome", "Loja nova"}, {"ips", nullptr}});
    json depois = linha_chave(id);
    for (const char* c : {"utilizador_id", "posto_id", "permissoes", "ips", "limite_minuto", "expira_em",
                          "ativa", "prefixo", "hash"})
        EXPECT_EQ(depois[c], antes[c]) << c;
    EXPECT_EQ(depois["nome"], "Loja nova");
    // Empty texts still clear; a past date is accepted on an edit.
    chamar(e(), "api.chaveGuardar", {{"id", id}, {"ips", ""}, {"expira_em", " "}});
    EXPECT_TRUE(linha_chave(id)["ips"].is_null());
    EXPECT_TRUE(linha_chave(id)["expira_em"].is_null());
    // The key was made inactive, so it is switched on here too. The state then follows from the
    // date: yesterday gives EXPIRADA, and today, set further down, gives ACTIVA.
    chamar(e(), "api.chaveGuardar", {{"id", id}, {"ativa", true}, {"expira_em", ontem()}});
    json estado = chamar(e(), "api.estado");
    for (const json& k : estado["chaves"])
        if (k["id"] == id) {
            EXPECT_EQ(k["estado"], "EXPIRADA");
        }
    chamar(e(), "api.chaveGuardar", {{"id", id}, {"expira_em", hoje_iso()}});
    estado = chamar(e(), "api.estado");
    for (const json& k : estado["chaves"])
        if (k["id"] == id) {
            EXPECT_EQ(k["estado"], "ACTIVA");
        }
    sair(e());
}

TEST(ChavesApi, RenovacaoERevogacao) {
    json r = criar_chave(e(), {{"nome", "Loja"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    const int64_t id = r["id"];
    entrar(e(), sessao_administrador(1));
    // Renewal replaces the secret in the same row: the id and the codes stay, while the key text
    // and the prefix change.
    json nova = chamar(e(), "api.chaveRenovar", {{"id", id}});
    EXPECT_EQ(nova["id"], id);
    EXPECT_NE(nova["chave"], r["chave"]);
    EXPECT_EQ(linha_chave(id)["prefixo"], nova["prefixo"]);
    // The old text stops working at once, and as an unknown key: the row now holds the new hash,
    // so nothing is left that matches it.
    EXPECT_EQ(get_com_chave("/api/v1/", r["chave"]).j()["erro"]["codigo"], "chave_invalida");
    RespostaBruta com_nova = get_com_chave("/api/v1/", nova["chave"]);
    EXPECT_EQ(com_nova.status, 200);
    EXPECT_EQ(com_nova.j()["chave"]["permissoes"], json({"api.artigos"}));
    EXPECT_EQ(erro_de(e(), "api.chaveRenovar", {{"id", 99999}}), "Registo não encontrado.");

    // Revocation is final. The row stays with its date and is switched off, and revoking again,
    // editing and renewing are all refused afterwards.
    EXPECT_EQ(chamar(e(), "api.chaveRevogar", {{"id", id}}), (json{{"id", id}}));
    EXPECT_EQ(linha_chave(id)["ativa"], 0);
    EXPECT_TRUE(data_iso_valida(linha_chave(id)["revogada_em"].get<std::string>().substr(0, 10)));
    EXPECT_EQ(erro_de(e(), "api.chaveRevogar", {{"id", id}}), "A chave não existe ou já foi revogada.");
    EXPECT_EQ(erro_de(e(), "api.chaveGuardar", {{"id", id}, {"nome", "X"}}),
              "Uma chave revogada não se altera: crie uma chave nova.");
    EXPECT_EQ(erro_de(e(), "api.chaveRenovar", {{"id", id}}),
              "Uma chave revogada não se renova: crie uma chave nova.");
    // The holder of a revoked key is told so, unlike the holder of the text replaced by the
    // renewal, because the row still matches this key.
    EXPECT_EQ(get_com_chave("/api/v1/", nova["chave"]).j()["erro"]["codigo"], "chave_revogada");
    // Revoked keys come after all others in the state.
    json outra = chamar(e(), "api.chaveCriar",
                        {{"nome", "Outra"}, {"utilizador_id", 1}, {"permissoes", {"api.stock"}}});
    json chaves = chamar(e(), "api.estado")["chaves"];
    // The flag has two uses: a key not revoked that comes after it is set fails the order, and the
    // check after the loop makes sure that a revoked key was met at all, without which the order
    // would prove nothing.
    bool viu_revogada = false;
    for (const json& k : chaves) {
        if (k["estado"] == "REVOGADA") {
            viu_revogada = true;
        } else {
            EXPECT_FALSE(viu_revogada) << "a key not revoked after a revoked one";
        }
    }
    EXPECT_TRUE(viu_revogada);
    // Other tests also make keys with "Loja" in the name, so the rows are read from the end: the
    // renewal, then the revocation. The refused calls after the revocation must add no row here,
    // or these two would no longer be the last.
    const auto detalhes = e().pool->linhas(
        "SELECT detalhe FROM auditoria WHERE acao = 'API_CHAVE' AND detalhe LIKE '%Loja%' ORDER BY id");
    ASSERT_GE(detalhes.size(), 3u);
    EXPECT_EQ(detalhes[detalhes.size() - 2]["detalhe"],
              "Segredo da chave de API renovado: Loja (" + nova["prefixo"].get<std::string>() + "…)");
    EXPECT_EQ(detalhes.back()["detalhe"], "Chave de API revogada: Loja");
    (void)outra;
    sair(e());
}

// A key and its audit row are one write: when the audit row cannot be written, no key is left.
TEST(ChavesApi, ChaveEAuditoriaNumaSoTransacao) {
    // An installation of its own: the trigger would break key creation for other tests, and the
    // count of zero keys holds only where no other test makes any.
    Instalacao inst;
    criar_utilizadores_api(inst.pool());
    // In SQLite, ABORT undoes the failing insert but leaves the transaction and its earlier
    // statements in place. The key's row therefore goes only if the method rolls back the whole
    // transaction.
    inst.pool().executar(
        "CREATE TRIGGER falha_auditoria BEFORE INSERT ON auditoria WHEN NEW.acao = 'API_CHAVE' "
        "BEGIN SELECT RAISE(ABORT, 'auditoria recusada'); END");
    entrar(inst.estado(), sessao_administrador(1));
    EXPECT_FALSE(erro_de(inst.estado(), "api.chaveCriar",
                         {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}})
                     .empty());
    EXPECT_EQ(inst.pool().valor<int64_t>("SELECT COUNT(*) FROM api_chaves"), 0);
    inst.pool().executar("DROP TRIGGER falha_auditoria");
    json r = chamar(inst.estado(), "api.chaveCriar",
                    {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    // With the trigger gone the same call succeeds, which shows that the failed attempt left
    // nothing behind that blocks a new one.
    EXPECT_EQ(inst.pool().valor<std::string>("SELECT detalhe FROM auditoria WHERE acao = 'API_CHAVE'"),
              "Chave de API criada: K (" + r["prefixo"].get<std::string>() + "…)");
}

TEST(PipelineApi, FormasDaChave) {
    json r = criar_chave(e(), {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    const std::string k = r["chave"];
    struct Caso {
        std::string cabecalhos;
        int status;
        std::string codigo;
    };
    // A key has 51 characters. The accepted forms vary the case of the scheme and header name and
    // the spaces, and fall back to X-API-Key when Authorization has another scheme. The refused
    // ones are one character short, one too long, wrong in the first letters, or hold a "-". The
    // last two have the right form: a known prefix with another secret, and a text no key has.
    const Caso casos[] = {
        {"Authorization: Bearer " + k + "\r\n", 200, ""},
        {"Authorization: BEARER   " + k + "  \r\n", 200, ""},
        {"Authorization: Basic abc\r\nX-API-Key: " + k + "\r\n", 200, ""},
        {"X-Api-Key:  " + k + "\r\n", 200, ""},
        {"Authorization: Bearer\r\n", 401, "nao_autenticado"},
        {"", 401, "nao_autenticado"},
        {"X-API-Key: " + k.substr(0, 50) + "\r\n", 401, "chave_invalida"},
        {"X-API-Key: " + k + "x\r\n", 401, "chave_invalida"},
        {"X-API-Key: qy_" + k.substr(3) + "\r\n", 401, "chave_invalida"},
        {"X-API-Key: " + k.substr(0, 20) + "-" + k.substr(21) + "\r\n", 401, "chave_invalida"},
        {"X-API-Key: " + k.substr(0, 11) + std::string(40, 'A') + "\r\n", 401, "chave_invalida"},
        {"X-API-Key: qx_" + std::string(48, 'Z') + "\r\n", 401, "chave_invalida"},
    };
    for (const Caso& c : casos) {
        RespostaBruta resposta = get_api(servidor_api_teste().porta, "/api/v1/", c.cabecalhos);
        EXPECT_EQ(resposta.status, c.status) << c.cabecalhos;
        if (c.status == 401) {
            EXPECT_EQ(resposta.j()["erro"]["codigo"], c.codigo) << c.cabecalhos;
            EXPECT_EQ(resposta.cabecalho("WWW-Authenticate"), "Bearer realm=\"Vormali\"");
        }
    }
    // The wrong secret behind a known prefix names no key in the log.
    EXPECT_TRUE(ultimo_registo()["chave_id"].is_null());
}

TEST(PipelineApi, EstadosDaChaveEUsoRegistado) {
    json r = criar_chave(e(), {{"nome", "K"}, {"utilizador_id", 2}, {"permissoes", {"api.artigos"}}});
    const int64_t id = r["id"];
    const std::string k = r["chave"];
    struct Caso {
        // Run with the key's id as its one parameter. The case that switches off user 2 has no
        // need of the id, and mentions ?1 just so that there is a parameter to bind.
        std::string sql;  // ?1 = the key's id
        int status;
        std::string codigo;
        std::string mensagem;
    };
    // The rows are changed directly in the database, which also allows values the methods refuse,
    // such as the address list "lixo". A list that cannot be read must shut the key out, not open
    // it to all addresses. An empty validity counts as none.
    const Caso casos[] = {
        {"UPDATE api_chaves SET revogada_em = '2026-01-01T00:00:00' WHERE id = ?1", 401, "chave_revogada",
         "Esta chave de API foi revogada."},
        {"UPDATE api_chaves SET ativa = 0 WHERE id = ?1", 401, "chave_inactiva",
         "Esta chave de API está desactivada."},
        {"UPDATE api_chaves SET expira_em = '" + ontem() + "' WHERE id = ?1", 401, "chave_expirada",
         "Esta chave de API expirou em " + ontem() + "."},
        {"UPDATE api_chaves SET expira_em = '" + hoje_iso() + "' WHERE id = ?1", 200, "", ""},
        {"UPDATE api_chaves SET expira_em = '' WHERE id = ?1", 200, "", ""},
        {"UPDATE api_chaves SET ips = 'lixo' WHERE id = ?1", 403, "ip_nao_autorizado",
         "A lista de IPs desta chave é inválida."},
        {"UPDATE api_chaves SET ips = '10.0.0.0/8, ::1' WHERE id = ?1", 403, "ip_nao_autorizado",
         "O endereço " + origem_api() + " não está autorizado a usar esta chave."},
        {"UPDATE api_chaves SET ips = '127.0.0.0/8' WHERE id = ?1", 200, "", ""},
        {"UPDATE utilizadores SET ativo = 0 WHERE id = 2 AND ?1 > 0", 403, "utilizador_inactivo",
         "O utilizador em nome de quem esta chave age está inactivo."},
    };
    for (const Caso& c : casos) {
        // Each case starts from a good key and an active user. Without this the state left by one
        // case could be the reason for the refusal in the next.
        e().pool->executar(
            "UPDATE api_chaves SET revogada_em = NULL, ativa = 1, expira_em = NULL, ips = NULL WHERE id = ?",
            id);
        e().pool->executar("UPDATE utilizadores SET ativo = 1 WHERE id = 2");
        e().pool->executar(c.sql, id);
        // Read through linha_chave, which first writes the waiting log, so uses from earlier cases
        // are already in the number compared below.
        const int64_t pedidos = linha_chave(id)["pedidos"];
        RespostaBruta resposta = get_com_chave("/api/v1/", k);
        EXPECT_EQ(resposta.status, c.status) << c.sql;
        json registo = ultimo_registo();
        // The log names the key on refusals too, because its row was found before its state was
        // judged.
        EXPECT_EQ(registo["chave_id"], id) << c.sql;
        if (c.status == 200) {
            EXPECT_EQ(linha_chave(id)["pedidos"], pedidos + 1) << c.sql;
            // The key's last use and the log row carry the very same time, not two readings of the
            // clock.
            EXPECT_EQ(linha_chave(id)["ultimo_uso"], registo["data_hora"]);
            EXPECT_EQ(linha_chave(id)["ultimo_ip"], origem_api());
            continue;
        }
        EXPECT_EQ(resposta.j()["erro"]["codigo"], c.codigo) << c.sql;
        EXPECT_EQ(resposta.j()["erro"]["mensagem"], c.mensagem) << c.sql;
        // These callers did present a real key, so even the 401 replies lack the header that asks
        // for credentials, unlike those for a missing or wrong key.
        EXPECT_FALSE(resposta.cabecalho("WWW-Authenticate")) << c.sql;
        // A key refused for its state, addresses or user does not count as used, though the
        // request is in the log.
        EXPECT_EQ(linha_chave(id)["pedidos"], pedidos) << c.sql;
    }
    // The last case left user 2 inactive, and the installation is shared with other tests.
    e().pool->executar("UPDATE utilizadores SET ativo = 1 WHERE id = 2");
}

TEST(PipelineApi, BloqueioDoEndereco) {
    json boa = criar_chave(e(), {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    json revogada = criar_chave(e(), {{"nome", "R"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    e().pool->executar("UPDATE api_chaves SET revogada_em = '2026-01-01T00:00:00' WHERE id = ?",
                       revogada["id"]);
    const uint16_t p = servidor_api_teste().porta;
    // One failure short of the 20 that lock an address. They are followed by five refusals that
    // must not count: if they did, 19 + 5 = 24 would already have locked the address when the good
    // key is tried.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(get_api(p, "/api/v1/artigos").status, 401);
    for (int i = 0; i < 5; ++i)  // refused after the key row was found: not counted
        EXPECT_EQ(get_com_chave("/api/v1/", revogada["chave"]).j()["erro"]["codigo"], "chave_revogada");
    // A success does not clear the count either: the single failure that follows is still the
    // 20th.
    EXPECT_EQ(get_com_chave("/api/v1/", boa["chave"]).status, 200);
    EXPECT_EQ(get_api(p, "/api/v1/artigos").status, 401);  // the 20th
    // The lock belongs to the address and comes before the key, so even a good key gets 429 now.
    RespostaBruta r = get_com_chave("/api/v1/", boa["chave"]);
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.j()["erro"]["codigo"], "demasiadas_falhas");
    EXPECT_EQ(r.j()["erro"]["mensagem"], "Demasiadas chaves inválidas deste endereço. Tente daqui a 10 min.");
    // A missing header becomes 0 and fails the lower bound instead of throwing in stoi. The wait
    // is a range, up to the 600 s of the window, because the real clock runs here.
    const int espera = std::stoi(r.cabecalho("Retry-After").value_or("0"));
    EXPECT_GE(espera, 1);
    EXPECT_LE(espera, 600);
    // The health route answers a locked-out address; other paths are not even looked up before the lock.
    EXPECT_EQ(get_api(p, "/api/v1/saude").status, 200);
}

// A flood of failing callers: past 10,000 in 10 minutes every failure scanned the whole table (API sales went
// from 9 to 68 ms beside such a flood), and the table grew with every new caller. Each failure now looks at a
// few entries besides its own, however many the table holds; the table holds 50,000 callers at most, making
// room from the windows nearest their end of the callers not locked out, so a caller locked out before the
// flood stays locked out; the windows that end leave the table.
TEST(PipelineApi, TabelaDeFalhasLimitada) {
    Instalacao inst;  // a table of its own
    Estado& est = inst.estado();
    RelogioMinuto relogio;
    // Asks the pipeline directly, with no socket, so the caller's address can be chosen freely.
    // The request has no key, and a 429 for it means that the address is locked out.
    auto bloqueado = [&](const EnderecoIp& a) {
        PedidoApi p;
        p.metodo = "GET";
        p.caminho = "/api/v1/artigos";
        return processar_pedido_api(est, p, a).resposta.estado == 429;
    };
    // Outside the 10.x.x.x range of the flood, so no later failure is booked on this caller. Its
    // window is also the oldest, the first to go if room were made by age alone.
    const EnderecoIp insistente = *ler_endereco_ip("203.0.113.200");
    for (int i = 0; i < 20; ++i)
        registar_falha_chave(est, insistente);
    ASSERT_TRUE(bloqueado(insistente));

    // 20,000 more callers than the table holds, so it must make room again and again.
    const uint32_t n = kFalhasApiEnderecosMaximos + 20000;
    for (uint32_t i = 0; i < n; ++i) {
        EnderecoIp a;
        a.bytes = {10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
        registar_falha_chave(est, a);
        // One second for every 1000 failures, 70 s for 70,000 callers. That is far below the 600 s
        // of a window, so no entry leaves by ending and the limit alone keeps the table small.
        if (i % 1000 == 999) relogio.s->fetch_add(1);  // the flood within 2 minutes
    }
    TabelaFalhasApi t = tabela_falhas_api(est);
    EXPECT_EQ(t.chamadores, kFalhasApiEnderecosMaximos);
    // vistas counts the entries looked at. The bound is an average of four per failure, 280,000
    // for 70,000 failures, which only holds if the work does not grow with the table.
    EXPECT_LE(t.vistas, 4u * n);  // a scan of the table at each failure looked at ~10^9
    EXPECT_TRUE(bloqueado(insistente));
    EXPECT_FALSE(bloqueado(*ler_endereco_ip("10.0.0.1")));  // made room for the later ones

    // The locked caller's window ends with the others. The next failure, from a new address,
    // clears them all and leaves itself as the one entry.
    relogio.s->fetch_add(600);  // every window has ended
    const uint64_t antes = tabela_falhas_api(est).vistas;
    registar_falha_chave(est, *ler_endereco_ip("198.51.100.1"));
    t = tabela_falhas_api(est);
    EXPECT_EQ(t.chamadores, 1u);
    EXPECT_LE(t.vistas - antes, kFalhasApiEnderecosMaximos + 2u);  // each entry once, as it left
    EXPECT_FALSE(bloqueado(insistente));
}

TEST(PipelineApi, PermissoesEfectivas) {
    criar_utilizadores_api(*e().pool);
    // User 2 holds "clientes" and "relatorios.ver" but not "vendas.fatura".
    json r = criar_chave(
        e(), {{"nome", "K"}, {"utilizador_id", 2}, {"permissoes", {"api.artigos", "vendas.fatura"}}});
    // Written directly, since the key methods refuse a code they do not know. Of the three,
    // "vendas.fatura" falls away because user 2 lacks it and "outro.codigo" because no such code
    // exists for keys. "api.artigos" stays.
    e().pool->executar(
        "UPDATE api_chaves SET permissoes = '[\"api.artigos\",\"vendas.fatura\",\"outro.codigo\"]' WHERE id "
        "= ?",
        r["id"]);
    EXPECT_EQ(get_com_chave("/api/v1/", r["chave"]).j()["chave"]["permissoes"], json({"api.artigos"}));
    // No code at all in effect: the index and the reference tables still answer.
    json nada = criar_chave(e(), {{"nome", "N"}, {"utilizador_id", 2}, {"permissoes", {"vendas.fatura"}}});
    EXPECT_EQ(get_com_chave("/api/v1/", nada["chave"]).j()["chave"]["permissoes"], json::array());
    EXPECT_EQ(get_com_chave("/api/v1/tabelas", nada["chave"]).status, 200);
}

// The log's writer writes each request's row by itself, a moment later, without anyone asking it to: the
// second of two requests spaced apart is written too (it waited for the program's end before).
TEST(PipelineApi, RegistoEscritoPeloEscritorSemPedido) {
    json r = criar_chave(e(), {{"nome", "Registo"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    const std::string k = r["chave"];
    const int64_t id = r["id"];
    // The second round matters most: it shows that the writer goes back to waiting for work after
    // its first row.
    for (int64_t i = 1; i <= 2; ++i) {
        EXPECT_EQ(get_com_chave("/api/v1/", k).status, 200);
        int64_t n = 0;
        for (int espera = 0; espera < 500 && n < i; ++espera) {  // at most 10 s
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Reads the table directly. linha_chave would write the waiting log itself and hide a
            // writer that never woke.
            n = e().pool->valor<int64_t>("SELECT pedidos FROM api_chaves WHERE id = ?", id).value_or(0);
        }
        EXPECT_EQ(n, i);
    }
}

// The request log is written in batches a moment after the replies: the API screen's state writes what waits
// before it reads, so a key's use counts the requests already answered.
TEST(PipelineApi, EstadoContaOsPedidosJaRespondidos) {
    json r = criar_chave(e(), {{"nome", "Uso"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get_com_chave("/api/v1/", r["chave"]).status, 200);
    entrar(e(), sessao_administrador(1));
    // Nothing between the three replies and this call asks for the log to be written, so the count
    // of 3 depends on api.estado doing it.
    const json estado = chamar(e(), "api.estado");
    sair(e());
    // Shows that the key was found in the list. Without it, a missing key would skip the checks in
    // the loop and the test would still pass.
    bool vista = false;
    for (const json& c : estado["chaves"])
        if (c["id"] == r["id"]) {
            vista = true;
            EXPECT_EQ(c["pedidos"], 3);
            EXPECT_TRUE(c["ultimo_uso"].is_string());
            EXPECT_TRUE(c["ultimo_ip"].is_string());
        }
    EXPECT_TRUE(vista);
}

TEST(PipelineApi, LimitePorMinuto) {
    json r = criar_chave(
        e(), {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}, {"limite_minuto", 2}});
    const std::string k = r["chave"];
    // Set before the first request, so all of them are counted on the fixed clock, which starts at
    // second 5 of a minute.
    RelogioMinuto relogio;
    EXPECT_EQ(get_com_chave("/api/v1/", k).cabecalho("X-RateLimit-Remaining"), "1");
    RespostaBruta segunda = get_com_chave("/api/v1/", k);
    EXPECT_EQ(segunda.cabecalho("X-RateLimit-Limit"), "2");
    EXPECT_EQ(segunda.cabecalho("X-RateLimit-Remaining"), "0");
    *relogio.s += 50;  // still the same calendar minute
    // The clock now stands at second 55 (5 + 50), so the wait given in the message and in
    // Retry-After is 60 - 55 = 5 s.
    RespostaBruta terceira = get_com_chave("/api/v1/", k);
    EXPECT_EQ(terceira.status, 429);
    EXPECT_EQ(terceira.j()["erro"]["codigo"], "limite_pedidos");
    EXPECT_EQ(terceira.j()["erro"]["mensagem"],
              "Limite de 2 pedidos por minuto atingido. Tente daqui a 5 s.");
    // Looks in the raw head of the reply, because the three headers must stand together in this
    // order.
    EXPECT_NE(
        terceira.cabeca.find("\r\nRetry-After: 5\r\nX-RateLimit-Limit: 2\r\nX-RateLimit-Remaining: 0\r\n"),
        std::string::npos)
        << terceira.cabeca;
    EXPECT_EQ(linha_chave(r["id"])["pedidos"], 3);  // the refused one counts: its key was accepted
    *relogio.s += 5;                                // the next minute: counting starts again
    // 55 + 5 is second 0 of the next minute. The count belongs to the calendar minute and does not
    // slide, so both requests are available again, only 5 s after the refusal.
    EXPECT_EQ(get_com_chave("/api/v1/", k).cabecalho("X-RateLimit-Remaining"), "1");
    // Errors of the handlers carry the headers too.
    EXPECT_EQ(pedir_com_chave("DELETE", "/api/v1/artigos/7", k).cabecalho("X-RateLimit-Remaining"), "0");

    json livre = criar_chave(
        e(), {{"nome", "L"}, {"utilizador_id", 1}, {"permissoes", {"api.artigos"}}, {"limite_minuto", 0}});
    // A limit of 0 means none at all, and the reply then leaves out the limit headers instead of
    // sending a zero.
    RespostaBruta sem_limite = get_com_chave("/api/v1/", livre["chave"]);
    EXPECT_EQ(sem_limite.status, 200);
    EXPECT_EQ(sem_limite.cabeca.find("X-RateLimit"), std::string::npos);
}

TEST(PipelineApi, DespachoMetodoEPermissao) {
    criar_utilizadores_api(*e().pool);
    // The key has just "api.entidades", which none of the routes below accepts, so the GET, the
    // PATCH and the POST to clientes stop at the permission.
    json r = criar_chave(e(), {{"nome", "K"}, {"utilizador_id", 1}, {"permissoes", {"api.entidades"}}});
    const std::string k = r["chave"];
    struct Caso {
        std::string metodo, alvo;
        int status;
        std::string mensagem;
    };
    // The order of the checks: a method the path does not take gives 405 even though the code is
    // missing too, and the permission comes before the id is read, so "abc" gives 403.
    const Caso casos[] = {
        {"DELETE", "/api/v1/artigos/5", 405, "O método DELETE não é aceite em /api/v1/artigos/5."},
        {"POST", "/api/v1/", 405, "O método POST não é aceite em /api/v1/."},
        {"POST", "/api/v1/saude", 405, "O método POST não é aceite em /api/v1/saude."},
        {"GET", "/api/v1/artigos/abc", 403,
         "Sem permissão: «Ler artigos, preços e tabelas» (api.artigos). Dê-a à chave e ao utilizador em nome "
         "de quem ela age."},
        {"PATCH", "/api/v1/clientes/12", 403,
         "Sem permissão: «Criar e alterar clientes» (clientes). Dê-a à chave e ao utilizador em nome de quem "
         "ela age."},
        {"POST", "/api/v1/clientes", 403,
         "Sem permissão: «Criar e alterar clientes» (clientes). Dê-a à chave e ao utilizador em nome de quem "
         "ela age."},
    };
    for (const Caso& c : casos) {
        // The body "{" is not valid JSON. Since the replies are still 405 and 403, the refusal
        // comes before the body is parsed.
        RespostaBruta resposta = pedir_com_chave(c.metodo, c.alvo, k, "{");
        EXPECT_EQ(resposta.status, c.status) << c.metodo << " " << c.alvo;
        EXPECT_EQ(resposta.j()["erro"]["mensagem"], c.mensagem) << c.metodo << " " << c.alvo;
    }
    // Without a key, authentication comes first.
    EXPECT_EQ(
        trocar_api(servidor_api_teste().porta, "DELETE /api/v1/documentos/5 HTTP/1.1\r\nHost: x\r\n\r\n")
            .status,
        401);
}

TEST(PipelineApi, TabelasDeReferencia) {
    Instalacao inst;
    Pool& pool = inst.pool();
    criar_utilizadores_api(pool);
    // One rate is switched off so that the count below can tell active rates from all rates, and
    // the family "Zinco" marks the data as this installation's.
    pool.executar("UPDATE taxas_iva SET ativo = 0 WHERE id = (SELECT MIN(id) FROM taxas_iva)");
    pool.executar("INSERT INTO familias (descricao) VALUES ('Zinco')");
    // The shared server answers for its own installation; this one is served for the moment.
    ServidorApiTeste& s = servidor_api_teste();
    // Both servers use the same port, so the shared one must stop before this one starts.
    parar_servidor_api(s.e());
    arrancar_servidor_api(inst.estado(), s.porta, false);
    // User 2 lacks "vendas.fatura", so the key has no code in effect, and the reference tables
    // must answer all the same.
    json r =
        criar_chave(inst.estado(), {{"nome", "K"}, {"utilizador_id", 2}, {"permissoes", {"vendas.fatura"}}});
    // Straight to the port: the shared server's helper would start the shared server again on it.
    RespostaBruta t =
        get_api(s.porta, "/api/v1/tabelas", "X-API-Key: " + r["chave"].get<std::string>() + "\r\n");
    // The reply is already held in t, so the servers are swapped back before its checks. A failed
    // check there would otherwise end the test with the shared server still stopped.
    parar_servidor_api(inst.estado());
    // inst is destroyed at the end of the test, so the threads that served it must have finished
    // by then.
    ASSERT_TRUE(esperar_fios_api(std::chrono::seconds(30)));
    arrancar_servidor_api(s.e(), s.porta, false);
    ASSERT_EQ(t.status, 200) << t.bruta;
    json j = t.j();
    for (const char* m :
         {"familias", "subfamilias", "unidades", "taxas_iva", "motivos_isencao", "armazens", "postos",
          "modos_pagamento", "tipos_documento", "prazos_pagamento", "retencoes", "moedas"})
        EXPECT_TRUE(j[m].is_array()) << m;
    // Together with the loop above, this fixes the reply at exactly these twelve lists. A table
    // added to the route has to be added here too.
    EXPECT_EQ(j.size(), 12u);
    EXPECT_EQ(j["taxas_iva"].size(), *pool.valor<int64_t>("SELECT COUNT(*) FROM taxas_iva WHERE ativo = 1"));
    // The rates come highest first, and equal ones may stand side by side.
    for (size_t i = 1; i < j["taxas_iva"].size(); ++i)
        EXPECT_GE(j["taxas_iva"][i - 1]["percentagem"].get<double>(),
                  j["taxas_iva"][i]["percentagem"].get<double>());
    EXPECT_NE(std::find_if(j["familias"].begin(), j["familias"].end(),
                           [](const json& f) { return f["descricao"] == "Zinco"; }),
              j["familias"].end());
    EXPECT_EQ(j["postos"][0]["id"], 1);
}
