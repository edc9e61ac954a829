// The document receipt, step by step from the header to the cut, and the article table's rows.
#include "services/impressao/talao.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/impressao/formatacao.hpp"

namespace vormali {

namespace {

// --- Cells and rows ----------------------------------------------------------------------------------------

using Larguras = std::array<size_t, 6>;

Larguras larguras_artigo(size_t w) {
    // The first five columns take 23 characters on narrow paper and 32 from 42 columns up, and the
    // value gets the rest: 9 of 32, or 16 of 48. The test against 23 keeps the unsigned
    // subtraction from wrapping. With the floor of 6 for the value, the sum exceeds the paper
    // below 29 columns, which colunas_linha_artigo checks for.
    if (w < 42) return {4, 3, 8, 4, 4, std::max<size_t>(w >= 23 ? w - 23 : 0, 6)};
    return {5, 4, 11, 6, 6, std::max<size_t>(w - 32, 6)};
}

// Appends the text padded with blanks to `largura` characters (it must not be wider).
void celula(std::string& linha, std::string_view texto, size_t largura, bool direita) {
    // Width is counted in characters because accented letters take more than one byte in UTF-8. A
    // text wider than the cell is appended whole with no padding, so callers that must keep the
    // width cut it first.
    const size_t n = contar_caracteres(texto);
    const size_t brancos = largura > n ? largura - n : 0;
    if (direita) linha.append(brancos, ' ');
    linha += texto;
    if (!direita) linha.append(brancos, ' ');
}

// The fixed layout: cells 1 to 5 cut to their width minus one, the last to its width.
std::string disposicao_fixa(size_t largura, const CelulasArtigo& c) {
    const Larguras w = larguras_artigo(largura);
    std::string linha;
    for (size_t i = 0; i < 6; ++i) {
        // The character held back in cells 1 to 5 is the blank between neighbours: it falls to the
        // right of the two left-aligned cells and to the left of the next three.
        const size_t limite = i < 5 ? w[i] - 1 : w[i];
        celula(linha, primeiros_caracteres(c[i], limite), w[i], i >= 2);
    }
    return linha;
}

// A text alone on the paper, flush right (flush left when `esquerda`). A text wider than the paper runs on
// over as many lines as it needs, each of the paper's width but the last, as the printer itself would wrap
// it.
void sozinho(std::vector<std::string>& linhas, std::string_view texto, size_t largura,
             bool esquerda = false) {
    if (contar_caracteres(texto) > largura) {
        // `largura` must be at least 1: a piece of no characters would remove nothing and the loop
        // would not end.
        while (!texto.empty()) {
            const std::string_view pedaco = primeiros_caracteres(texto, largura);
            linhas.emplace_back(pedaco);
            texto.remove_prefix(pedaco.size());
        }
        return;
    }
    std::string linha;
    // A cell of width 0 adds no blanks, which is how the flush-left form is made.
    celula(linha, texto, esquerda ? 0 : largura, true);
    linhas.push_back(std::move(linha));
}

std::string sem_brancos_finais(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// --- Texts of the receipt ----------------------------------------------------------------------------------

const json& membro(const json& v, std::string_view chave) {
    // A static null gives missing members something to refer to, so lookups can be chained without
    // tests. A member that is found is a reference into `v` and lives only as long as `v` does.
    static const json nada;
    if (!v.is_object()) return nada;
    auto it = v.find(chave);
    return it == v.end() ? nada : *it;
}

bool comeca(std::string_view s, std::string_view prefixo) {
    return s.substr(0, prefixo.size()) == prefixo;
}

bool continuacao(std::string_view s, size_t i) {
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx. A position at or past the end is not
    // one, so a cut exactly at the end of the text is accepted.
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80;
}

// The first 10 bytes, when the text has them and the cut falls between characters.
std::optional<std::string_view> dez_bytes(std::string_view s) {
    if (s.size() < 10 || continuacao(s, 10)) return std::nullopt;
    return s.substr(0, 10);
}

std::string_view texto_isencao_conhecido(std::string_view codigo) {
    if (codigo == "M00") return "Regime Transitório";
    if (codigo == "M02") return "Transmissão de bens e serviço não sujeita";
    if (codigo == "M04") return "IVA – Regime de Não Sujeição";
    return "Isento";
}

// The text of an exemption reason: the one the document's reading carries from the table of reasons, else
// (a document read without it) the text of the three codes a receipt has always known.
std::string texto_isencao(const json& linha, std::string_view codigo) {
    if (std::string t = texto_json(linha, "motivo_isencao_descricao"); !t.empty()) return t;
    return std::string(texto_isencao_conhecido(codigo));
}

int64_t somar(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // Adding can only overflow in the direction of `b`, so its sign picks the limit. A corrupt
    // amount then prints as an extreme value instead of wrapping to the opposite sign.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t subtrair(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    // The limits are swapped compared with somar, since taking away a negative number overflows
    // upwards: 0 minus the smallest 64-bit value gives the largest.
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// v x c in whole cêntimos, halves away from zero; saturated beyond the 64-bit range, 0 for not-a-number.
int64_t em_kwanzas(double v, double c) {
    const double p = v * c;
    if (std::isnan(p)) return 0;
    // The bounds are written as 2 to the 63rd because the largest 64-bit integer has no exact
    // double. They are tested before rounding, as converting a double beyond the range to an
    // integer is undefined. For an ordinary case, 10000 (100,00 in foreign money) at 912.5 gives
    // 9125000, printed as "91.250,00".
    if (p >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (p <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return arredondar(p);
}

// The side in the name is where the text stands: here the blanks go after it, and in
// padrao_direita before it. Neither cuts a long text.
std::string padrao_esquerda(std::string_view texto, size_t largura) {
    std::string r;
    celula(r, texto, largura, false);
    return r;
}

std::string padrao_direita(std::string_view texto, size_t largura) {
    std::string r;
    celula(r, texto, largura, true);
    return r;
}

// Centred in `largura` (the spare blanks split, the smaller half on the left); a longer text is left whole.
std::string centrado(std::string_view texto, size_t largura) {
    const size_t n = contar_caracteres(texto);
    if (n >= largura) return std::string(texto);
    const size_t sobra = largura - n;
    // For 3 characters in a width of 8 there are 5 spare blanks: 2 go before the text and 3 after
    // it.
    std::string r(sobra / 2, ' ');
    r += texto;
    r.append(sobra - sobra / 2, ' ');
    return r;
}

// A row of the VAT summary in three columns (t, t and the rest). A row that would be wider than the paper
// keeps its amounts whole: the VAT flush right and the base as near its column as the room allows, or the VAT
// on a line of its own.
std::vector<std::string> linhas_resumo(size_t largura, std::string_view taxa, std::string_view base,
                                       std::string_view iva) {
    // The third column takes what the division leaves over: 32 gives 10, 10 and 12.
    const size_t t = largura / 3;
    const size_t r = largura - 2 * t;
    std::string fixa = padrao_esquerda(taxa, t) + centrado(base, t) + padrao_direita(iva, r);
    // The padding helpers do not cut, so a single cell wider than its column already pushes the
    // row past the paper. This one comparison therefore detects an overflow in any of the three.
    if (contar_caracteres(fixa) <= largura) return {std::move(fixa)};

    const size_t lt = contar_caracteres(taxa), lb = contar_caracteres(base), li = contar_caracteres(iva);
    // Where the base starts: centred in its column when it is narrower, else at the column.
    const auto inicio_base = [&](size_t fim_maximo) {
        // Takes the preferred start, pulls it left until the base ends by `fim_maximo`, then keeps
        // at least one blank after the rate. Callers first check that rate, blank and base fit
        // before `fim_maximo`, so the subtraction cannot wrap and the last step cannot push the
        // base past the limit.
        size_t inicio = lb < t ? t + (t - lb) / 2 : t;
        if (inicio + lb > fim_maximo) inicio = fim_maximo - lb;
        return std::max(inicio, lt + 1);
    };
    std::vector<std::string> linhas;
    // One line is enough when the three texts and two blanks fit. On 32 columns, "14%",
    // "1.234.567,00" and "172.839,38" need 27: the base would start at 10 but must end by 21, so
    // it starts at 9, and the VAT fills the last 10 columns.
    if (lt + 1 + lb + 1 + li <= largura) {
        const size_t inicio = inicio_base(largura - li - 1);
        std::string linha(taxa);
        linha.append(inicio - lt, ' ');
        linha += base;
        linha.append(largura - li - inicio - lb, ' ');
        linha += iva;
        linhas.push_back(std::move(linha));
        return linhas;
    }
    // The VAT no longer fits beside the others, so rate and base share a line that may use the
    // whole width, and the VAT follows below.
    if (lt + 1 + lb <= largura) {
        const size_t inicio = inicio_base(largura);
        std::string linha(taxa);
        linha.append(inicio - lt, ' ');
        linha += base;
        linhas.push_back(std::move(linha));
    } else {
        // Only the rate text may be cut; the amounts go through sozinho, which wraps them without
        // losing digits.
        linhas.emplace_back(primeiros_caracteres(taxa, largura));
        sozinho(linhas, base, largura);
    }
    sozinho(linhas, iva, largura);
    return linhas;
}

// These four helpers only append a printer command. The mode lasts until the opposite command is
// sent, so a caller that centres or emboldens must switch back before text that should look
// different.
void centro(Talao& t) {
    t.bytes += kEscCentro;
}
void esquerda(Talao& t) {
    t.bytes += kEscEsquerda;
}
void negrito(Talao& t) {
    t.bytes += kEscNegrito;
}
void normal(Talao& t) {
    t.bytes += kEscNormal;
}

void logotipo(Talao& t, const LogoEscpos& logo) {
    centro(t);
    const std::string_view raster = logo.raster;
    // The image is sent in bands of at most 128 rows, each a raster command of its own: 300 rows
    // go out as 128, 128 and 44. `bytes_linha` must not be zero, and the raster must hold whole
    // rows, because the row count of each band is found by division.
    const size_t banda_maxima = static_cast<size_t>(logo.bytes_linha) * 128;
    for (size_t p = 0; p < raster.size(); p += banda_maxima) {
        const std::string_view banda = raster.substr(p, banda_maxima);
        const size_t linhas = banda.size() / logo.bytes_linha;
        t.bytes += "\x1d\x76\x30";
        // The zero mode byte is appended as a char, since in a literal it would be taken as the
        // terminator. Width in bytes and height in rows follow, low byte first.
        t.bytes += '\0';
        t.bytes += static_cast<char>(logo.bytes_linha & 0xff);
        t.bytes += static_cast<char>(logo.bytes_linha >> 8);
        t.bytes += static_cast<char>(linhas & 0xff);
        t.bytes += static_cast<char>(linhas >> 8);
        t.bytes += banda;
    }
    esquerda(t);
}

void codigo_qr(Talao& t, std::string_view endereco) {
    // The explicit lengths are needed because the commands contain zero bytes, at which a view
    // built from a plain literal would stop. The two bytes after the "1D 28 6B" prefix give the
    // number of bytes that follow, so a changed payload needs a matching count.
    static constexpr std::string_view kModelo("\x1d\x28\x6b\x04\x00\x31\x41\x32\x00", 9);
    static constexpr std::string_view kModulo("\x1d\x28\x6b\x03\x00\x31\x43\x06", 8);
    static constexpr std::string_view kCorreccao("\x1d\x28\x6b\x03\x00\x31\x45\x31", 8);
    static constexpr std::string_view kImprimir("\x1d\x28\x6b\x03\x00\x31\x51\x30", 8);
    t.bytes += kModelo;
    t.bytes += kModulo;
    t.bytes += kCorreccao;
    // The declared length covers the address and the three bytes "31 50 30" in front of it. An
    // address of 300 bytes gives 303, sent as 2F 01. The print command comes last because it
    // prints the data stored here.
    const size_t n = endereco.size() + 3;
    t.bytes += "\x1d\x28\x6b";
    t.bytes += static_cast<char>(n & 0xff);
    t.bytes += static_cast<char>((n >> 8) & 0xff);
    t.bytes += "\x31\x50\x30";
    t.bytes += endereco;
    t.bytes += kImprimir;
}

// The payments section's entries (the section's title is written by the caller).
void pagamentos(Talao& t, const json& documento, std::span<const json> lista) {
    const int64_t entregue = inteiro_json(documento, "valor_entregue");
    const int64_t troco = inteiro_json(documento, "troco");
    // A payment counts as foreign when "moeda" is a string, even an empty one; null or a missing
    // key means kwanza.
    const auto estrangeiro = [](const json& p) { return membro(p, "moeda").is_string(); };
    size_t f = 0;
    int64_t outros = 0, kwanzas_estrangeiros = 0;
    // The first pass only adds up, since a cash line may depend on payments that come after it in
    // the list. The currency is tested before the mode, so foreign money with mode "NU" is not
    // taken for kwanza cash.
    for (const json& p : lista) {
        if (estrangeiro(p)) {
            ++f;
            kwanzas_estrangeiros = somar(
                kwanzas_estrangeiros,
                em_kwanzas(static_cast<double>(inteiro_json(p, "valor_moeda")), real_json(p, "cambio")));
        } else if (texto_json(p, "modo_codigo") != "NU") {
            outros = somar(outros, inteiro_json(p, "valor"));
        }
    }
    // Kwanza cash is what remains of the amount handed over. With 50.000,00 handed over, 20,00
    // foreign at 900 (18.000,00) and 10.000,00 by card, it is 22.000,00. Inconsistent figures that
    // would give a negative amount show 0.
    const int64_t numerario =
        std::max<int64_t>(subtrair(subtrair(entregue, kwanzas_estrangeiros), outros), 0);

    for (const json& p : lista) {
        if (estrangeiro(p)) {
            const std::string moeda = texto_json(p, "moeda");
            const double cambio = real_json(p, "cambio");
            // Converted by the same function as in the first pass, so the printed amount equals
            // the one deducted from the cash.
            const int64_t k = em_kwanzas(static_cast<double>(inteiro_json(p, "valor_moeda")), cambio);
            linha_duas_colunas(t, "Numerario " + moeda + " " + dinheiro_texto(inteiro_json(p, "valor_moeda")),
                               dinheiro_texto(k));
            // Large enough for any double: with two decimals the longest takes 309 digits before
            // the point, plus sign, point, decimals and terminator.
            char taxa[400];
            std::snprintf(taxa, sizeof taxa, "%.2f", cambio);
            escrever_texto_quebrado(t, std::string("  cambio ") + taxa + " Kz/" + moeda);
        } else if (texto_json(p, "modo_codigo") == "NU") {
            // Without foreign money the line shows the cash as handed over: a payment of 8.500,00
            // with change of 1.500,00 prints 10.000,00. With foreign money the remainder worked
            // out above is used instead.
            const int64_t valor = f > 0 ? numerario : somar(inteiro_json(p, "valor"), troco);
            linha_duas_colunas(t, texto_json(p, "descricao"), dinheiro_texto(valor));
        } else {
            linha_duas_colunas(t, texto_json(p, "descricao"), dinheiro_texto(inteiro_json(p, "valor")));
        }
    }
}

}  // namespace

std::string cabecalho_linha_artigo(unsigned largura) {
    // The headings go through the same layout as the rows, so they share its columns and cuts:
    // below 42 columns "Desc%" and "Taxa%" have three characters left and print as "Des" and
    // "Tax".
    return disposicao_fixa(largura, {"Qtd", "Un", "P. Unit", "Desc%", "Taxa%", "Valor"});
}

std::vector<std::string> colunas_linha_artigo(unsigned largura, const CelulasArtigo& c) {
    const size_t w = largura;
    const Larguras base = larguras_artigo(w);
    // From 42 columns up the fixed layout is used unconditionally; the widening below serves
    // narrower paper only.
    if (w >= 42) return {disposicao_fixa(w, c)};

    std::array<size_t, 6> n;
    for (size_t i = 0; i < 6; ++i)
        n[i] = contar_caracteres(c[i]);
    const size_t soma = base[0] + base[1] + base[2] + base[3] + base[4] + base[5];
    // The strict comparisons leave room for the separating blank, which the last column does not
    // reserve. The unit is not tested because it may be cut. When the column widths themselves add
    // up to more than the paper, the fixed layout is ruled out too.
    if (n[0] < base[0] && n[2] < base[2] && n[3] < base[3] && n[4] < base[4] && n[5] <= base[5] && soma <= w)
        return {disposicao_fixa(w, c)};

    // Each number keeps its column, or one widened to the number and the blank that parts it from its
    // neighbour.
    Larguras larg = base;
    // On 32 columns a price of "12.345,67" has 9 characters, so its column grows from 8 to 10.
    // With the other columns at 4, 4, 4 and 9 the numbers take 31, which still fits on one line
    // and leaves the unit a single blank.
    for (size_t i : {0, 2, 3, 4})
        larg[i] = std::max(base[i], n[i] + 1);
    if (n[5] > base[5]) larg[5] = n[5] + 1;
    const auto unidade = [&](std::string& linha, size_t espaco) {
        // The unit gets its usual column or whatever space is left, again less one character for
        // the blank. The test for zero prevents the unsigned subtraction from wrapping when no
        // space is left.
        const size_t lu = std::min(base[1], espaco);
        celula(linha, primeiros_caracteres(c[1], lu > 0 ? lu - 1 : 0), lu, false);
    };

    const size_t numeros = larg[0] + larg[2] + larg[3] + larg[4] + larg[5];
    if (numeros <= w) {
        // One line: the unit gives way.
        std::string linha;
        celula(linha, c[0], larg[0], false);
        // The space passed on cannot wrap, because the numbers were just found to fit.
        unidade(linha, w - numeros);
        for (size_t i = 2; i < 6; ++i)
            celula(linha, c[i], larg[i], true);
        return {linha};
    }

    // Two lines or more: quantity, unit and unit price, then discount, rate and value flush right.
    std::vector<std::string> linhas;
    // With price and value both "1.234.567,89" on 32 columns, the numbers need 38. This line then
    // takes 4 for the quantity, 3 for the unit and 13 for the price, and the second line takes 21
    // after 11 blanks.
    if (larg[0] + larg[2] <= w) {
        std::string linha;
        celula(linha, c[0], larg[0], false);
        unidade(linha, w - larg[0] - larg[2]);
        celula(linha, c[2], larg[2], true);
        linhas.push_back(std::move(linha));
    } else {
        // Quantity and price do not fit together. The quantity keeps the unit beside it while at
        // least one column remains; otherwise it stands alone, without the unit.
        if (larg[0] < w) {
            std::string linha;
            celula(linha, c[0], larg[0], false);
            unidade(linha, w - larg[0]);
            // The unit's cell ends this line, so its padding would only print as trailing blanks.
            linhas.push_back(sem_brancos_finais(std::move(linha)));
        } else {
            sozinho(linhas, c[0], w, true);
        }
        sozinho(linhas, c[2], w);
    }
    if (larg[3] + larg[4] + larg[5] <= w) {
        std::string linha(w - larg[3] - larg[4] - larg[5], ' ');
        for (size_t i = 3; i < 6; ++i)
            celula(linha, c[i], larg[i], true);
        linhas.push_back(std::move(linha));
    } else {
        // The value goes to a line of its own first, and discount and rate are separated only when
        // even those two are too wide together.
        if (larg[3] + larg[4] <= w) {
            std::string linha(w - larg[3] - larg[4], ' ');
            celula(linha, c[3], larg[3], true);
            celula(linha, c[4], larg[4], true);
            linhas.push_back(std::move(linha));
        } else {
            sozinho(linhas, c[3], w);
            sozinho(linhas, c[4], w);
        }
        sozinho(linhas, c[5], w);
    }
    return linhas;
}

Talao talao_escpos(const ConfigEscpos& config, const json& doc, std::string_view rotulo) {
    // A missing "documento" or "empresa" becomes null, whose fields read as "" or 0, so the
    // receipt still prints with its labels. Both references point into `doc`.
    const json& d = membro(doc, "documento");
    const json& empresa = membro(doc, "empresa");
    const std::string classe = texto_json(d, "classe");
    // `recibo` chooses the settlement list as the body and leaves out the due date and the VAT
    // summary. `sem_factura` covers two more classes and decides only the notice that the document
    // is no invoice.
    const bool recibo = classe == "RECIBO" || classe == "PAGAMENTO";
    const bool sem_factura = recibo || classe == "PROFORMA" || classe == "TRANSPORTE";
    const unsigned colunas = config.colunas;

    // 1-2: the buffer and the logo.
    Talao t = iniciar_talao(colunas, config.acentos);
    if (config.logo) logotipo(t, *config.logo);

    // 3-8: the company.
    centro(t);
    negrito(t);
    const std::string nome = texto_json(empresa, "nome");
    escrever_texto_quebrado(t, nome);
    normal(t);
    const std::string designacao = texto_json(empresa, "designacao_comercial");
    // The trade name is left out when it would merely repeat the name above it.
    if (!designacao.empty() && designacao != nome) escrever_texto_quebrado(t, designacao);
    if (std::string endereco = texto_json(empresa, "endereco"); !endereco.empty())
        escrever_texto_quebrado(t, endereco);
    if (std::string telefone = texto_json(empresa, "telefone"); !telefone.empty())
        escrever_texto_quebrado(t, "Tel.: " + telefone);
    escrever_texto_quebrado(t, "NIF: " + texto_json(empresa, "nif"));
    std::string local = texto_json(empresa, "localidade");
    // The town falls back to the province, and then to "Luanda".
    if (local.empty()) local = texto_json(empresa, "provincia");
    if (local.empty()) local = "Luanda";
    escrever_texto_quebrado(t, local + " - Angola");

    // 9-11: second copy, number and label.
    const bool segunda_via = comeca(rotulo, "2.");
    if (segunda_via) {
        t.bytes += '\n';
        negrito(t);
        escrever_texto_quebrado(t, "2.ª via em conformidade com o original");
        normal(t);
    }
    esquerda(t);
    t.bytes += '\n';
    negrito(t);
    linha_duas_colunas(t, texto_json(d, "numero_doc"), texto_json(d, "tipo_desc"));
    normal(t);
    // A second copy is announced by the notice above, so its label is not printed; an original has
    // no label line either. "Duplicado" and the later labels stand flush right.
    if (rotulo != "Original" && !segunda_via) linha_duas_colunas(t, "", rotulo);

    // 12-17: dates, customer, references.
    const std::string data_hora = texto_json(d, "data_hora");
    std::string_view hora;
    // The time is bytes 11 to 15 of "YYYY-MM-DDTHH:MM...". Both cut points must fall between
    // characters, or half a character would be printed; otherwise the time stays empty after its
    // label. `hora` is a view into `data_hora`, which must outlive it.
    if (data_hora.size() >= 16 && !continuacao(data_hora, 11) && !continuacao(data_hora, 16))
        hora = std::string_view(data_hora).substr(11, 5);
    const std::string data_emissao = texto_json(d, "data_emissao");
    linha_duas_colunas(t, "Data: " + data_pt(data_emissao), "Hora: " + std::string(hora));
    escrever_texto_quebrado(t, "Cliente : " + texto_json(d, "entidade_nome"));
    const std::string nif_cliente = texto_json(d, "entidade_nif");
    // Only the exact text of nine nines is replaced by "Consumidor Final"; an empty tax number
    // leaves the label alone.
    escrever_texto_quebrado(
        t, "NIF : " + (nif_cliente == "999999999" ? std::string("Consumidor Final") : nif_cliente));
    if (std::string origem = texto_json(d, "doc_origem"); !origem.empty())
        escrever_texto_quebrado(t, "Ref.: " + origem);
    if (std::string motivo = texto_json(d, "motivo"); !motivo.empty())
        escrever_texto_quebrado(t, "Motivo: " + motivo);
    const std::string vencimento = texto_json(d, "data_vencimento");
    if (!vencimento.empty() && !recibo) {
        // Only the date parts are compared, so a due date on the day of issue is not printed even
        // when the time parts differ. If just one of the two has a usable date part they count as
        // different; if neither has, nothing is printed.
        const auto v10 = dez_bytes(vencimento), e10 = dez_bytes(data_emissao);
        if ((v10 || e10) && v10 != e10)
            escrever_texto_quebrado(t, std::string(classe == "PROFORMA" ? "Válido até" : "Vencimento") +
                                           ": " + data_pt(vencimento));
    }

    // 18-19: notices.
    if (sem_factura) {
        centro(t);
        escrever_texto_quebrado(t, "Este documento não serve de factura");
        esquerda(t);
    }
    // Centring and bold are both undone here, so the body starts flush left in normal weight
    // whichever notices were printed.
    if (texto_json(d, "estado") == "A") {
        centro(t);
        negrito(t);
        escrever_texto_quebrado(t, "*** DOCUMENTO ANULADO ***");
        normal(t);
        esquerda(t);
    }

    // 20-21: the body.
    if (recibo) {
        separador(t);
        negrito(t);
        linha_duas_colunas(t, "Documento", "Valor");
        normal(t);
        // Each settled document takes one row with its number, date and amount. With an empty list
        // only the headings stand between the rules.
        for (const json& l : lista_json(doc, "liquidacoes"))
            linha_duas_colunas(t, texto_json(l, "numero_doc") + " " + data_pt(texto_json(l, "data_emissao")),
                               dinheiro_texto(inteiro_json(l, "valor")));
        separador(t);
    } else {
        t.bytes += '\n';
        negrito(t);
        escrever_texto_quebrado(t, "Descrição");
        escrever_linha(t, cabecalho_linha_artigo(colunas));
        normal(t);
        separador(t);
        for (const json& l : lista_json(doc, "linhas")) {
            escrever_texto_quebrado(t, texto_json(l, "descricao"));
            std::string unidade = texto_json(l, "unidade");
            if (unidade.empty()) unidade = "un";
            // A discount of zero or less prints as a bare "0", while a zero VAT rate goes through
            // percentagem_texto and prints "0%".
            const double desconto = real_json(l, "desconto_pct");
            const std::string celulas[6] = {
                quantidade_texto(real_json(l, "quantidade")),
                unidade,
                dinheiro_texto(inteiro_json(l, "preco_unitario")),
                desconto > 0 ? percentagem_texto(desconto) : std::string("0"),
                percentagem_texto(real_json(l, "taxa_iva_pct")),
                dinheiro_texto(inteiro_json(l, "total")),
            };
            for (const std::string& linha : colunas_linha_artigo(
                     colunas, {celulas[0], celulas[1], celulas[2], celulas[3], celulas[4], celulas[5]}))
                escrever_linha(t, linha);
            // The exemption reason follows directly under its article, code first, as in "M02
            // Transmissão de bens e serviço não sujeita".
            if (std::string motivo = texto_json(l, "motivo_isencao"); !motivo.empty()) {
                escrever_texto_quebrado(t, motivo + " " + texto_isencao(l, motivo));
            }
        }
        separador(t);
        linha_duas_colunas(t, "Total sem Imposto", dinheiro_texto(inteiro_json(d, "total_bruto")));
        linha_duas_colunas(t, "Descontos", dinheiro_texto(inteiro_json(d, "total_desconto")));
        linha_duas_colunas(t, "Total Imposto", dinheiro_texto(inteiro_json(d, "total_iva")));
    }

    // 22: the grand total, in double size unless the amount is wider than half the paper.
    std::string moeda = texto_json(d, "moeda");
    if (moeda.empty()) moeda = "AOA";
    const std::string total = dinheiro_texto(inteiro_json(d, "total"));
    negrito(t);
    if (total.size() <= colunas / 2) {
        t.bytes += kGsTamanhoDuplo;
        // Each double-size character fills two columns, so the row is laid out on half the paper.
        // The full width must be back before the next row, or everything below would be squeezed
        // into half.
        t.colunas = colunas / 2;
        linha_duas_colunas(t, "Total (" + moeda + ")", total);
        t.colunas = colunas;
        t.bytes += kGsTamanhoNormal;
    } else {
        linha_duas_colunas(t, "Total (" + moeda + ")", total);
    }
    normal(t);

    // The withholding the customer keeps back and what is left to pay: the payments below add up to the
    // latter, and without these lines a sale paid net of its withholding would read as underpaid.
    if (const int64_t retido = inteiro_json(d, "total_retencao"); retido > 0) {
        const auto retencoes = lista_json(doc, "retencoes");
        // Without a breakdown, one line shows the whole withholding. The plain minus is fine here
        // because the amount is known to be positive.
        if (retencoes.empty()) linha_duas_colunas(t, "Retenção na fonte", dinheiro_texto(-retido));
        // The entries' amounts are unchecked, so their sign is turned with subtrair, which
        // saturates where a plain minus would overflow on the smallest 64-bit value.
        for (const json& r : retencoes)
            linha_duas_colunas(t,
                               "Retenção " + texto_json(r, "codigo") + " (" +
                                   percentagem_texto(real_json(r, "percentagem")) + ")",
                               dinheiro_texto(subtrair(0, inteiro_json(r, "valor"))));
        negrito(t);
        linha_duas_colunas(t, "Total a pagar", dinheiro_texto(subtrair(inteiro_json(d, "total"), retido)));
        normal(t);
    }

    // 23-25: cash handed over, change, payments.
    if (int64_t v = inteiro_json(d, "valor_entregue"); v > 0)
        linha_duas_colunas(t, "Valor Entregue", dinheiro_texto(v));
    if (int64_t v = inteiro_json(d, "troco"); v > 0) linha_duas_colunas(t, "Troco", dinheiro_texto(v));
    if (auto lista = lista_json(doc, "pagamentos"); !lista.empty()) {
        separador(t);
        centro(t);
        escrever_texto_quebrado(t, "Modo de Pagamento");
        esquerda(t);
        separador(t);
        // The whole document is passed along because the cash line depends on its amount handed
        // over and its change.
        pagamentos(t, d, lista);
    }

    // 26: loyalty points.
    const json& fidelizacao = membro(doc, "fidelizacao");
    if (fidelizacao.is_object()) {
        const int64_t ganhos = inteiro_json(fidelizacao, "ganhos");
        const int64_t gastos = inteiro_json(fidelizacao, "gastos");
        // A balance alone does not bring up the section; the document must have earned or spent
        // points.
        if (ganhos > 0 || gastos > 0) {
            // On a credit document only the wording changes; the signs stay, "+" for `ganhos` and
            // "-" for `gastos`.
            const bool credito = inteiro_json(d, "credito") == 1;
            separador(t);
            centro(t);
            escrever_texto_quebrado(t, "Pontos de Fidelização");
            esquerda(t);
            separador(t);
            if (ganhos > 0)
                linha_duas_colunas(t, credito ? "Pontos devolvidos" : "Pontos ganhos",
                                   "+" + std::to_string(ganhos));
            if (gastos > 0)
                linha_duas_colunas(t, credito ? "Pontos retirados" : "Pontos usados",
                                   "-" + std::to_string(gastos));
            linha_duas_colunas(t, "Saldo de pontos", std::to_string(inteiro_json(fidelizacao, "saldo")));
        }
    }

    // 27: the VAT summary.
    if (auto resumo = lista_json(doc, "resumo_iva"); !resumo.empty() && !recibo) {
        separador(t);
        centro(t);
        escrever_texto_quebrado(t, "Resumo de Imposto");
        esquerda(t);
        separador(t);
        // The same split into thirds as in linhas_resumo, so the headings stand over its columns:
        // 16, 16 and 16 on 48 columns. A change to one needs the same change in the other.
        const size_t terco = colunas / 3;
        escrever_linha(t, padrao_esquerda("Taxa", terco) + centrado("Incidência", terco) +
                              padrao_direita("Total Imposto", colunas - 2 * terco));
        for (const json& r : resumo) {
            std::string taxa = percentagem_texto(real_json(r, "taxa"));
            // The exemption code joins the rate in the first column, as in "0% M02", and is one of
            // the things that can make a row too wide for the plain layout.
            if (std::string motivo = texto_json(r, "motivo_isencao"); !motivo.empty()) taxa += " " + motivo;
            for (const std::string& linha :
                 linhas_resumo(colunas, taxa, dinheiro_texto(inteiro_json(r, "base")),
                               dinheiro_texto(inteiro_json(r, "iva"))))
                escrever_linha(t, linha);
        }
    }

    // 28-30: closing texts, the QR code and the e-invoicing state.
    t.bytes += '\n';
    centro(t);
    if (classe == "VENDA")
        escrever_texto_quebrado(
            t,
            "Os bens e/ou serviços foram colocados à disposição do adquirente na data e local do documento.");
    // The code prints centred because centring is still on from above. A state other than
    // "VALIDO", a missing one included, reads as communicated, not validated.
    if (const json& fe = membro(doc, "fe"); fe.is_object()) {
        codigo_qr(t, url_consulta_fe(texto_json(fe, "nif"), texto_json(d, "numero_doc")));
        t.bytes += '\n';
        escrever_texto_quebrado(t, texto_json(fe, "estado") == "VALIDO" ? "Documento validado pela AGT"
                                                                        : "Documento comunicado à AGT");
    }

    // 31-37: certification, operator, banks, footers, thanks and the cut.
    if (auto certificacao = rodape_certificacao(doc)) escrever_texto_quebrado(t, *certificacao);
    // The operator line alone is flush left; centring is switched on again for the closing lines.
    esquerda(t);
    escrever_texto_quebrado(t, "Operador: " + texto_json(d, "utilizador"));
    centro(t);
    // Bank accounts come from the company record and are printed on a pro forma only.
    if (classe == "PROFORMA")
        for (const json& b : lista_json(empresa, "bancos"))
            escrever_texto_quebrado(t, texto_json(b, "banco") + ": " + texto_json(b, "iban"));
    // The document's own footer comes before the company's, and both appear when both are filled
    // in.
    if (std::string rodape = texto_json(d, "texto_rodape"); !rodape.empty())
        escrever_texto_quebrado(t, rodape);
    if (std::string rodape = texto_json(empresa, "rodape"); !rodape.empty())
        escrever_texto_quebrado(t, rodape);
    escrever_texto_quebrado(t, "* OBRIGADO VOLTE SEMPRE *");
    // This must stay the last thing written: impressao_talao appends the next copy or the drawer
    // pulse directly after these bytes.
    terminar_talao(t, config.cortar);
    return t;
}

}  // namespace vormali
