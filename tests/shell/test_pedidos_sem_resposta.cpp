// A sale a client station forwards whose reply never reaches it: a server station (the program, window-less)
// that stops once the sale is committed and before its reply arrives, and one frozen for longer than the
// client waits for a reply. The client sends the request again under its id until the server answers, and
// shows the sale as issued: one signed document, never two. Between them stands a relay on loopback, as the
// shop's network, which can lose a reply and tells what passes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/metodos.hpp"
#include "core/config.hpp"
#include "core/papel_rede.hpp"
#include "metodos/rotear.hpp"
#include "rede/cliente.hpp"
#include "rede/protocolo.hpp"
#include "services/auth/apoio_auth.hpp"
#include "services/stock/apoio_stock.hpp"
#include "shell/arranque.hpp"
#include "substitutos/servidores.hpp"

using namespace vormali;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChave = "chave-da-loja-9";

// A shop of two stations: the server station, a program of its own on a data folder with a company, an
// administrator and an article, and a client station in this process that reaches it through a relay.
class Loja {
  public:
    Loja() {
        {
            auto e = arrancar({.pasta_dados = dados_});
            teste::criar_conta(*e->pool, {.login = "admin", .senha = "Adm1n-2026", .perfil = "ADMIN"});
            teste::entrar(*e, teste::sessao_administrador());
            teste::chamar(*e, "empresa.guardar", {{"nome", "Loja"}, {"nif", "5000000000"}});
            config_guardar(*e->pool, kAgtNumeroCertificado, "123");
            artigo_ = teste::criar_artigo(
                *e->pool,
                {.referencia = "caneta", .descricao = "Caneta", .permite_negativo = 1, .preco1 = 1000});
            encerrar(*e);
        }
        teste::escrever_ficheiro(
            dados_ / "rede.json",
            R"({"modo":"servidor","porta":)" + std::to_string(porta_) + R"(,"chave":")" + kChave + R"("})");
        arrancar_servidor();

        Config c;
        c.modo = "cliente";
        c.servidor = "127.0.0.1";
        c.porta = rele_.porta();
        c.chave = kChave;
        definir_config_rede(cliente(), c);
        // The read wait shortened, so that a frozen server outlasts it in seconds; the client insists for
        // longer than a restart of the server takes.
        definir_esperas_cliente(cliente(), {.leitura = 3s, .insistir = 120s});
        rotear_chamada(cliente(), "auth.login", {{"login", "admin"}, {"senha", "Adm1n-2026"}});
    }

    Estado& cliente() { return posto_.estado(); }
    teste::ProgramaEmFundo& servidor() { return *servidor_; }

    void arrancar_servidor() {
        servidor_.emplace(std::vector<std::string>{VORMALI_BIN, "--sem-janela", "--dados", dados_.string()});
        ASSERT_TRUE(servidor_->esperar_erros("sem janela"));
    }
    // The server killed (as a power cut would), then started again on the same data folder.
    void matar_e_arrancar_servidor() {
        servidor_->sinal(SIGKILL);
        servidor_->terminar();
        arrancar_servidor();
    }

    // The next call's reply, once the server has given it, is lost: `entretanto` runs before the relay cuts
    // the client's connection.
    void perder_proxima_venda(std::function<void()> entretanto) {
        std::lock_guard l(m_);
        perder_ = std::move(entretanto);
    }
    // The next call is held on its way, never reaching the server until reencaminhar_retido(): `entretanto`
    // runs before the relay closes the client's connection.
    void reter_proxima_chamada(std::function<void()> entretanto) {
        std::lock_guard l(m_);
        reter_ = std::move(entretanto);
    }
    // The call held, passed on to the server now, as a copy late on the network: the raw reply.
    std::optional<std::string> reencaminhar_retido() {
        std::string bruto;
        {
            std::lock_guard l(m_);
            bruto = std::exchange(retido_, {});
        }
        return teste::reencaminhar(porta_, bruto);
    }
    uint16_t porta_do_rele() const { return rele_.porta(); }
    // How many calls the relay has passed on so far.
    int chamadas() {
        std::lock_guard l(m_);
        return chamadas_;
    }
    // Waits until the relay has passed on `n` calls in all.
    bool esperar_chamadas(int n) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, 120s, [&] { return chamadas_ >= n; });
    }

    json venda() const {
        return {{"tipo", "FR"},
                {"linhas", {{{"artigo_id", artigo_}, {"quantidade", 1}}}},
                {"pagamentos", {{{"modo", "NU"}, {"valor", 1140}}}}};
    }
    // The signed documents the server's database holds, by number.
    json documentos() const {
        teste::LigacaoAvulsa c(dados_ / "sardup.db");
        return c->linhas("SELECT numero_doc FROM documentos WHERE hash <> '' ORDER BY id");
    }

  private:
    teste::Resposta passar(const teste::PedidoRecebido& p) {
        const bool chamada = p.metodo == "POST";
        std::function<void()> reter;
        if (chamada) {
            std::lock_guard l(m_);
            ++chamadas_;
            cv_.notify_all();
            reter = std::exchange(reter_, {});
            if (reter) retido_ = p.cabeca + "\r\n\r\n" + p.corpo;
        }
        if (reter) {
            reter();
            return {};
        }
        auto r = teste::reencaminhar(porta_, p.cabeca + "\r\n\r\n" + p.corpo);
        // No server there: the connection closes without a reply, as the server's own would.
        if (!r) return {};
        std::function<void()> perder;
        if (chamada) {
            std::lock_guard l(m_);
            perder = std::exchange(perder_, {});
        }
        if (perder) {
            perder();
            return {{}, teste::Resposta::Fim::Reiniciar};
        }
        return {*r};
    }

    teste::PastaTemporaria pasta_;
    std::filesystem::path dados_ = pasta_ / "servidor";
    uint16_t porta_ = teste::portas_livres();
    int64_t artigo_ = 0;
    std::optional<teste::ProgramaEmFundo> servidor_;
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> perder_;  // GUARDED_BY(m_)
    std::function<void()> reter_;   // GUARDED_BY(m_)
    std::string retido_;            // GUARDED_BY(m_)
    int chamadas_ = 0;              // GUARDED_BY(m_)
    teste::ServidorHttp rele_{[this](const teste::PedidoRecebido& p) { return passar(p); }};
    teste::Instalacao posto_;
};

}  // namespace

// The server stops after committing a forwarded sale and before its reply reaches the client (killed, as by a
// power cut). Once it is back, the client, still asking under the sale's id, shows the sale as issued, and
// the database holds that one document.
TEST(PedidosSemResposta, ServidorParadoDepoisDeGravarAVenda) {
    Loja loja;
    std::promise<void> morto;
    loja.perder_proxima_venda([&] {
        loja.servidor().sinal(SIGKILL);
        morto.set_value();
    });
    auto venda = std::async(std::launch::async, [&] {
        return rotear_chamada(loja.cliente(), "documentos.emitir", loja.venda());
    });
    ASSERT_EQ(morto.get_future().wait_for(120s), std::future_status::ready);
    loja.servidor().terminar();
    loja.arrancar_servidor();

    const json r = venda.get();
    const json documentos = loja.documentos();
    ASSERT_EQ(documentos.size(), 1u) << documentos.dump();
    EXPECT_EQ(r["documento"]["numero_doc"], documentos[0]["numero_doc"]);
}

// A server frozen for longer than the client waits for a reply: the sale is carried out when it goes on,
// once, and the client shows it as issued. The same sale rung again once answered is a new sale.
TEST(PedidosSemResposta, ServidorParadoMaisDoQueOPostoEspera) {
    Loja loja;
    const int antes = loja.chamadas();
    loja.servidor().sinal(SIGSTOP);
    auto venda = std::async(std::launch::async, [&] {
        return rotear_chamada(loja.cliente(), "documentos.emitir", loja.venda());
    });
    // The first sending, and one sent again after the client's wait ran out.
    const bool enviada_de_novo = loja.esperar_chamadas(antes + 2);
    loja.servidor().sinal(SIGCONT);
    ASSERT_TRUE(enviada_de_novo);

    const json r = venda.get();
    json documentos = loja.documentos();
    ASSERT_EQ(documentos.size(), 1u) << documentos.dump();
    EXPECT_EQ(r["documento"]["numero_doc"], documentos[0]["numero_doc"]);

    rotear_chamada(loja.cliente(), "documentos.emitir", loja.venda());
    EXPECT_EQ(loja.documentos().size(), 2u);
}

namespace {

// A client station as a program of its own (its console), reaching the shop's server through the relay.
struct PostoPrograma {
    teste::PastaTemporaria pasta;
    std::filesystem::path dados = pasta / "posto";
    explicit PostoPrograma(uint16_t porta) {
        std::filesystem::create_directories(dados);
        teste::escrever_ficheiro(dados / "rede.json", R"({"modo":"cliente","servidor":"127.0.0.1","porta":)" +
                                                          std::to_string(porta) + R"(,"chave":")" + kChave +
                                                          R"("})");
    }
    std::vector<std::string> argv() const { return {VORMALI_BIN, "--consola", "--dados", dados.string()}; }
};

std::string linha(const json& pedido) {
    return pedido.dump() + "\n";
}

json sob_chave(json pedido, const std::string& chave) {
    pedido["id"] = chave;
    return pedido;
}

}  // namespace

// The client program closed while its sale was on the way (killed, as by a power cut) and opened again: under
// the sale's key, with a new token, it asks what became of the sale without carrying it out, and the sale
// confirmed again under its key shows that one document; the next sale with the same basket, under its own
// key, is a new document. A sale that never reached the server is said not made, and its copy that comes
// late is never carried out.
TEST(PedidosSemResposta, PostoFechadoEAbertoSabeOQueFicouDaVenda) {
    Loja loja;
    PostoPrograma posto(loja.porta_do_rele());
    const json entrar = teste::pedido_login("admin", "Adm1n-2026");
    const json venda = teste::pedido("documentos.emitir", loja.venda());
    const std::string chave = novo_id_pedido();
    auto desfecho = [](const std::string& id) {
        return teste::pedido("pedidos.desfecho", {{"id", id}, {"metodo", "documentos.emitir"}});
    };
    // Started, signed in, and the sale sent: the program is killed once the server has made it, before its
    // reply comes. (At its start the program also asks the server for its station.)
    auto vender_e_fechar = [&](const std::string& k, bool chega) {
        const int antes = loja.chamadas();
        teste::ProgramaEmFundo p(posto.argv());
        p.escrever(linha(entrar));
        ASSERT_TRUE(p.esperar_linhas(1));
        ASSERT_TRUE(loja.esperar_chamadas(antes + 2));
        std::promise<void> morto;
        auto matar = [&] {
            p.sinal(SIGKILL);
            morto.set_value();
        };
        if (chega)
            loja.perder_proxima_venda(matar);
        else
            loja.reter_proxima_chamada(matar);
        p.escrever(linha(sob_chave(venda, k)));
        ASSERT_EQ(morto.get_future().wait_for(120s), std::future_status::ready);
        p.terminar();
    };

    vender_e_fechar(chave, true);
    ASSERT_EQ(loja.documentos().size(), 1u);
    const std::string numero = loja.documentos()[0]["numero_doc"];
    const auto r = teste::chamadas_consola(
        posto.dados, {desfecho(chave), entrar, sob_chave(venda, chave), sob_chave(venda, novo_id_pedido())});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0]["ok"]["feito"], true) << r[0].dump();
    EXPECT_EQ(r[0]["ok"]["dados"]["documento"]["numero_doc"], numero) << r[0].dump();
    EXPECT_EQ(r[2]["ok"]["documento"]["numero_doc"], numero) << r[2].dump();
    const json documentos = loja.documentos();
    ASSERT_EQ(documentos.size(), 2u) << documentos.dump();
    EXPECT_EQ(r[3]["ok"]["documento"]["numero_doc"], documentos[1]["numero_doc"]) << r[3].dump();

    // Held on its way while the program is killed: asked about, it was not made; its copy that comes late
    // is answered so, and not carried out.
    const std::string retida = novo_id_pedido();
    vender_e_fechar(retida, false);
    teste::ProgramaEmFundo p(posto.argv());
    p.escrever(linha(desfecho(retida)));
    ASSERT_TRUE(p.esperar_linhas(1));
    const auto tarde = loja.reencaminhar_retido();
    ASSERT_TRUE(tarde);
    const auto lidas = p.terminar().linhas();
    ASSERT_EQ(lidas.size(), 1u);
    EXPECT_EQ(json::parse(lidas[0]),
              (json{{"ok", {{"feito", false}, {"erro", "Este pedido não chegou a ser feito."}}}}));
    EXPECT_EQ(loja.documentos().size(), 2u);
}
