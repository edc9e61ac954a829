// The webhook methods of the front end: the receivers with their deliveries, saving, deleting, renewing a
// secret, testing a receiver and sending a delivery again. Every method requires "sistema.api".
//
// A secret is shown once, in the reply that made it ("api.webhookGuardar" creating, "api.webhookSegredo");
// the list shows its marker and last four characters only. It is stored enciphered (`cifrar`).
//
// Thread-safe: command bodies; they share nothing but the database with the webhook task.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct WebhookIn {
    std::optional<int64_t> id;
    std::string nome;
    std::string url;
    std::vector<std::string> eventos;
    std::optional<bool> ativo;
    static constexpr std::string_view nome_registo = "WebhookIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &WebhookIn::id), campo("nome", &WebhookIn::nome),
                          campo("url", &WebhookIn::url), campo_padrao("eventos", &WebhookIn::eventos),
                          campo("ativo", &WebhookIn::ativo)};
    }
};

// A new secret: the marker "vmwhk_" and 40 letters and digits from the secure random source.
std::string gerar_segredo_webhook();

json api_webhooks(Estado& e);
json api_webhook_guardar(Estado& e, const WebhookIn& in);
json api_webhook_apagar(Estado& e, const IdIn& in);
json api_webhook_segredo(Estado& e, const IdIn& in);
json api_webhook_testar(Estado& e, const IdIn& in);
json api_entrega_reenviar(Estado& e, const IdIn& in);

}  // namespace vormali
