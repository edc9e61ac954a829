// The mail account's settings, their preparation for sending, and the send on the blocking threads.
#include "services/partilha/email.hpp"

#include "core/config.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/execucao.hpp"
#include "core/json.hpp"
#include "core/segredos.hpp"

namespace vormali {

namespace {

// The match is exact, so "ssl" gives none, and email_config_de then falls back to the defaults.
std::optional<Seguranca> seguranca_de(std::string_view s) {
    if (s == "SSL") return Seguranca::SSL;
    if (s == "STARTTLS") return Seguranca::STARTTLS;
    if (s == "NENHUMA") return Seguranca::NENHUMA;
    return std::nullopt;
}

}  // namespace

EmailCfg email_config_de(const std::optional<std::string>& valor) {
    // All or nothing: one member of the wrong type returns these defaults, not the half-filled c,
    // so stored and default settings are never mixed after an error.
    const EmailCfg omissao;
    if (!valor) return omissao;
    // With exceptions switched off, malformed text gives a discarded value, which the object test
    // below turns away.
    const json j = json::parse(*valor, nullptr, false);
    if (!j.is_object()) return omissao;
    EmailCfg c;
    // Pairs each key with a pointer to its field, so one loop reads all five texts. A new text
    // setting needs an entry here and in email_config_json.
    const std::pair<const char*, std::string EmailCfg::*> textos[] = {{"servidor", &EmailCfg::servidor},
                                                                      {"utilizador", &EmailCfg::utilizador},
                                                                      {"remetente", &EmailCfg::remetente},
                                                                      {"nome", &EmailCfg::nome},
                                                                      {"copia", &EmailCfg::copia}};
    for (const auto& [chave, membro] : textos) {
        auto it = j.find(chave);
        // An absent key keeps the default the field has in EmailCfg.
        if (it == j.end()) continue;
        if (!it->is_string()) return omissao;
        c.*membro = it->get<std::string>();
    }
    if (auto it = j.find("porta"); it != j.end()) {
        if (!it->is_number_integer()) return omissao;
        // Each sign is compared in its own type, since a very large unsigned value read as int64_t
        // could turn negative. Port 0 passes here; email_config_guardar refuses it.
        if (it->is_number_unsigned() ? it->get<uint64_t>() > 65535
                                     : (it->get<int64_t>() < 0 || it->get<int64_t>() > 65535))
            return omissao;
        c.porta = static_cast<uint16_t>(it->get<int64_t>());
    }
    if (auto it = j.find("seguranca"); it != j.end()) {
        if (!it->is_string()) return omissao;
        auto s = seguranca_de(it->get_ref<const std::string&>());
        if (!s) return omissao;
        c.seguranca = *s;
    }
    return c;
}

EmailCfg email_config_ler(Estado& e) {
    return email_config_de(config_ler(*e.pool, "email"));
}

std::string email_config_json(const EmailCfg& c) {
    // Written by hand so that the keys keep the settings' field order.
    std::string r = "{\"servidor\":" + json(c.servidor).dump() + ",\"porta\":" + std::to_string(c.porta) +
                    ",\"seguranca\":\"" + std::string(nome_seguranca(c.seguranca)) + "\"";
    // dump() adds the quotes and the escapes, so a name containing a double quote still reads back
    // through email_config_de.
    r += ",\"utilizador\":" + json(c.utilizador).dump();
    r += ",\"remetente\":" + json(c.remetente).dump();
    r += ",\"nome\":" + json(c.nome).dump();
    r += ",\"copia\":" + json(c.copia).dump() + "}";
    return r;
}

ContaEmail email_preparar(Estado& e) {
    const EmailCfg cfg = email_config_ler(e);
    // Tested before the password, the company name and the copy list are read, so an account not
    // set up gets this message and not an error from one of those.
    if (cfg.servidor.empty() || !email_valido(cfg.remetente)) throw erro_msg(kEmailNaoConfigurado);
    ContaEmail conta;
    conta.servidor = cfg.servidor;
    conta.utilizador = cfg.utilizador;
    conta.senha = ler_segredo(*e.pool, "email.senha").value_or("");
    conta.remetente = cfg.remetente;
    // The company is queried only when the settings give no name. NULLIF turns an empty trade name
    // into NULL so that COALESCE moves on to nome; without a row the name is "".
    conta.nome =
        cfg.nome.empty()
            ? e.pool
                  ->valor<std::string>(
                      "SELECT COALESCE(NULLIF(designacao_comercial, ''), nome) FROM empresa WHERE id = 1")
                  .value_or("")
            : cfg.nome;
    conta.porta = cfg.porta;
    conta.seguranca = cfg.seguranca;
    conta.copia = lista_emails(cfg.copia);
    return conta;
}

MensagemEmail mensagem_da_conta(const ContaEmail& conta, std::vector<std::string> para,
                                std::vector<std::string> copia, std::string assunto, std::string texto,
                                std::optional<std::string> html) {
    // The account is copied, so it can serve further messages, while the other arguments are
    // moved. The account's own copy list is not added here: the caller decides, and the test
    // message passes none.
    MensagemEmail m;
    m.servidor = conta.servidor;
    m.utilizador = conta.utilizador;
    m.senha = conta.senha;
    m.remetente = conta.remetente;
    m.nome = conta.nome;
    m.porta = conta.porta;
    m.seguranca = conta.seguranca;
    m.para = std::move(para);
    m.copia = std::move(copia);
    m.assunto = std::move(assunto);
    m.texto = std::move(texto);
    m.html = std::move(html);
    return m;
}

std::string email_enviar(const MensagemEmail& m) {
    // The task captures its own copy of the message, so it does not depend on the caller's
    // reference.
    auto futuro = execucao().em_bloqueio([m] { return smtp_enviar(m); });
    try {
        // Blocks the calling thread until the send ends; an exception from the task comes out here
        // and is converted below.
        return futuro.get();
    } catch (...) {
        throw erro_de_excecao(std::current_exception());
    }
}

}  // namespace vormali
