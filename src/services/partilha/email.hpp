// The outgoing mail account of the whole system: its settings (the `config` row "email" as JSON, and the
// password as the secret setting "email.senha"), their preparation for sending and the send itself, off the
// call path. Every sender (the test message, documents by e-mail, the daily summary) goes through
// `email_preparar` and `email_enviar`; the connection diagnosis reads `email_config_ler`.
//
// Thread-safe: nothing is cached; every call reads the settings anew on a pooled connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "smtp/smtp.hpp"

namespace vormali {

struct Estado;

inline constexpr const char* kEmailNaoConfigurado =
    "O envio por email não está configurado (Configurações › Email).";

// The settings as stored under "email" (fields in the order they are written).
struct EmailCfg {
    std::string servidor;
    uint16_t porta = 465;
    Seguranca seguranca = Seguranca::SSL;
    std::string utilizador;
    std::string remetente;
    std::string nome;   // empty: the company's name is used when sending
    std::string copia;  // copy addresses as typed
};

// The settings prepared for sending.
struct ContaEmail {
    std::string servidor;
    std::string utilizador;
    std::string senha;  // "" when none is stored
    std::string remetente;
    std::string nome;  // resolved: the settings' name or the company's
    uint16_t porta = 465;
    Seguranca seguranca = Seguranca::SSL;
    std::vector<std::string> copia;  // checked copy addresses
};

// The settings of a stored value: a JSON object whose present members have the right types (texts; `porta`
// an integer 0 to 65535; `seguranca` exactly "SSL", "STARTTLS" or "NENHUMA"); anything else, or nothing,
// reads as the defaults. Pure.
EmailCfg email_config_de(const std::optional<std::string>& valor);
// The stored settings (or the defaults). Throws Erro Db.
EmailCfg email_config_ler(Estado& e);
// The compact JSON text of the settings, keys in field order.
std::string email_config_json(const EmailCfg& c);

// The account ready to send: settings, password, display name and copy list. Throws Erro Msg
// kEmailNaoConfigurado (no server or no valid sender), the secret reader's message, "Endereço de email
// inválido: ..." (copy list), Erro Db.
ContaEmail email_preparar(Estado& e);

// A message from the account (its first seven fields) and the rest.
MensagemEmail mensagem_da_conta(const ContaEmail& conta, std::vector<std::string> para,
                                std::vector<std::string> copia, std::string assunto, std::string texto,
                                std::optional<std::string> html);

// Sends on the runtime's blocking threads and waits; the server's reply to the data, or smtp_enviar's Erro.
std::string email_enviar(const MensagemEmail& m);

}  // namespace vormali
