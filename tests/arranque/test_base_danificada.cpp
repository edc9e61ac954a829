#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "shell/arranque.hpp"

using namespace vormali;

namespace {

// An installation with its company, an administrator, a cashier and an article, a good backup of it at
// `copia`, and then a page of its audit log overwritten: the quick check at start finds it.
void base_danificada(const std::filesystem::path& dados, const std::filesystem::path& copia) {
    int64_t pagina = 0, tamanho_pagina = 0;
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        e->pool->executar("INSERT INTO empresa (id, nome, nif) VALUES (1, 'Loja', '5417000000')");
        teste::criar_conta(*e->pool, {.login = "ana", .senha = "Segredo-1", .perfil = "ADMIN"});
        teste::criar_conta(*e->pool, {.login = "rui", .senha = "Segredo-2"});
        e->pool->executar(
            "INSERT INTO artigos (referencia, descricao, taxa_iva_id) VALUES ('A1', 'Arroz', 1)");
        e->pool->executar("VACUUM INTO ?", copia.string());
        pagina = *e->pool->valor<int64_t>("SELECT rootpage FROM sqlite_schema WHERE name = 'auditoria'");
        tamanho_pagina = *e->pool->valor<int64_t>("PRAGMA page_size");
        encerrar(*e);
    }
    std::fstream f(dados / "sardup.db", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((pagina - 1) * tamanho_pagina);
    std::string lixo(static_cast<size_t>(tamanho_pagina), '\xA5');
    f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
}

}  // namespace

// A database with a damaged page of the audit log starts and standard error says why. Every write is
// refused with one Portuguese text, but nobody is locked out: sign-in keeps the session in memory (the
// access-log row is skipped with a line on standard error), a wrong password is told as usual, reads
// answer, and an administrator saves the damaged pages and restores a good copy, which the next start
// applies (keeping the damaged database as it is, since it cannot be read whole).
TEST(BaseDanificada, EntraLeGuardaERestaura) {
    teste::PastaTemporaria p;
    const auto dados = p / "v";
    const auto boa = p / "boa.db";
    base_danificada(dados, boa);

    // The check runs in the background: the first call is answered at once, and the other calls wait here
    // until standard error says what the check found.
    teste::ProgramaEmFundo programa({VORMALI_BIN, "--consola", "--dados", dados.string()});
    programa.escrever(teste::pedido("setup.estado").dump() + "\n");
    ASSERT_TRUE(programa.esperar_linhas(1));
    ASSERT_TRUE(
        programa.esperar_erros("A base de dados está danificada: só são aceites leituras até "
                               "restaurar uma cópia de segurança (verificação: "));
    programa.escrever(
        teste::pedido_login("rui", "errada").dump() + "\n" + teste::pedido_login("rui", "Segredo-2").dump() +
        "\n" + teste::pedido_login("ana", "Segredo-1").dump() + "\n" +
        teste::pedido("artigos.guardar", {{"descricao", "Feijão"}, {"taxa_iva_id", 1}, {"preco1", 100}})
            .dump() +
        "\n" + teste::pedido("artigos.listar", json::object()).dump() + "\n" +
        teste::pedido("sistema.copiaAgora").dump() + "\n" +
        teste::pedido("sistema.restaurar", {{"ficheiro", boa.string()}}).dump() + "\n");
    ASSERT_TRUE(programa.esperar_linhas(8));
    auto r = programa.terminar();
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    EXPECT_THAT(r.erros, testing::HasSubstr("Registo de acessos: a base de dados está danificada; não ficou "
                                            "registado LOGIN de «ana».\n"));
    auto l = r.linhas();
    ASSERT_EQ(l.size(), 8u) << r.saida;
    EXPECT_TRUE(json::parse(l[0]).contains("ok")) << l[0];
    EXPECT_EQ(json::parse(l[1]), json({{"erro", "Utilizador ou senha incorrectos."}}));
    EXPECT_EQ(json::parse(l[2])["ok"]["login"], "rui") << l[2];
    EXPECT_EQ(json::parse(l[3])["ok"]["login"], "ana") << l[3];
    EXPECT_EQ(json::parse(l[4]), json({{"erro", kTextoBaseDanificada}}));
    EXPECT_THAT(l[5], testing::HasSubstr("Arroz"));
    const json copia = json::parse(l[6]);
    ASSERT_TRUE(copia.contains("ok")) << l[6];
    const std::filesystem::path salvada = copia["ok"]["ficheiro"].get<std::string>();
    EXPECT_THAT(salvada.filename().string(), testing::StartsWith("danificada-"));
    EXPECT_EQ(std::filesystem::file_size(salvada), std::filesystem::file_size(dados / "sardup.db"));
    ASSERT_TRUE(json::parse(l[7]).contains("ok")) << l[7];

    auto s = teste::correr_vormali(
        {"--consola", "--dados", dados.string()},
        teste::pedido_login("ana", "Segredo-1").dump() + "\n" +
            teste::pedido("artigos.guardar", {{"descricao", "Feijão"}, {"taxa_iva_id", 1}, {"preco1", 100}})
                .dump() +
            "\n");
    EXPECT_EQ(s.codigo_saida, 0) << s.erros;
    EXPECT_THAT(s.erros, testing::HasSubstr("Cópia de segurança restaurada: " + boa.string() + "\n"));
    EXPECT_THAT(s.erros, testing::HasSubstr("A base actual não se lê toda ("));
    EXPECT_THAT(s.erros, testing::Not(testing::HasSubstr("A base de dados está danificada")));
    auto m = s.linhas();
    ASSERT_EQ(m.size(), 2u) << s.saida;
    EXPECT_TRUE(json::parse(m[0]).contains("ok")) << m[0];
    EXPECT_TRUE(json::parse(m[1]).contains("ok")) << m[1];
}
