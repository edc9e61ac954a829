// The printer settings, the receipt buffer's text operations and the encoding of text into printer bytes.
//
// The code-page-850 bytes of the accented letters come from ICU's converter "ibm-850", asked once for each of
// the 50 characters that receipts print with accents; the fold to ASCII is our own table.
#include "services/impressao/escpos.hpp"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"

namespace vormali {

namespace {

// The characters printed through code page 850 when accents are on; every other one is folded.
constexpr std::string_view kAcentuados = "ª°·ºÀÁÂÃÄÇÈÉÊÌÍÎÑÒÓÔÕÖÙÚÛÜàáâãäçèéêëìíîïñòóôõöùúûü";

// Code-page-850 byte of each character U+0000..U+00FF that is printed with accents; 0 for the others.
using TabelaCp850 = std::array<uint8_t, 256>;

TabelaCp850 construir_tabela_cp850() {
    // Starts as all zeros, and a zero entry is what sends codificar_cp850 to the ASCII fold.
    TabelaCp850 tabela{};
    UErrorCode estado = U_ZERO_ERROR;
    UConverter* conversor = ucnv_open("ibm-850", &estado);
    if (U_FAILURE(estado)) throw std::runtime_error(std::string("ICU ibm-850: ") + u_errorName(estado));
    for (size_t i = 0; i < kAcentuados.size();) {
        // The call moves `i` past the character it read; the loop has no other increment.
        const char32_t c = proximo_caracter(kAcentuados, i);
        // Nothing is lost in the cast, as every character of kAcentuados lies below U+0100. The
        // same limit keeps `tabela[c]` within its 256 entries, so a character added to the list
        // must respect it.
        const UChar u = static_cast<UChar>(c);
        char byte[4];
        // ICU functions do nothing when they are handed a status that already holds a failure, so
        // each conversion starts from a clean one.
        estado = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(conversor, byte, sizeof byte, &u, 1, &estado);
        if (U_FAILURE(estado) || n != 1) {
            // The converter is a plain C handle without a destructor, so it has to be closed by
            // hand before the throw.
            ucnv_close(conversor);
            throw std::runtime_error("ICU ibm-850: sem conversão de um carácter");
        }
        tabela[c] = static_cast<uint8_t>(byte[0]);
    }
    ucnv_close(conversor);
    return tabela;
}

const TabelaCp850& tabela_cp850() {
    // The language runs this initialisation once even when several threads arrive together. If it
    // throws, the next call tries again.
    static const TabelaCp850 tabela = construir_tabela_cp850();
    return tabela;
}

// Each character at its own index. The table gives sem_acentos lasting storage for its
// one-character views; a view of its parameter would dangle after the return.
constexpr std::array<char, 128> kAscii = [] {
    std::array<char, 128> a{};
    for (int i = 0; i < 128; ++i)
        a[static_cast<size_t>(i)] = static_cast<char>(i);
    return a;
}();

// Any missing or invalid part gives nullopt, so the receipt goes without a logo instead of
// failing.
std::optional<LogoEscpos> ler_logo(const json& o) {
    auto it = o.find("logo");
    if (it == o.end() || !it->is_object()) return std::nullopt;
    const json& l = *it;
    auto bl = l.find("bytes_linha");
    auto alt = l.find("altura");
    auto dados = l.find("dados");
    if (bl == l.end() || alt == l.end() || dados == l.end() || !dados->is_string()) return std::nullopt;
    auto bytes_linha = natural_json(*bl);
    auto altura = natural_json(*alt);
    // Both limits are checked before the sizes are multiplied below. The product is then at most
    // 128 * 1200 = 153600 and cannot overflow.
    if (!bytes_linha || *bytes_linha < 1 || *bytes_linha > 128) return std::nullopt;
    if (!altura || *altura < 1 || *altura > 1200) return std::nullopt;
    auto raster = base64_decodificar_estrito(dados->get_ref<const std::string&>());
    // The data must fill the raster exactly: 48 bytes per row and 100 rows need 4800 decoded
    // bytes, neither more nor fewer.
    if (!raster || raster->size() != *bytes_linha * *altura) return std::nullopt;
    return LogoEscpos{static_cast<unsigned>(*bytes_linha), static_cast<unsigned>(*altura),
                      std::string(como_texto(*raster))};
}

// Encoding turns any LF inside the text into a blank, so the one added here is the only one and
// each call yields exactly one line.
void acrescentar_linha_codificada(Talao& t, std::string_view texto) {
    codificar_cp850(t.bytes, texto, t.acentos);
    t.bytes += '\n';
}

}  // namespace

// --- Encoding ----------------------------------------------------------------------------------------------

std::string_view sem_acentos(char32_t c) {
    if (c < 128) return std::string_view(&kAscii[c], 1);
    switch (c) {
        // The no-break, thin and narrow no-break spaces.
        case 0x00a0:
        case 0x2009:
        case 0x202f:
            return " ";
        case U'À':
        case U'Á':
        case U'Â':
        case U'Ã':
        case U'Ä':
            return "A";
        case U'à':
        case U'á':
        case U'â':
        case U'ã':
        case U'ä':
        case U'ª':
            return "a";
        case U'Ç':
            return "C";
        case U'ç':
            return "c";
        case U'È':
        case U'É':
        case U'Ê':
        case U'Ë':
            return "E";
        case U'è':
        case U'é':
        case U'ê':
        case U'ë':
            return "e";
        case U'Ì':
        case U'Í':
        case U'Î':
        case U'Ï':
            return "I";
        case U'ì':
        case U'í':
        case U'î':
        case U'ï':
            return "i";
        case U'Ñ':
            return "N";
        case U'ñ':
            return "n";
        case U'Ò':
        case U'Ó':
        case U'Ô':
        case U'Õ':
        case U'Ö':
            return "O";
        case U'ò':
        case U'ó':
        case U'ô':
        case U'õ':
        case U'ö':
        case U'°':
        case U'º':
            return "o";
        case U'Ù':
        case U'Ú':
        case U'Û':
        case U'Ü':
            return "U";
        case U'ù':
        case U'ú':
        case U'û':
        case U'ü':
            return "u";
        // This sign, the quotation marks, the dashes, the ellipsis and the euro sign are absent
        // from kAcentuados, so they are folded here even when accents are on.
        case U'×':
            return "x";
        case U'«':
        case U'»':
        case U'\u201c':
        case U'\u201d':
            return "\"";
        case U'\u2018':
        case U'\u2019':
            return "'";
        // The middle dot is in kAcentuados, so codificar_cp850 only gets here with it when accents
        // are off.
        case U'·':
        case U'\u2013':
        case U'\u2014':
        case U'\u2212':
            return "-";
        // A fold may be longer than one character, so the encoded length must not be taken for the
        // character count.
        case U'\u2026':
            return "...";
        case U'\u20ac':
            return "EUR";
        default:
            return "?";
    }
}

// Alternates between copying a run of ASCII in one go and treating a single character that needs a
// decision. "Pão" goes as the run "P", then "ã" as its table byte (or "a" without accents), then
// the run "o".
void codificar_cp850(std::string& destino, std::string_view texto, bool acentos) {
    const TabelaCp850& tabela = tabela_cp850();
    for (size_t i = 0; i < texto.size();) {
        // A run of plain ASCII goes over as it is.
        size_t fim = i;
        while (fim < texto.size()) {
            const auto b = static_cast<unsigned char>(texto[fim]);
            if (b >= 0x80 || b == '\t' || b == '\n' || b == '\r') break;
            ++fim;
        }
        destino.append(texto.data() + i, fim - i);
        i = fim;
        // The run may have reached the end of the text, leaving no character to decode.
        if (i == texto.size()) break;
        const char32_t c = proximo_caracter(texto, i);
        if (c == '\t' || c == '\n' || c == '\r') {
            destino += ' ';
        } else if (c < 128) {
            destino += static_cast<char>(c);
        } else if (acentos && c < 256 && tabela[c] != 0) {
            destino += static_cast<char>(tabela[c]);
        } else {
            destino += sem_acentos(c);
        }
    }
}

std::string codificar_cp850(std::string_view texto, bool acentos) {
    std::string r;
    // For well-formed text no fold is longer than the UTF-8 it replaces ("€" takes three bytes and
    // gives "EUR"), so this is enough room.
    r.reserve(texto.size() + 8);
    codificar_cp850(r, texto, acentos);
    return r;
}

// --- Settings ----------------------------------------------------------------------------------------------

std::optional<uint64_t> natural_json(const json& v) {
    if (v.is_number_unsigned()) return v.get<uint64_t>();
    // A non-negative number may also be stored as signed, for instance when the value was built in
    // code from an int, so the sign decides and not the stored type.
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
    return std::nullopt;
}

OpcaoPosto::OpcaoPosto(const json& opcoes, std::string_view membro) {
    if (!opcoes.is_object()) return;
    auto it = opcoes.find(membro);
    if (it != opcoes.end() && it->is_object()) o_ = &*it;
}

// A key holding JSON null gives a pointer to that null value, not nullptr, so callers still have
// to test the type.
const json* OpcaoPosto::ler(std::string_view chave) const {
    if (!o_) return nullptr;
    auto it = o_->find(chave);
    return it == o_->end() ? nullptr : &*it;
}

ConfigEscpos config_escpos_de(const json& opcoes) {
    ConfigEscpos c;
    const OpcaoPosto escpos(opcoes, "escpos");
    // Past this point the object exists, which the dereference for the logo at the end relies on.
    if (!escpos.objeto()) return c;
    const auto ler = [&](std::string_view chave) { return escpos.ler(chave); };
    if (auto v = ler("ativo"); v && v->is_boolean()) c.ativo = v->get<bool>();
    if (auto v = ler("ligacao"); v && v->is_string()) c.ligacao = v->get<std::string>();
    if (auto v = ler("destino"); v && v->is_string()) c.destino = aparar(v->get_ref<const std::string&>());
    if (auto v = ler("colunas")) {
        // Clamped at 64 bits before narrowing: 10 gives 24 and 80 gives 64. Narrowing first would
        // wrap 4294967296 to 0 and make it 24 instead of 64.
        if (auto n = natural_json(*v)) c.colunas = static_cast<unsigned>(std::clamp<uint64_t>(*n, 24, 64));
    }
    if (auto v = ler("cortar"); v && v->is_boolean()) c.cortar = v->get<bool>();
    if (auto v = ler("acentos"); v && v->is_boolean()) c.acentos = v->get<bool>();
    if (auto v = ler("gaveta"); v && v->is_string()) c.gaveta = v->get<std::string>();
    // An empty optional compares unequal to 5, so a wrong type or any other number leaves pin 2.
    if (auto v = ler("pino"); v && natural_json(*v) == 5u) c.pino = 5;
    // The raster is decoded only when the logo is switched on; otherwise `logo` stays empty even
    // if data is stored.
    if (auto v = ler("logo_ativo"); v && v->is_boolean() && v->get<bool>())
        c.logo = ler_logo(*escpos.objeto());
    return c;
}

ConfigEscpos ler_config_escpos(Estado& e) {
    ConfigEscpos c = config_escpos_de(posto_atual(e).opcoes);
    // Comes from the program's state and not from the station's options. Left empty, it would make
    // enviar_ficheiro skip its folder check.
    c.pasta_dados = e.pasta_dados;
    return c;
}

ConfigEscpos exigir_escpos_activa(Estado& e) {
    ConfigEscpos c = ler_config_escpos(e);
    if (!c.ativo)
        throw erro_msg(
            "A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configurações → "
            "Impressora térmica.");
    // config_escpos_de trims the destination, so one made of blanks alone is refused here too.
    if (c.destino.empty()) throw erro_msg("Indique o destino da impressora térmica nas opções do posto.");
    return c;
}

// --- The buffer --------------------------------------------------------------------------------------------

Talao iniciar_talao(unsigned colunas, bool acentos) {
    Talao t;
    t.colunas = colunas;
    t.acentos = acentos;
    t.bytes.reserve(2048);
    // Has to come first: ESC @ resets the printer's modes and would undo the font and code page
    // chosen after it.
    t.bytes += kEscInicializar;
    t.bytes += "\x1b\x4d";
    // Appended as a single char because the value may be zero, which would end a string literal
    // early and drop the byte.
    t.bytes += colunas >= 48 ? '\x01' : '\x00';
    if (acentos) t.bytes += "\x1b\x74\x02";
    return t;
}

void escrever_linha(Talao& t, std::string_view texto) {
    acrescentar_linha_codificada(t, primeiros_caracteres(texto, t.colunas));
}

void escrever_texto_quebrado(Talao& t, std::string_view texto) {
    // The trimmed copy owns the characters that `s`, `palavra` and `resto` only view, so it must
    // live to the end of the function.
    const std::string aparado = aparar(texto);
    if (aparado.empty()) {
        t.bytes += '\n';
        return;
    }
    const std::string_view s = aparado;
    // At least 1, because with a width of 0 the cutting loop below would take empty pieces and
    // never end.
    const size_t largura = std::max(t.colunas, 1u);
    std::string linha;  // the current line
    size_t l = 0;       // its characters
    const auto terminar = [&] {
        acrescentar_linha_codificada(t, linha);
        linha.clear();
        l = 0;
    };
    size_t i = 0;
    while (i < s.size()) {
        // The next word: from here to the next white space.
        const size_t inicio = i;
        size_t fim = i;
        size_t w = 0;
        while (i < s.size()) {
            // Reads ahead on a copy, so that `i` stays in front of the white space that ends the
            // word.
            size_t j = i;
            if (espaco_unicode(proximo_caracter(s, j))) break;
            i = j;
            fim = i;
            ++w;
        }
        const std::string_view palavra = s.substr(inicio, fim - inicio);
        // Skip the run of white space after it.
        while (i < s.size()) {
            size_t j = i;
            if (!espaco_unicode(proximo_caracter(s, j))) break;
            i = j;
        }
        if (w > largura) {
            // The pending line goes out first to keep the order of the text. A word of 50
            // characters at width 24 then becomes lines of 24, 24 and 2, and the next word starts
            // a new line instead of joining the last piece.
            if (l > 0) terminar();
            std::string_view resto = palavra;
            while (!resto.empty()) {
                const std::string_view pedaco = primeiros_caracteres(resto, largura);
                acrescentar_linha_codificada(t, pedaco);
                resto.remove_prefix(pedaco.size());
            }
        } else if (l > 0 && l + 1 + w <= largura) {
            // The 1 is the blank between words. At width 24 with 10 characters pending, a word of
            // 13 still fits (10 + 1 + 13 = 24), while one of 14 starts the next line.
            linha += ' ';
            linha += palavra;
            l += 1 + w;
        } else {
            if (l > 0) terminar();
            linha.assign(palavra);
            l = w;
        }
    }
    // Nothing is pending here when the text ended in a word that was cut into pieces.
    if (l > 0) terminar();
}

void linha_duas_colunas(Talao& t, std::string_view esquerda, std::string_view direita) {
    const size_t largura = t.colunas;
    // The right text is measured first, and the left one gets what remains. At width 42,
    // "1.234,50" takes 8 and leaves up to 33 for the left; "Total" takes 5 of them, so 42 - 8 - 5
    // = 29 blanks follow it.
    const std::string_view dir = primeiros_caracteres(direita, largura);
    const size_t r = contar_caracteres(dir);
    // These are unsigned, so a right text as wide as the line would make `largura - r - 1` wrap to
    // a huge number; the test avoids that.
    const std::string_view esq =
        largura - r <= 1 ? std::string_view() : primeiros_caracteres(esquerda, largura - r - 1);
    const size_t l = contar_caracteres(esq);
    codificar_cp850(t.bytes, esq, t.acentos);
    t.bytes.append(largura - r - l, ' ');
    codificar_cp850(t.bytes, dir, t.acentos);
    t.bytes += '\n';
}

void separador(Talao& t) {
    t.bytes.append(t.colunas, '-');
    t.bytes += '\n';
}

void terminar_talao(Talao& t, bool cortar) {
    // Back to left alignment, in case the receipt ended centred.
    t.bytes += kEscEsquerda;
    // The feed must come before the cut: the cutter sits beyond the print head, and without it the
    // last lines would stay on the wrong side.
    t.bytes += kEscAvancar4;
    if (cortar) t.bytes += kGsCorteParcial;
}

}  // namespace vormali
