// "impressao.talao", "impressao.gaveta" and "impressao.teste": receipts, the cash drawer and the test
// receipt.
#include "services/impressao/imprimir.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/erro.hpp"
#include "core/ganchos.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/impressao/entrega.hpp"
#include "services/impressao/escpos.hpp"
#include "services/impressao/formatacao.hpp"
#include "services/impressao/metodos.hpp"
#include "services/impressao/talao.hpp"

namespace vormali {

namespace {

// Another area's method reply, read the way this station's window reads it (on a client station, from
// the server station); its error is passed on unchanged.
json chamar_metodo(Estado& e, std::string_view metodo, json params) {
    return ganchos(e).rotear_chamada(e, metodo, std::move(params));
}

json ler_documento(Estado& e, int64_t id) {
    return chamar_metodo(e, "documentos.obter", json{{"id", id}});
}

// ESC p with the pin's byte, 25 * 2 ms on and 250 * 2 ms off.
std::string pulso_gaveta(const ConfigEscpos& c) {
    // The drawer command goes out as raw bytes with no text conversion. It is built piecewise
    // because the pin byte may be zero: appended as a char, the zero is kept, while inside a plain
    // literal it would end the string and drop the timing bytes after it.
    std::string p = "\x1b\x70";
    p += c.pino == 5 ? '\x01' : '\x00';
    p += "\x19\xfa";
    return p;
}

// A fresh printer start for the settings' width and accents, then the pulse.
std::string trabalho_gaveta(const ConfigEscpos& c) {
    return iniciar_talao(c.colunas, c.acentos).bytes + pulso_gaveta(c);
}

// A pulse that a document asks for goes only to a caller who may move the cash, or for a document issued
// today at the caller's own station: a receipt reprinted elsewhere, later, opens nothing.
bool pulso_do_documento_permitido(Estado& e, const json& doc) {
    // The permission is tried first and settles the matter alone. A call without a session is no
    // error here; it falls through to the test on the document itself.
    if (auto s = sessao_opcional(e); s && tem_permissao(s->permissoes, "caixa.movimentos")) return true;
    // The static null lets `d` stay a reference when the reply has no "documento". Its date then
    // reads as "", which does not match today, so the pulse is refused.
    static const json vazio;
    const json& d = doc.is_object() && doc.contains("documento") ? doc["documento"] : vazio;
    // Both conditions must hold. The date is compared as whole text, so a "data_emissao" that also
    // carried a time would not count as today.
    return texto_json(d, "data_emissao") == hoje_iso() && inteiro_json(d, "posto_id") == posto_atual(e).id;
}

// "DD/MM/YYYY HH:MM" of agora_iso.
std::string data_hora_teste() {
    const std::string agora = agora_iso();
    // The text is split at the "T", and the five characters after it are the "HH:MM" part, which
    // leaves the seconds out. Without a "T" the whole text goes to data_pt.
    const size_t t = agora.find('T');
    if (t == std::string::npos) return data_pt(agora);
    return data_pt(agora.substr(0, t)) + " " + agora.substr(t + 1, 5);
}

}  // namespace

bool regra_gaveta(std::string_view regra, UsoGaveta uso, bool pago_numerario) {
    // Under "numerario" the test receipt opens the drawer even though impressao_teste passes false
    // for the cash payment, while the other two uses depend on `pago_numerario`.
    if (regra == "numerario") return uso == UsoGaveta::Teste || pago_numerario;
    if (regra == "sempre") return true;
    if (regra == "nunca") return false;
    return uso != UsoGaveta::Talao;
}

bool pago_em_numerario(const json& doc) {
    const auto pagamentos = lista_json(doc, "pagamentos");
    // The mode is compared untrimmed, unlike a reading through texto_json, so " NU" does not count
    // as cash. A document without payments gives false.
    return std::any_of(pagamentos.begin(), pagamentos.end(), [](const json& p) {
        return p.is_object() && p.contains("modo_codigo") && p["modo_codigo"].is_string() &&
               p["modo_codigo"].get_ref<const std::string&>() == "NU";
    });
}

std::string rotulo_via(unsigned via, bool segunda_via) {
    static constexpr std::array<std::string_view, 4> kRotulos = {"Original", "Duplicado", "Triplicado",
                                                                 "Quadruplicado"};
    // The clamp keeps the index within 0 to 3: copy 0 is labelled "Original" and copy 9
    // "Quadruplicado".
    const std::string rotulo(kRotulos[std::clamp(via, 1u, 4u) - 1]);
    // talao_escpos recognises a second copy by the leading "2." of this text, so the two must
    // change together.
    return segunda_via ? "2.ª via (" + rotulo + ")" : rotulo;
}

json impressao_talao(Estado& e, const TalaoIn& in) {
    exigir_posto_local();
    // The settings are checked before the document is read, so a station with printing off fails
    // without making the routed call.
    const ConfigEscpos config = exigir_escpos_activa(e);
    const json doc = ler_documento(e, in.id);
    const unsigned vias = std::clamp(in.vias.value_or(1), 1u, 4u);

    // A value in the request replaces the station's rule altogether: true asks for the pulse even
    // under "nunca". The next step can still refuse it, since the permission test applies to both
    // sources.
    bool gaveta =
        in.gaveta ? *in.gaveta : regra_gaveta(config.gaveta, UsoGaveta::Talao, pago_em_numerario(doc));
    gaveta = gaveta && pulso_do_documento_permitido(e, doc);

    // The copies and the pulse are joined into one string and delivered once, so the drawer
    // command follows the last copy's cut.
    std::string trabalho;
    for (unsigned via = 1; via <= vias; ++via)
        trabalho += talao_escpos(config, doc, rotulo_via(via, in.segunda_via.valor)).bytes;
    if (gaveta) trabalho += trabalho_gaveta(config);
    enviar_para_impressora(config, trabalho);
    return json{{"vias", vias}, {"gaveta", gaveta}};
}

json impressao_gaveta(Estado& e, const GavetaIn& in) {
    exigir_posto_local();
    if (!in.documento_id) {
        // Opening by hand has no document to justify it, so the permission is demanded outright
        // and printing that is switched off is an error, not a quiet false.
        exigir_permissao(e, "caixa.movimentos");
        const ConfigEscpos config = exigir_escpos_activa(e);
        enviar_para_impressora(config, trabalho_gaveta(config));
        return json{{"gaveta", true}};
    }
    // Called only to demand a session; its result is not needed.
    sessao_atual(e);
    // The settings are read without demanding that printing be on, so a station with no working
    // printer or drawer answers false instead of failing. These checks also spare the document
    // read.
    const ConfigEscpos config = ler_config_escpos(e);
    if (!config.ativo || config.destino.empty() || config.gaveta == "nunca") return json{{"gaveta", false}};
    const json doc = ler_documento(e, *in.documento_id);
    if (!regra_gaveta(config.gaveta, UsoGaveta::GavetaComDocumento, pago_em_numerario(doc)) ||
        !pulso_do_documento_permitido(e, doc))
        return json{{"gaveta", false}};
    enviar_para_impressora(config, trabalho_gaveta(config));
    return json{{"gaveta", true}};
}

json impressao_teste(Estado& e) {
    exigir_posto_local();
    exigir_permissao(e, "pos.config_posto");
    const ConfigEscpos c = exigir_escpos_activa(e);
    // The company record comes through the routed call, with JSON null as its parameters.
    const json empresa = chamar_metodo(e, "empresa.obter", nullptr);
    const Posto posto = posto_atual(e);

    Talao t = iniciar_talao(c.colunas, c.acentos);
    t.bytes += kEscCentro;
    t.bytes += kEscNegrito;
    escrever_texto_quebrado(t, texto_json(empresa, "nome"));
    t.bytes += kEscNormal;
    escrever_texto_quebrado(t, "TESTE DE IMPRESSÃO");
    t.bytes += kEscEsquerda;
    separador(t);
    escrever_texto_quebrado(t, "Posto: " + posto.descricao + " (#" + std::to_string(posto.id) + ")");
    escrever_texto_quebrado(t, "Ligação: " + c.ligacao + " → " + c.destino);
    escrever_texto_quebrado(t, "Colunas: " + std::to_string(c.colunas));
    escrever_texto_quebrado(t, "Data: " + data_hora_teste());
    escrever_texto_quebrado(t, "Acentuação: ação, português, José, Nº 1 — çÇãõáé");
    separador(t);
    linha_duas_colunas(t, "Exemplo de valor", dinheiro_texto(1234567));
    linha_duas_colunas(t, "Quantidade", quantidade_texto(2.5));
    t.bytes += kEscNegrito;
    t.bytes += kGsTamanhoDuplo;
    // Double-size characters take two columns each, so the row is laid out on half the width. The
    // width is then restored from the settings, because doubling it back would lose a column on
    // odd widths: 33 / 2 is 16, and 16 * 2 is 32.
    t.colunas /= 2;
    linha_duas_colunas(t, "TOTAL", dinheiro_texto(1234567));
    t.colunas = c.colunas;
    t.bytes += kGsTamanhoNormal;
    t.bytes += kEscNormal;
    separador(t);
    t.bytes += kEscCentro;
    escrever_texto_quebrado(t, "Se este talão saiu direito, a impressora está pronta.");
    terminar_talao(t, c.cortar);
    // The bare pulse is enough here because this job has already started the printer. It is added
    // after terminar_talao so that it follows the end of the receipt.
    if (regra_gaveta(c.gaveta, UsoGaveta::Teste, false)) t.bytes += pulso_gaveta(c);
    enviar_para_impressora(c, t.bytes);
    return json{{"ok", true}};
}

}  // namespace vormali
