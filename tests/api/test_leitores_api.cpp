// The pure pieces of the integration API: settings read from `config`, address lists, query parameters and
// paging, the route table's segments and matching, and the reply's wire form.
#include <gtest/gtest.h>

#include "api/consulta.hpp"
#include "api/http.hpp"
#include "api/rotas.hpp"
#include "apoio/apoio.hpp"
#include "core/config.hpp"
#include "services/api/config.hpp"
#include "services/api/enderecos.hpp"

using namespace vormali;

TEST(ConfigApi, LeituraDasDefinicoes) {
    teste::Instalacao inst;
    Pool& pool = inst.pool();
    ConfigApi c = api_config(pool);  // the rows the migration inserts, no cf rows
    EXPECT_FALSE(c.ativo);
    EXPECT_EQ(c.porta, 7800);
    EXPECT_TRUE(c.rede);
    EXPECT_EQ(c.cf_equipa, "");
    EXPECT_EQ(c.cf_aud, "");

    // Outer spaces and a plus sign are accepted. Text that is not wholly a number, a missing
    // value, 0 and 70000, which is above the 16-bit limit of 65535, all fall back to 7800.
    const std::pair<std::optional<std::string>, uint16_t> portas[] = {
        {" 8123 ", 8123}, {"+9000", 9000}, {"0", 7800},         {"70000", 7800},
        {"80a", 7800},    {"", 7800},      {std::nullopt, 7800}};
    for (const auto& [valor, esperada] : portas)
        EXPECT_EQ(porta_api_de(valor), esperada) << valor.value_or("(nada)");

    // The switch is on for the exact text "1"; even " 1" leaves it off, since the value is not
    // trimmed as the port is.
    const std::pair<std::string, bool> ativos[] = {{"1", true}, {"true", false}, {" 1", false}, {"0", false}};
    for (const auto& [valor, esperado] : ativos) {
        config_guardar(pool, "api.ativo", valor);
        EXPECT_EQ(api_config(pool).ativo, esperado) << valor;
    }
    // The rule is reversed here: the exact text "0" turns it off, and the empty, unknown or padded
    // values tried leave it on.
    const std::pair<std::string, bool> redes[] = {{"0", false}, {"", true}, {"no", true}, {" 0", true}};
    for (const auto& [valor, esperado] : redes) {
        config_guardar(pool, "api.rede", valor);
        EXPECT_EQ(api_config(pool).rede, esperado) << valor;
    }
    config_guardar(pool, "api.cf_equipa", " equipa ");
    EXPECT_EQ(api_config(pool).cf_equipa, " equipa ");
}

TEST(EnderecosApi, ListasEClientes) {
    struct Caso {
        std::string lista;
        std::vector<std::string> admitidos;
        std::vector<std::string> recusados;
    };
    const Caso casos[] = {
        {"192.168.1.0/24; 10.0.0.7", {"192.168.1.200", "10.0.0.7"}, {"10.0.0.8", "::1"}},
        {"192.168.1.77/24", {"192.168.1.1", "192.168.1.255"}, {"192.168.2.1"}},
        {"::ffff:10.1.2.3", {"10.1.2.3", "::ffff:10.1.2.3"}, {"10.1.2.4"}},
        {"0.0.0.0/0", {"1.2.3.4", "255.255.255.255"}, {"::1", "2001:db8::1"}},
        {"::/0", {"::1", "2001:db8::1"}, {"1.2.3.4"}},
        {"10.0.0.1/+8", {"10.200.3.4"}, {"11.0.0.1"}},
        {"2001:db8::/33", {"2001:db8:7fff::1"}, {"2001:db8:8000::1"}},
        {"10.0.0.1\t10.0.0.2\xc2\xa0"
         "10.0.0.3\xe3\x80\x80,;10.0.0.4",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"},
         {}},
        {" ,; ", {"1.2.3.4", "::1"}, {}},
    };
    for (const Caso& c : casos) {
        auto lida = ler_lista_enderecos(c.lista);
        // The streamed std::get runs when the assertion fails, which is when the variant holds the
        // error text.
        ASSERT_TRUE(std::holds_alternative<std::vector<RedeIp>>(lida))
            << c.lista << std::get<std::string>(lida);
        const auto& lista = std::get<std::vector<RedeIp>>(lida);
        for (const auto& a : c.admitidos)
            EXPECT_TRUE(endereco_autorizado(lista, *ler_endereco_ip(a))) << c.lista << " " << a;
        for (const auto& a : c.recusados)
            EXPECT_FALSE(endereco_autorizado(lista, *ler_endereco_ip(a))) << c.lista << " " << a;
    }
    auto rede = std::get<std::vector<RedeIp>>(ler_lista_enderecos("192.168.1.77/24"));
    EXPECT_EQ(rede[0].endereco.texto(), "192.168.1.77");
    EXPECT_EQ(rede[0].prefixo, 24u);

    // One bad entry rejects the whole list, and the message names that entry alone. The prefix
    // limit follows the address family: 33 is too long for IPv4, 129 for IPv6.
    const std::pair<std::string, std::string> erros[] = {
        {"::ffff:10.1.2.0/120", "Rede inválida: ::ffff:10.1.2.0/120"},
        {"10.0.0.1/", "Rede inválida: 10.0.0.1/"},
        {"10.0.0.1/+", "Rede inválida: 10.0.0.1/+"},
        {"10.0.0.1/-8", "Rede inválida: 10.0.0.1/-8"},
        {"10.0.0.1/33", "Rede inválida: 10.0.0.1/33"},
        {"::1/129", "Rede inválida: ::1/129"},
        {"x/256", "Rede inválida: x/256"},  // the prefix is read first
        {"10.0.0.300", "Endereço IP inválido: 10.0.0.300"},
        {"1.2.3.4, abc", "Endereço IP inválido: abc"},
    };
    for (const auto& [lista, mensagem] : erros) {
        auto lida = ler_lista_enderecos(lista);
        ASSERT_TRUE(std::holds_alternative<std::string>(lida)) << lista;
        EXPECT_EQ(std::get<std::string>(lida), mensagem);
    }
}

TEST(ConsultaApi, DescodificacaoEParametros) {
    // Broken sequences stay as text. "%+A" is read as the signed hex number +A, which is 10, a
    // line feed, so its plus never becomes a space. The flag decides whether a plus outside a
    // sequence does. Bytes that are not valid UTF-8 become U+FFFD.
    const std::tuple<std::string, bool, std::string> decodificados[] = {
        {"%41", true, "A"},   {"x%4", true, "x%4"},  {"%zz", true, "%zz"},  {"%+A", true, "\n"},
        {"a+b", true, "a b"}, {"a+b", false, "a+b"}, {"%C3%A7", true, "ç"}, {"%FF", true, "\xef\xbf\xbd"},
    };
    for (const auto& [texto, mais, esperado] : decodificados)
        EXPECT_EQ(descodificar_percentagem(texto, mais), esperado) << texto;

    // Empty pieces are skipped, the last of two equal names wins, and a name without "=" gets an
    // empty value.
    auto consulta = ler_parametros_consulta("a=1&&b=x+y&a=2&c");
    EXPECT_EQ(consulta, (std::map<std::string, std::string>{{"a", "2"}, {"b", "x y"}, {"c", ""}}));

    auto pedido = [](std::string q) {
        PedidoApi p;
        p.consulta = ler_parametros_consulta(q);
        return p;
    };
    // Gives the status and message of the refusal, or an empty string when nothing is thrown, so a
    // refusal that fails to happen shows up as a mismatch.
    auto recusa = [](auto f) -> std::string {
        try {
            f();
        } catch (const RecusaApi& r) {
            return std::to_string(r.resposta.estado) + " " + *r.resposta.erro;
        }
        return "";
    };
    // Numbers are pulled into 1 to 1000, while an empty or missing value means 100. The plus is
    // sent as %2B because a bare one would decode to a space.
    const std::pair<std::string, int64_t> limites[] = {
        {"limite=0", 1},  {"limite=-5", 1}, {"limite=5000", 1000},
        {"limite=", 100}, {"", 100},        {"limite=%2B7", 7}};
    for (const auto& [q, n] : limites)
        EXPECT_EQ(parametro_limite(pedido(q)), n) << q;
    EXPECT_EQ(recusa([&] { parametro_limite(pedido("limite=abc")); }),
              "400 O parâmetro «limite» tem de ser um número.");
    EXPECT_EQ(parametro_inteiro(pedido("desde_id=%2B7"), "desde_id"), 7);
    EXPECT_EQ(parametro_inteiro(pedido("desde_id=-9223372036854775808"), "desde_id"), INT64_MIN);
    // The last value is INT64_MAX plus one: overflow is refused, not clamped as the limit is.
    for (const char* q : {"desde_id=7.0", "desde_id=-", "desde_id=9223372036854775808"})
        EXPECT_EQ(recusa([&] { parametro_inteiro(pedido(q), "desde_id"); }),
                  "400 O parâmetro «desde_id» tem de ser um número.")
            << q;
    EXPECT_EQ(parametro_armazem(pedido(""), 3), 3);
    EXPECT_EQ(parametro_armazem(pedido("armazem_id=2"), 3), 2);

    // The plus decodes to a space, which the reader then replaces with "T".
    EXPECT_EQ(parametro_data(pedido("alterado_desde=2026-11-01+10:00:00"), "alterado_desde"),
              "2026-11-01T10:00:00");
    for (const char* q : {"alterado_desde=2026-02-30", "alterado_desde=2026-11"})
        EXPECT_EQ(recusa([&] { parametro_data(pedido(q), "alterado_desde"); }),
                  "400 O parâmetro «alterado_desde» tem de ser uma data AAAA-MM-DD (ou AAAA-MM-DDTHH:MM:SS).")
            << q;
    // Case does not matter, an unknown word such as "yes" counts as false without a refusal, and a
    // missing parameter stays distinct from false.
    const std::pair<std::string, std::optional<bool>> booleanos[] = {{"inativos=SIM", true},
                                                                     {"inativos=1", true},
                                                                     {"inativos=s", true},
                                                                     {"inativos=yes", false},
                                                                     {"", std::nullopt}};
    for (const auto& [q, v] : booleanos)
        EXPECT_EQ(parametro_booleano(pedido(q), "inativos"), v) << q;
}

TEST(ConsultaApi, PaginasAteAoFim) {
    json tabela = json::array();
    for (int i = 1; i <= 250; ++i)
        tabela.push_back({{"id", i}});
    // Reads one row more than the limit, as pagina_json expects: the extra row proves that more
    // exist and is not returned.
    auto ler = [&](int64_t desde, int64_t limite) {
        json linhas = json::array();
        for (const auto& l : tabela)
            if (l["id"].get<int64_t>() > desde && linhas.size() < static_cast<size_t>(limite + 1))
                linhas.push_back(l);
        return pagina_json(linhas, limite);
    };
    // The first call reads ids 1 to 101 and returns 1 to 100. "seguinte" is the last id returned,
    // and passing it as the next start continues at 101 with no gap or repeat.
    json p1 = ler(0, 100), p2 = ler(100, 100), p3 = ler(200, 100);
    EXPECT_EQ(p1["dados"].size(), 100u);
    EXPECT_EQ(p1["mais"], true);
    EXPECT_EQ(p1["seguinte"], 100);
    EXPECT_EQ(p2["dados"].front()["id"], 101);
    EXPECT_EQ(p2["seguinte"], 200);
    EXPECT_EQ(p3["dados"].size(), 50u);
    EXPECT_EQ(p3["mais"], false);
    EXPECT_TRUE(p3["seguinte"].is_null());
    json exato = ler(150, 100);  // exactly the 100 rows left
    EXPECT_EQ(exato["mais"], false);
    EXPECT_TRUE(exato["seguinte"].is_null());
    EXPECT_EQ(pagina_json(json::array(), 10).dump(), R"({"dados":[],"mais":false,"seguinte":null})");
}

TEST(RotasApi, SegmentosECorrespondencia) {
    // Adding or removing a route means changing this count.
    EXPECT_EQ(rotas_api().size(), 33u);
    // The path is split before it is decoded, so %2F stays inside its segment. A plus is kept,
    // unlike in the query.
    EXPECT_EQ(segmentos_caminho("/artigos/codigo/ABC%2F12"),
              (std::vector<std::string>{"artigos", "codigo", "ABC/12"}));
    EXPECT_EQ(segmentos_caminho("//artigos/"), (std::vector<std::string>{"artigos"}));
    EXPECT_EQ(segmentos_caminho("/artigos/codigo/a+b"),
              (std::vector<std::string>{"artigos", "codigo", "a+b"}));
    EXPECT_TRUE(segmentos_caminho("/").empty());
    // "/artigos/codigo/foto" also fits "/artigos/{id}/foto", and the code route must win. An id is
    // not checked at this stage, so "x" matches. An empty expected route means a null pointer.
    const std::pair<std::string, std::string> casos[] = {
        {"/artigos/codigo/ABC%2F12", "/artigos/codigo/{codigo}"},
        {"/artigos/codigo/foto", "/artigos/codigo/{codigo}"},
        {"/artigos/7/foto", "/artigos/{id}/foto"},
        {"", "/"},
        {"/clientes/x/pendentes", "/clientes/{id}/pendentes"},
        {"/artigos/codigo/ABC/12", ""},
        {"/Artigos", ""},
        {"/documentos/5/anular/x", ""},
    };
    for (const auto& [caminho, rota] : casos) {
        const RotaApi* r = rota_do_caminho(segmentos_caminho(caminho));
        EXPECT_EQ(r ? std::string(r->caminho) : "", rota) << caminho;
    }
}

TEST(RespostaApi, FormaNoFio) {
    RespostaApi r = resposta_json(204, json{{"b", "ã"}, {"a", 1}});
    acrescentar_cabecalho(r, "Retry-After", "2");
    // The length counts bytes: the body has 15 characters, but "ã" takes two bytes, which gives
    // 16. Keys come out sorted, and added headers follow the fixed ones.
    EXPECT_EQ(escrever_resposta(r),
              "HTTP/1.1 204 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 16\r\n"
              "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Vormali-API: v1\r\n"
              "Connection: close\r\nRetry-After: 2\r\n\r\n{\"a\":1,\"b\":\"ã\"}");
    EXPECT_FALSE(r.erro);
    EXPECT_EQ(resposta_erro(429, "limite_pedidos", "m").erro, "m");
    // The 45 characters are the whole status line up to its carriage return, so a longer or
    // shorter reason text fails.
    EXPECT_EQ(escrever_resposta(resposta_erro(431, "c", "m")).substr(0, 45),
              "HTTP/1.1 431 Request Header Fields Too Large\r");
}
