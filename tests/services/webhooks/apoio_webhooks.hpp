// Test support for webhooks: an installation signed in as administrator with local receivers allowed, a
// clock the test moves, webhooks and events inserted directly, and the rows of a delivery.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "core/db.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/webhooks/webhooks.hpp"

namespace vormali::teste {

inline constexpr const char* kSegredoTeste = "abcde_0123456789ABCDEFGHIJabcdefghij0123456789";

class AvisosTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        pool().executar(
            "INSERT OR IGNORE INTO utilizadores (id, nome, login, senha_hash, perfil) VALUES (1, 'Ana', "
            "'ana', "
            "'x', 'ADMIN')");
        pool().executar("INSERT INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')");
        entrar(e(), sessao_administrador());
        auto s = segundos_;
        definir_relogio([s] { return std::chrono::system_clock::from_time_t(s->load()); });
    }
    void TearDown() override { definir_relogio({}); }

    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
    void avancar(std::chrono::seconds d) { *segundos_ += d.count(); }
    int64_t segundos() const { return segundos_->load(); }

    // A webhook with the test secret (enciphered as stored), returns its id.
    int64_t webhook(const std::string& url, const std::string& eventos = R"(["documento.emitido"])",
                    int ativo = 1, const std::string& segredo_guardado = cifrar(kSegredoTeste)) {
        pool().executar(
            "INSERT INTO api_webhooks (nome, url, eventos, segredo, ativo) VALUES ('W', ?, ?, ?, ?)", url,
            eventos, segredo_guardado, ativo);
        return *pool().valor<int64_t>("SELECT MAX(id) FROM api_webhooks");
    }
    // An event (distributed unless asked otherwise) and one pending delivery of it to the webhook.
    int64_t entrega(int64_t webhook_id, const std::string& tipo = "documento.emitido",
                    std::optional<int64_t> objecto = std::nullopt) {
        pool().executar("INSERT INTO api_eventos (tipo, objecto_id, distribuido) VALUES (?, ?, 1)", tipo,
                        objecto);
        const int64_t ev = *pool().valor<int64_t>("SELECT MAX(id) FROM api_eventos");
        pool().executar("INSERT INTO api_entregas (webhook_id, evento_id) VALUES (?, ?)", webhook_id, ev);
        return *pool().valor<int64_t>("SELECT MAX(id) FROM api_entregas");
    }
    // The delivery as the pass reads it.
    EntregaDevida devida(int64_t entrega_id) { return *ler_entrega_aviso(pool(), entrega_id); }
    // "estado|tentativas|codigo_http|erro|proxima_em" of a delivery.
    std::string estado_entrega(int64_t id) {
        auto l = *pool().linha(
            "SELECT estado, tentativas, codigo_http, erro, proxima_em FROM api_entregas WHERE id = ?", id);
        auto t = [](const json& v) {
            return v.is_null() ? std::string("<NULL>") : v.is_string() ? v.get<std::string>() : v.dump();
        };
        return t(l["estado"]) + "|" + t(l["tentativas"]) + "|" + t(l["codigo_http"]) + "|" + t(l["erro"]) +
               "|" + t(l["proxima_em"]);
    }
    // Local time `d` from the test clock's now, as stored.
    std::string daqui_a(std::chrono::seconds d) {
        return data_hora_iso(std::chrono::system_clock::from_time_t(segundos_->load()) + d);
    }

    Instalacao inst;

  private:
    std::shared_ptr<std::atomic<int64_t>> segundos_ = std::make_shared<std::atomic<int64_t>>(1'793'613'600);
};

}  // namespace vormali::teste
