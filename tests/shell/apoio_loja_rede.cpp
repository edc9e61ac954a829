// The server station of the client stations' tests.
#include "shell/apoio_loja_rede.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "agt/chave.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/stock/apoio_stock.hpp"
#include "shell/arranque.hpp"
#include "substitutos/servidores.hpp"

namespace vormali::teste {

namespace {

// Both the server's "rede.json" and the client settings take their key from here. It is pasted
// into JSON text unescaped, so it must hold no quote or backslash.
constexpr const char* kChaveLoja = "chave-da-loja-21";

}  // namespace

ServidorDaLoja::ServidorDaLoja(const std::function<void(Estado&)>& preparar) : porta_(portas_livres()) {
    {
        // The data folder is filled in this process and closed again at the end of the block,
        // before the program opens the same folder.
        auto e = arrancar({.pasta_dados = dados_});
        criar_conta(*e->pool, {.login = kLogin, .senha = kSenha, .perfil = "ADMIN"});
        entrar(*e, sessao_administrador());
        chamar(*e, "empresa.guardar", {{"nome", "Loja"}, {"nif", "5000000000"}});
        config_guardar(*e->pool, kAgtNumeroCertificado, "123/AGT/2026");
        artigo_ = criar_artigo(
            *e->pool, {.referencia = "pao", .descricao = "Pão", .permite_negativo = 1, .preco1 = 1000});
        // An empty std::function throws when called, and the parameter's default is empty.
        if (preparar) preparar(*e);
        encerrar(*e);
    }
    escrever_ficheiro(dados_ / "rede.json", R"({"modo":"servidor","porta":)" + std::to_string(porta_) +
                                                R"(,"chave":")" + kChaveLoja + R"("})");
    const char* path = std::getenv("PATH");
    // Started only now because it needs the finished folder and "rede.json". HOME places its
    // exports where exportacoes() looks.
    programa_.emplace(
        std::vector<std::string>{VORMALI_BIN, "--sem-janela", "--dados", dados_.string()},
        std::vector<std::string>{"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                                 "HOME=" + (pasta_ / "casa-servidor").string(),
                                 "XDG_CONFIG_HOME=" + (pasta_ / "casa-servidor" / ".config").string()});
    // Holds the constructor until the program reports itself on standard error. A failed wait
    // marks the test as failed, but construction still completes.
    EXPECT_TRUE(programa_->esperar_erros("sem janela"));
}

Config ServidorDaLoja::config_cliente() const {
    Config c;
    c.modo = "cliente";
    c.servidor = "127.0.0.1";
    c.porta = porta_;
    c.chave = kChaveLoja;
    return c;
}

std::string ServidorDaLoja::rede_json_cliente() const {
    return R"({"modo":"cliente","servidor":"127.0.0.1","porta":)" + std::to_string(porta_) + R"(,"chave":")" +
           kChaveLoja + R"("})";
}

// The 1140 paid goes with the preco1 of 1000 set in the constructor; change them together.
json ServidorDaLoja::venda() const {
    return {{"tipo", "FR"},
            {"linhas", {{{"artigo_id", artigo_}, {"quantidade", 1}}}},
            {"pagamentos", {{{"modo", "NU"}, {"valor", 1140}}}}};
}

// Reads through a separate connection to the database file, while the program may be running. Rows
// with a null hash are left out too.
json ServidorDaLoja::documentos() const {
    LigacaoAvulsa c(dados_ / "sardup.db");
    return c->linhas("SELECT numero_doc, posto_id FROM documentos WHERE hash <> '' ORDER BY id");
}

}  // namespace vormali::teste
