#include <gtest/gtest.h>

#include <fstream>

#include "apoio/apoio.hpp"
#include "core/db.hpp"
#include "services/auth/apoio_auth.hpp"
#include "shell/arranque.hpp"

using namespace vormali;

// A database with a damaged page of the audit log starts and answers reads, but every write is refused with
// one Portuguese text until it is restored, and standard error says why.
TEST(BaseDanificada, ArrancaLeMasRecusaEscritas) {
    teste::PastaTemporaria p;
    auto dados = p / "v";
    int64_t pagina = 0, tamanho_pagina = 0;
    {
        auto e = arrancar(OpcoesArranque{.pasta_dados = dados});
        teste::criar_conta(*e->pool, {.login = "ana", .senha = "Segredo-1"});
        pagina = *e->pool->valor<int64_t>("SELECT rootpage FROM sqlite_schema WHERE name = 'auditoria'");
        tamanho_pagina = *e->pool->valor<int64_t>("PRAGMA page_size");
        encerrar(*e);
    }
    {
        std::fstream f(dados / "sardup.db", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp((pagina - 1) * tamanho_pagina);
        std::string lixo(static_cast<size_t>(tamanho_pagina), '\xA5');
        f.write(lixo.data(), static_cast<std::streamsize>(lixo.size()));
    }

    // The check runs in the background: the first call is answered at once, and the write waits here until
    // standard error says what the check found.
    const std::string aviso =
        "A base de dados está danificada: só são aceites leituras até restaurar uma cópia de segurança "
        "(verificação: ";
    teste::ProgramaEmFundo programa({VORMALI_BIN, "--consola", "--dados", dados.string()});
    programa.escrever(teste::pedido("setup.estado").dump() + "\n");
    ASSERT_TRUE(programa.esperar_linhas(1));
    ASSERT_TRUE(programa.esperar_erros(aviso));
    programa.escrever(teste::pedido_login("ana", "Segredo-1").dump() + "\n");
    ASSERT_TRUE(programa.esperar_linhas(2));
    auto r = programa.terminar();
    EXPECT_EQ(r.codigo_saida, 0) << r.erros;
    auto l = r.linhas();
    ASSERT_EQ(l.size(), 2u) << r.saida;
    EXPECT_TRUE(json::parse(l[0]).contains("ok")) << l[0];
    EXPECT_EQ(json::parse(l[1]), json({{"erro", kTextoBaseDanificada}}));
}
