// The printing methods that put the receipt printer to work: "impressao.talao" (one to four copies of a
// document receipt in one job, and the cash drawer by the station's rule), "impressao.gaveta" (the drawer,
// by hand or after a sale) and "impressao.teste" (the test receipt of the settings screen).
//
// The drawer hangs off the printer: it opens when the printer receives ESC p (1B 70 m 19 FA, m = 01 for pin
// 5, else 00), so a pulse is a tiny job of its own or travels at the end of a receipt's job, after its cut.
//
// The document and the company record are read through the routed method call, as this station's window
// would read them (on a client station, from the server station); their errors are passed on unchanged. A
// pulse that a document asks for (by the station's rule or by the request) is sent only to a caller who may
// move the cash ("caixa.movimentos") or for a document issued today at the caller's own station; otherwise
// the receipt still prints and the reply says the drawer stayed shut.
//
// Thread-safe: no shared state. Blocking: the delivery runs inside the call (entrega.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct TalaoIn {
    int64_t id = 0;
    std::optional<uint32_t> vias;        // absent or 0: 1; above 4: 4
    ComPadrao<bool, false> segunda_via;  // print as a second copy
    std::optional<bool> gaveta;          // absent: the station's rule
    static constexpr std::string_view nome_registo = "TalaoIn";
    static constexpr bool campos_finais_omissiveis = true;  // [16] or [16, 2]: the rest by default
    static constexpr auto campos() {
        return std::tuple{campo("id", &TalaoIn::id), campo("vias", &TalaoIn::vias),
                          campo("segunda_via", &TalaoIn::segunda_via), campo("gaveta", &TalaoIn::gaveta)};
    }
};

struct GavetaIn {
    std::optional<int64_t> documento_id;  // absent: opened by hand
    static constexpr std::string_view nome_registo = "GavetaIn";
    static constexpr bool campos_finais_omissiveis = true;  // []: the drawer opened by hand
    static constexpr auto campos() { return std::tuple{campo("documento_id", &GavetaIn::documento_id)}; }
};

// Which method applies the station's drawer rule.
enum class UsoGaveta { Talao, GavetaComDocumento, Teste };

// The station's drawer rule (`gaveta` of the printer settings) as `uso` applies it: "numerario" opens when
// the document has a payment whose `modo_codigo` is exactly "NU" (`pago_numerario`), "sempre" opens,
// "nunca" keeps shut, any other text keeps shut for a receipt and opens for the other two. Pure.
bool regra_gaveta(std::string_view regra, UsoGaveta uso, bool pago_numerario);

// Whether the document reply ("documentos.obter") has a payment of mode exactly "NU". Pure.
bool pago_em_numerario(const json& doc);

// The label of copy `via` (1..4): "Original", "Duplicado", "Triplicado", "Quadruplicado"; with
// `segunda_via`, "2.ª via (" + that label + ")". Pure.
std::string rotulo_via(unsigned via, bool segunda_via);

// "impressao.talao". Replies {"vias": copies printed, "gaveta": whether the pulse was sent}. Throws Erro:
// the remote-caller refusal, the printing-off and no-destination texts, the errors of "documentos.obter",
// the delivery's texts.
json impressao_talao(Estado& e, const TalaoIn& in);

// "impressao.gaveta". Needs a session; by hand, "caixa.movimentos" and printing on. With a document: printing
// off or the rule "nunca" reply {"gaveta": false}; otherwise the document is read and the rule applied.
// Replies {"gaveta": whether the pulse was sent}.
json impressao_gaveta(Estado& e, const GavetaIn& in);

// "impressao.teste": needs "pos.config_posto"; prints the test receipt (and tries the drawer unless the rule
// is "nunca"). Replies {"ok": true}.
json impressao_teste(Estado& e);

}  // namespace vormali
