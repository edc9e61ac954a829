// The bodies of the mail settings, documents by e-mail, the share message and the link opener.
#include "services/partilha/metodos.hpp"

#include <cstdint>
#include <iostream>
#include <system_error>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/escrita.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/processo.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/documentos/leitura.hpp"
#include "services/impressao/formatacao.hpp"
#include "services/partilha/documento.hpp"
#include "services/partilha/email.hpp"

namespace vormali {

namespace entrada_detalhe {

// Takes either the name or the index 0 to 2. The index is cast straight to the enum, so reordering
// Seguranca would change what a number sent by a caller selects. valor_invalido and tipo_invalido
// are relied on not to return.
Seguranca Leitor<Seguranca>::ler(const json& v) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        if (s == "SSL") return Seguranca::SSL;
        if (s == "STARTTLS") return Seguranca::STARTTLS;
        if (s == "NENHUMA") return Seguranca::NENHUMA;
        throw Erro::json("unknown variant `" + s + "`, expected one of `SSL`, `STARTTLS`, `NENHUMA`");
    }
    if (v.is_number_integer()) {
        // The sign is settled before reading as uint64_t, where -1 would wrap to a huge number.
        const bool negativo = !v.is_number_unsigned() && v.get<int64_t>() < 0;
        if (!negativo && v.get<uint64_t>() <= 2) return static_cast<Seguranca>(v.get<uint64_t>());
        valor_invalido(v, "variant index 0 <= i < 3");
    }
    tipo_invalido(v, "enum Seguranca");
}

uint16_t Leitor<uint16_t>::ler(const json& v) {
    // A wrong kind and a wrong size are reported apart: 465.0 is a type error, 70000 a value
    // error. Port 0 is accepted here and refused with its own message when the settings are saved.
    if (!v.is_number_integer()) tipo_invalido(v, "u16");
    const bool negativo = !v.is_number_unsigned() && v.get<int64_t>() < 0;
    if (negativo || v.get<uint64_t>() > 65535) valor_invalido(v, "u16");
    return static_cast<uint16_t>(v.get<uint64_t>());
}

}  // namespace entrada_detalhe

namespace {

constexpr const char* kExemploServidor = "Indique o servidor de email (SMTP), ex.: smtp.gmail.com.";
constexpr const char* kTelefoneInvalido =
    "Telefone inválido para o WhatsApp: indique o número com 9 algarismos (ou com o indicativo do país).";

bool tem_espaco(std::string_view s) {
    size_t i = 0;
    // proximo_caracter moves i past a whole character, so a blank encoded in several bytes is
    // tested as one character.
    while (i < s.size())
        if (espaco_unicode(proximo_caracter(s, i))) return true;
    return false;
}

std::string juntar(const std::vector<std::string>& v, std::string_view sep) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i)
        r += (i ? std::string(sep) : "") + v[i];
    return r;
}

}  // namespace

json email_config(Estado& e) {
    exigir_permissao(e, "sistema.configuracoes");
    const EmailCfg c = email_config_ler(e);
    bool tem_senha = false;
    // The password itself is not returned, only whether a non-empty one is stored.
    try {
        tem_senha = !ler_segredo(*e.pool, "email.senha").value_or("").empty();
    } catch (const Erro&) {
        // An unreadable password counts as none here; sending reports it.
    }
    return {{"servidor", c.servidor},
            {"porta", c.porta},
            {"seguranca", std::string(nome_seguranca(c.seguranca))},
            {"utilizador", c.utilizador},
            {"remetente", c.remetente},
            {"nome", c.nome},
            {"copia", c.copia},
            {"tem_senha", tem_senha}};
}

json email_config_guardar(Estado& e, const ConfigIn& in) {
    exigir_permissao(e, "sistema.configuracoes");
    // The trimmed values are the ones checked and stored. All checks come before the transaction,
    // so a refused form writes nothing.
    EmailCfg c;
    c.servidor = aparar(in.servidor);
    c.porta = in.porta;
    c.seguranca = in.seguranca;
    c.utilizador = aparar(in.utilizador);
    c.remetente = aparar(in.remetente);
    c.nome = aparar(in.nome);
    c.copia = aparar(in.copia);
    // Trimming removes only the outer blanks, so one inside the server name has to be looked for
    // separately.
    if (c.servidor.empty() || tem_espaco(c.servidor)) throw erro_msg(kExemploServidor);
    if (c.porta == 0)
        throw erro_msg("Indique a porta do servidor de email (465 para SSL/TLS, 587 para STARTTLS).");
    if (!email_valido(c.remetente)) throw erro_msg("Indique o email do remetente.");
    // Called only for its check: an invalid copy address raises an error, and the text is stored
    // as typed rather than as a list.
    lista_emails(c.copia);
    // The login (and its password) never crosses a plain connection to another computer.
    if (c.seguranca == Seguranca::NENHUMA && !c.utilizador.empty() && !servidor_local(c.servidor))
        throw erro_msg(kSenhaSemSeguranca);

    // Settings and password together: a password that cannot be stored leaves the old settings in place.
    auto tx = iniciar_transacao(*e.pool);
    config_guardar(tx.conexao(), "email", email_config_json(c));
    // An absent or empty password keeps the stored one, so the form can be saved again without
    // retyping it. This method therefore cannot clear a password.
    if (in.senha && !in.senha->empty()) guardar_segredo_tx(tx.conexao(), "email.senha", *in.senha);
    tx.confirmar();
    // Reads through the pool and not through the transaction's connection, so it has to come after
    // the commit to return the new settings.
    return email_config(e);
}

json email_testar(Estado& e, const TesteIn& in) {
    exigir_permissao(e, "sistema.configuracoes");
    // Uses the stored settings, so changes in the form must be saved before they can be tested.
    const ContaEmail conta = email_preparar(e);
    std::vector<std::string> para = lista_emails(in.para);
    const std::string texto = "O envio de documentos por email de " + conta.nome + " está a funcionar.";
    // The copy list is passed empty, so the test reaches only the addresses given. The call waits
    // for the server and returns its reply.
    const std::string resposta = email_enviar(
        mensagem_da_conta(conta, std::move(para), {}, "Teste de email do Vormali", texto, std::nullopt));
    return {{"resposta", resposta}};
}

json documentos_enviar_email(Estado& e, const EnviarIn& in) {
    const Sessao s = sessao_atual(e);
    std::vector<std::string> para = lista_emails(in.para);
    if (para.empty()) throw erro_msg("Indique o email do cliente.");
    const json doc = documentos_obter(e, IdIn{in.id});
    const json d = doc.value("documento", json::object());
    // State "A" marks an annulled document, which is refused before the account is prepared.
    if (texto_json(d, "estado") == "A") throw erro_msg("O documento está anulado.");
    // Prepared during the call itself, so a missing setting or a bad copy address is reported
    // before any send is scheduled.
    const ContaEmail conta = email_preparar(e);
    const std::string numero = texto_json(d, "numero_doc");
    const std::string assunto =
        texto_json(d, "tipo_desc") + " " + numero + " — " + nome_empresa_documento(doc);
    // Both bodies are built now from the document just read; the deferred step below carries the
    // finished message and does not read the document again.
    MensagemEmail mensagem = mensagem_da_conta(conta, para, conta.copia, assunto, texto_documento(doc, false),
                                               html_documento(doc));
    // Sent once the call's transaction is over (the call writes nothing in it), its record after it.
    apos_confirmar([&e, id = s.id, para, numero, mensagem = std::move(mensagem)](json& r) {
        // If the send throws, the steps below are skipped, so no audit record claims a message
        // that was not sent.
        const std::string resposta = email_enviar(mensagem);
        // The message has gone out: from here on nothing may report it as failed.
        try {
            // Takes a connection of its own, because the call's transaction has ended by now.
            auto c = e.pool->obter();
            registar_auditoria_simples(*c, id, "EMAIL", numero + " enviado para " + juntar(para, ", "));
        } catch (const Erro& erro) {
            std::cerr << "Registo de auditoria do email de " << numero << " falhou: " << erro_texto(erro)
                      << "\n";
        }
        // Replaces the null returned below, which only holds the place until the message has gone
        // out.
        r = {{"para", para}, {"resposta", resposta}};
    });
    return nullptr;
}

json documentos_mensagem(Estado& e, const MensagemIn& in) {
    sessao_atual(e);
    const json doc = documentos_obter(e, IdIn{in.id});
    // The customer's id; anything but a positive integer counts as 0.
    const json v = doc.value("documento", json::object()).value("entidade_id", json());
    int64_t entidade = 0;
    // Non-negative integers parsed from JSON are held as unsigned, so that case comes first. A
    // value above INT64_MAX becomes 0 instead of wrapping to a negative id.
    if (v.is_number_unsigned())
        entidade = v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)
                       ? static_cast<int64_t>(v.get<uint64_t>())
                       : 0;
    else if (v.is_number_integer() && v.get<int64_t>() > 0)
        entidade = v.get<int64_t>();

    std::optional<std::string> telefone, email;
    // Customer 1 has no contact looked up, in line with texto_documento, which gives it no
    // customer line.
    if (entidade != 1) {
        auto c = e.pool->obter();
        auto st = c->preparar("SELECT telefone, email FROM entidades WHERE id = ?");
        st.ligar(1, entidade);
        if (st.passo()) {
            telefone = st.texto_opcional(0);
            email = st.texto_opcional(1);
        }
    }

    std::optional<std::string> numero;
    // A number typed by the user wins over the stored one, and if unusable it is an error. An
    // unusable stored number just leaves the link without a recipient, and a blank typed one
    // counts as not given.
    if (in.telefone && !aparar(*in.telefone).empty()) {
        numero = telefone_whatsapp(*in.telefone);
        if (!numero) throw erro_msg(kTelefoneInvalido);
    } else if (telefone) {
        numero = telefone_whatsapp(*telefone);
    }
    const std::string texto = texto_documento(doc, true);
    // Without a number the link goes straight from the slash to "?text=", and the user picks the
    // chat in WhatsApp.
    const std::string url =
        std::string(kPrefixoConversa) + numero.value_or("") + "?text=" + codificar_url(texto);
    // "telefone" is the customer's stored text, even when another number was typed; "numero" is
    // the normalized form used in the link, or null.
    return {{"texto", texto},
            {"url", url},
            {"telefone", telefone.value_or("")},
            {"numero", numero ? json(*numero) : json(nullptr)},
            {"email", email.value_or("")}};
}

json partilha_abrir(Estado& e, const AbrirLigacaoIn& in) {
    sessao_atual(e);
    // Only this station's own window or console opens a browser here; another station, a browser from
    // outside or the API cannot.
    if (contexto_pedido()) throw Erro::sem_permissao();
    const std::string_view url = in.url;
    // substr stops at the end of a short address, which then simply fails to match. The prefix
    // includes the slash after the host, so a longer host name with the same beginning does not
    // match either.
    bool permitido = url.substr(0, kPrefixoConversa.size()) == kPrefixoConversa;
    // Checks whole characters and stops at the first blank, double quote or control character,
    // including the range 0x7f to 0x9f.
    for (size_t i = 0; permitido && i < url.size();) {
        const char32_t c = proximo_caracter(url, i);
        if (espaco_unicode(c) || c == U'"' || c <= 0x1f || (c >= 0x7f && c <= 0x9f)) permitido = false;
    }
    if (!permitido) throw erro_msg("Endereço não permitido.");
    try {
        // The address is passed as a separate argument of the program, not as part of a command
        // line.
        ProcessoFilho abridor({"xdg-open", in.url});
        abridor.fechar_entrada();
        // Dropped without waiting: the browser opens on its own; the child is reaped off the call's path.
    } catch (const std::system_error& erro) {
        // Covers only a failure to start the program, for example when xdg-open is not installed.
        throw erro_msg("Não foi possível abrir o navegador: " + texto_erro_sistema(erro.code()));
    }
    // Null means the opener was started; nothing waits to learn whether the page opened.
    return nullptr;
}

}  // namespace vormali
