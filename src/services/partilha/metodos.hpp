// The methods of mail and sharing: the e-mail settings screen ("email.config", "email.configGuardar",
// "email.testar", permission "sistema.configuracoes"), a document sent by e-mail ("documentos.enviarEmail")
// or handed over as a chat message ("documentos.mensagem"), both under the store rule of the document read,
// and the opening of a chat link in the system's browser ("partilha.abrir", this station's own window or
// console only).
//
// Thread-safe: the bodies share nothing but the Estado.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/json.hpp"
#include "smtp/smtp.hpp"

namespace vormali {

struct Estado;

namespace entrada_detalhe {
// "SSL", "STARTTLS", "NENHUMA", or the numbers 0, 1, 2 in that order.
template <>
struct Leitor<Seguranca> {
    static Seguranca ler(const json& v);
};
// A TCP port, 0 to 65535.
template <>
struct Leitor<uint16_t> {
    static uint16_t ler(const json& v);
};
}  // namespace entrada_detalhe

struct ConfigIn {
    std::string servidor;
    uint16_t porta = 465;
    Seguranca seguranca = Seguranca::SSL;
    std::string utilizador;
    std::string remetente;
    std::string nome;
    std::string copia;
    std::optional<std::string> senha;
    static constexpr std::string_view nome_registo = "ConfigIn";
    static constexpr auto campos() {
        return std::tuple{campo_padrao("servidor", &ConfigIn::servidor),
                          campo_padrao("porta", &ConfigIn::porta),
                          campo_padrao("seguranca", &ConfigIn::seguranca),
                          campo_padrao("utilizador", &ConfigIn::utilizador),
                          campo_padrao("remetente", &ConfigIn::remetente),
                          campo_padrao("nome", &ConfigIn::nome),
                          campo_padrao("copia", &ConfigIn::copia),
                          campo("senha", &ConfigIn::senha)};
    }
};

struct TesteIn {
    std::string para;
    static constexpr std::string_view nome_registo = "TesteIn";
    static constexpr auto campos() { return std::tuple{campo("para", &TesteIn::para)}; }
};

struct EnviarIn {
    int64_t id = 0;
    std::string para;
    static constexpr std::string_view nome_registo = "EnviarIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &EnviarIn::id), campo("para", &EnviarIn::para)};
    }
};

struct MensagemIn {
    int64_t id = 0;
    std::optional<std::string> telefone;
    static constexpr std::string_view nome_registo = "MensagemIn";
    static constexpr auto campos() {
        return std::tuple{campo("id", &MensagemIn::id), campo("telefone", &MensagemIn::telefone)};
    }
};

struct AbrirLigacaoIn {
    std::string url;
    static constexpr std::string_view nome_registo = "AbrirLigacaoIn";
    static constexpr auto campos() { return std::tuple{campo("url", &AbrirLigacaoIn::url)}; }
};

// The settings object (without the password) and `tem_senha`. Throws Erro NaoAutenticado, SemPermissao, Db.
json email_config(Estado& e);
// Checks and saves the settings, and the password when one is given, in one transaction; replies as
// email_config. Throws Erro NaoAutenticado, SemPermissao, Msg (the checks), Db.
json email_config_guardar(Estado& e, const ConfigIn& in);
// Sends the test message to `para` (no copies); {"resposta"}. Throws Erro as email_preparar and smtp_enviar.
json email_testar(Estado& e, const TesteIn& in);

// E-mails the document to the typed addresses and the settings' copies, once the call's transaction is over
// (apos_confirmar); {"para", "resposta"}. An audit row "EMAIL" follows the send; once the message went out, a
// failure to write it is printed to standard error and the call still answers. Throws Erro NaoAutenticado,
// Msg, NaoEncontrado, Db.
json documentos_enviar_email(Estado& e, const EnviarIn& in);

// The chat text and click-to-chat link of a document, with the customer's stored phone and e-mail;
// {"texto", "url", "telefone", "numero", "email"}. Writes nothing. Throws Erro NaoAutenticado, Msg,
// NaoEncontrado, Db.
json documentos_mensagem(Estado& e, const MensagemIn& in);

// Opens a click-to-chat link with the system's opener ("xdg-open", started with the address as its only
// argument, never waited for). Needs a session and a call of this station's own window or console. Throws
// Erro NaoAutenticado, SemPermissao, Msg "Endereço não permitido." or "Não foi possível abrir o navegador: ".
json partilha_abrir(Estado& e, const AbrirLigacaoIn& in);

}  // namespace vormali
