// Question parsing: the normalisation, the period, the search words, the flags and the intent. Every rule is
// a scan of the question's few words against the fixed tables below; the database takes no part.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

#include "core/texto.hpp"
#include "services/assistente/assistente.hpp"

namespace vormali {

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using Palavras = std::vector<std::string>;
using Lista = std::span<const std::string_view>;

// Words that never name a customer or an article.
constexpr std::string_view kPalavrasVazias[] = {
    "o",       "a",      "os",      "as",      "um",       "uma",       "uns",      "umas",
    "de",      "do",     "da",      "dos",     "das",      "d",         "em",       "no",
    "na",      "nos",    "nas",     "ao",      "aos",      "para",      "pra",      "por",
    "pelo",    "pela",   "pelos",   "pelas",   "com",      "sem",       "que",      "qual",
    "quais",   "quanto", "quanta",  "quantos", "quantas",  "quem",      "como",     "onde",
    "quando",  "e",      "ou",      "foi",     "foram",    "sao",       "ser",      "esta",
    "estao",   "estava", "tenho",   "tem",     "temos",    "tenhamos",  "ha",       "houve",
    "havia",   "meu",    "minha",   "meus",    "minhas",   "nosso",     "nossa",    "eu",
    "me",      "mim",    "este",    "estes",   "estas",    "esse",      "essa",     "isso",
    "isto",    "aquele", "aquela",  "ja",      "ainda",    "mais",      "menos",    "muito",
    "muitos",  "total",  "totais",  "valor",   "valores",  "kz",        "kwanzas",  "sobre",
    "ate",     "desde",  "entre",   "dia",     "dias",     "semana",    "semanas",  "mes",
    "meses",   "ano",    "anos",    "hoje",    "ontem",    "anteontem", "passado",  "passada",
    "ultimo",  "ultima", "ultimos", "ultimas", "actual",   "atual",     "corrente", "neste",
    "nesta",   "nestes", "deste",   "desta",   "agora",    "afinal",    "dizer",    "diz",
    "diga",    "mostra", "mostrar", "mostre",  "ver",      "saber",     "quero",    "queria",
    "pode",    "podes",  "favor",   "vormali", "fiz",      "fizemos",   "unidade",  "unidades",
    "un",      "artigo", "artigos", "produto", "produtos", "cliente",   "clientes", "loja",
    "empresa", "existe", "existem", "ficou",   "ficaram",  "resta",     "restam",   "sobrou",
    "sobra",   "anda",   "andam",   "vai",     "vao",      "dinheiro",  "numero",   "quantidade",
    "conta",   "contas", "algum",   "alguma",  "alguns",   "algumas",   "tudo",     "todos",
    "todas",
};

// Keyword stems: a word that begins with one of them is a keyword, never a search word.
constexpr std::string_view kRadicais[] = {
    "alerta", "problema", "errad",  "invulga", "atenc",      "previs", "prever", "projec",   "esgot",
    "ruptur", "acab",     "caixa",  "melhor",  "maior",      "top",    "client", "compr",    "vend",
    "factur", "fatur",    "receit", "deve",    "devo",       "devem",  "devemo", "divid",    "receb",
    "atras",  "devedor",  "credor", "pag",     "fornecedor", "stock",  "estoq",  "existenc", "inventar",
    "armaz",  "preco",    "precos", "custa",   "pvp",        "lucr",   "margem", "ganh",     "rentab",
    "ticket", "talao",    "medio",  "media",   "iva",        "impost", "gast",   "despes",   "documento",
    "doc",    "fecho",    "fechar", "faltam",  "falta",      "saldo",
};

// Calendar order matters: the index plus one is the month number. The names are spelled as
// normalizar_pergunta leaves them, hence "marco" without the cedilla.
constexpr std::string_view kMeses[] = {"janeiro", "fevereiro", "marco",    "abril",   "maio",     "junho",
                                       "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};

// The units of "ultimos N <unit>" and their length in days.
struct Unidade {
    std::string_view palavra;
    int64_t dias;
};
// A month counts as 30 days here, so "ultimos 2 meses" covers 60 days and not two calendar months.
// Both singular and plural are listed because the word is compared whole.
constexpr Unidade kUnidades[] = {{"dia", 1},     {"dias", 1}, {"semana", 7},
                                 {"semanas", 7}, {"mes", 30}, {"meses", 30}};

// The flags.
constexpr std::string_view kPergunta[] = {"quant", "qual", "quais", "quem", "como", "onde"};
constexpr std::string_view kClientePrefixos[] = {"client"};
// Phrases match whole consecutive words, so each word order and verb form to be recognised needs
// its own entry.
constexpr std::string_view kClienteFrases[] = {"quem compra", "quem comprou", "quem mais compra"};
constexpr std::string_view kMelhorPrefixos[] = {"melhor", "maior", "top"};
// These lift a question to the "best" rule even without a word such as "melhor"; the customer flag
// then decides between customers and articles.
constexpr std::string_view kMelhorFrases[] = {"mais vendido", "mais vendidos", "vende mais",  "vendeu mais",
                                              "compra mais",  "comprou mais",  "compram mais"};

// One intent rule: it applies when a word begins with one of `prefixos`, the text holds one of `frases` or
// a word is exactly one of `exatas`; and, when given, a word is also exactly one of `tambem`, no word
// begins with one of `bloqueios`, and the customer flag is not set.
struct RegraIntencao {
    Lista prefixos;
    Lista frases;
    Lista exatas;
    Lista tambem;
    Lista bloqueios;
    bool sem_cliente;
    Intencao intencao;
};

// Entries of all these tables must be in normalised form, lower case and without the folded
// accents, since they are compared with normalised words; an accented entry such as "previsão"
// would never match.
constexpr std::string_view kAlertasP[] = {"alerta", "problema", "errad", "invulga"};
constexpr std::string_view kAlertasF[] = {"fora do habitual"};
constexpr std::string_view kPrevisaoP[] = {"previs", "prever", "projec"};
constexpr std::string_view kPrevisaoF[] = {"fecho do mes", "fechar o mes", "vou vender", "vamos vender"};
// As a stem "esgot" covers "esgotado" and "esgotados" alike, while expressions built from common
// words need the phrase table next to it.
constexpr std::string_view kRupturasP[] = {"esgot", "ruptur"};
constexpr std::string_view kRupturasF[] = {"vai acabar", "vao acabar", "em falta", "abaixo do minimo"};
constexpr std::string_view kCaixaP[] = {"caixa"};
// "devemos" also begins with "deve", a stem of kReceberP, so the rule with this table has to stand
// before the one for amounts to receive.
constexpr std::string_view kDevoP[] = {"devo", "devemo", "credor"};
constexpr std::string_view kPagarP[] = {"pag", "fornecedor"};
// "pagou" and "pagaram" begin with "pag", so without this list a question about who paid would be
// taken as one about what is owed to suppliers. The entries are compared as stems, so "recebi"
// also stops "recebido".
constexpr std::string_view kPagarBloqueios[] = {"pagou", "pagaram", "recebi"};
constexpr std::string_view kReceberP[] = {"deve", "devem", "divid", "receb", "atras", "devedor", "saldo"};
constexpr std::string_view kStockP[] = {"stock", "estoq", "existenc", "inventar"};
constexpr std::string_view kQuantP[] = {"quant"};
// "quant" alone is too general, so one of these words must also appear, whole: "quantos sacos
// temos" asks about stock, while "quanto vendi" goes on to the later rules.
constexpr std::string_view kQuantTambem[] = {"ha", "tenho", "temos", "restam", "sobram", "unidades"};
constexpr std::string_view kPrecoP[] = {"preco", "custa", "pvp"};
constexpr std::string_view kMargemP[] = {"lucr", "margem", "ganh", "rentab"};
constexpr std::string_view kTicketP[] = {"ticket", "talao"};
// "venda" begins with "vend", so the rule holding these phrases must precede the sales rule, or
// "venda media" would be answered as plain sales.
constexpr std::string_view kTicketF[] = {"venda media", "media por venda"};
constexpr std::string_view kIvaP[] = {"iva", "impost"};
constexpr std::string_view kComprasP[] = {"gast", "despes"};
// Whole words, because the stem "compr" belongs to the sales rule. When the question mentions a
// customer the purchases rule is skipped, so "compras do cliente Silva" is read as sales to that
// customer.
constexpr std::string_view kComprasE[] = {"compras", "comprei", "compramos"};
// Last and broadest table: several of its stems also occur in questions that an earlier rule
// claims.
constexpr std::string_view kVendasP[] = {"vend", "factur", "fatur", "receit", "compr"};

// Before the "best" rule.
constexpr RegraIntencao kRegrasAntes[] = {
    {kAlertasP, kAlertasF, {}, {}, {}, false, Intencao::Alertas},
    {kPrevisaoP, kPrevisaoF, {}, {}, {}, false, Intencao::Previsao},
    {kRupturasP, kRupturasF, {}, {}, {}, false, Intencao::Rupturas},
    {kCaixaP, {}, {}, {}, {}, false, Intencao::Caixa},
};
// After it.
constexpr RegraIntencao kRegrasDepois[] = {
    {kDevoP, {}, {}, {}, {}, false, Intencao::APagar},
    {kPagarP, {}, {}, {}, kPagarBloqueios, false, Intencao::APagar},
    {kReceberP, {}, {}, {}, {}, false, Intencao::AReceber},
    {kStockP, {}, {}, {}, {}, false, Intencao::Stock},
    {kQuantP, {}, {}, kQuantTambem, {}, false, Intencao::Stock},
    {kPrecoP, {}, {}, {}, {}, false, Intencao::Preco},
    {kMargemP, {}, {}, {}, {}, false, Intencao::Margem},
    {kTicketP, kTicketF, {}, {}, {}, false, Intencao::TicketMedio},
    {kIvaP, {}, {}, {}, {}, false, Intencao::Iva},
    {kComprasP, {}, kComprasE, {}, {}, true, Intencao::Compras},
    {kVendasP, {}, {}, {}, {}, false, Intencao::Vendas},
};

bool contem(Lista lista, std::string_view p) {
    return std::find(lista.begin(), lista.end(), p) != lista.end();
}

bool comeca_por_algum(std::string_view palavra, Lista radicais) {
    return std::any_of(radicais.begin(), radicais.end(),
                       [&](std::string_view r) { return palavra.starts_with(r); });
}

// An empty list gives false, as it does in alguma_frase and alguma_igual, so the columns a rule
// leaves empty can never make it apply.
bool alguma_comeca(const Palavras& ps, Lista radicais) {
    return std::any_of(ps.begin(), ps.end(),
                       [&](const std::string& p) { return comeca_por_algum(p, radicais); });
}

bool alguma_igual(const Palavras& ps, Lista lista) {
    return std::any_of(ps.begin(), ps.end(), [&](const std::string& p) { return contem(lista, p); });
}

bool tem_palavra(const Palavras& ps, std::string_view w) {
    return std::find(ps.begin(), ps.end(), w) != ps.end();
}

// `a` immediately followed by `b`.
bool seguidas(const Palavras& ps, std::string_view a, std::string_view b) {
    // Writing the bound as i + 1 keeps it correct for an empty list, where size() - 1 would wrap
    // around.
    for (size_t i = 0; i + 1 < ps.size(); ++i)
        if (ps[i] == a && ps[i + 1] == b) return true;
    return false;
}

// Whole words: " text " holds " phrase ".
bool alguma_frase(const std::string& com_brancos, Lista frases) {
    // The text must come with a blank at each end, otherwise a phrase at the very start or end of
    // the question would not be found.
    return std::any_of(frases.begin(), frases.end(), [&](std::string_view f) {
        return com_brancos.find(" " + std::string(f) + " ") != std::string::npos;
    });
}

// A signed 64-bit integer: an optional "+" or "-", then ASCII digits only.
std::optional<int64_t> ler_inteiro(std::string_view p) {
    std::string_view digitos = p;
    if (!digitos.empty() && (digitos[0] == '+' || digitos[0] == '-')) digitos.remove_prefix(1);
    if (digitos.empty() ||
        !std::all_of(digitos.begin(), digitos.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars accepts a minus sign but not a plus, so the plus is taken off first.
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    int64_t v = 0;
    auto [fim, erro] = std::from_chars(p.data(), p.data() + p.size(), v);
    // Digits that do not fit 64 bits are reported as no number rather than cut short.
    if (erro != std::errc() || fim != p.data() + p.size()) return std::nullopt;
    return v;
}

// The first word that reads as a year from 2000 to 2100.
std::optional<int> ano_na_pergunta(const Palavras& ps) {
    // The bounds keep quantities from being taken as years: in "500 sacos em 2025" the 500 is
    // passed over and 2025 is returned.
    for (const auto& p : ps)
        if (auto v = ler_inteiro(p); v && *v >= 2000 && *v <= 2100) return static_cast<int>(*v);
    return std::nullopt;
}

Data primeiro_do_mes(std::chrono::year a, std::chrono::month m) {
    return Data{a, m, std::chrono::day{1}};
}

// The calendar type works out the last day, so February of a leap year ends on the 29th without a
// table of lengths.
Data ultimo_do_mes(std::chrono::year a, std::chrono::month m) {
    return Data{std::chrono::year_month_day_last(a, std::chrono::month_day_last(m))};
}

// Only the end is held to today. On 10 April 2026 "abril" runs from the 1st to the 10th, while a
// month of a later year keeps its future start and so ends before it begins.
Periodo periodo(std::string legenda, const Data& de, const Data& fim, const Data& hoje) {
    return {std::move(legenda), de, sys_days(fim) < sys_days(hoje) ? fim : hoje};
}

// The first form that matches decides, so the order is a precedence: counted spans, single days,
// weeks, named months, relative months and then years. Two-word forms stand before their single
// word, or "semana passada" would be read as this week.
std::optional<Periodo> periodo_da_pergunta(const Palavras& ps, const Data& hoje) {
    using namespace std::chrono;
    // 1. "ultimos N <unit>"
    for (size_t i = 0; i + 2 < ps.size(); ++i) {
        if (ps[i] != "ultimos" && ps[i] != "ultimas") continue;
        // A word that is not a number, or a unit outside kUnidades, makes the loop look further;
        // when no counted form is found, the later rules still get their turn.
        const auto n = ler_inteiro(ps[i + 1]);
        if (!n) continue;
        const auto u = std::find_if(std::begin(kUnidades), std::end(kUnidades),
                                    [&](const Unidade& x) { return x.palavra == ps[i + 2]; });
        if (u == std::end(kUnidades)) continue;
        // The clamp turns 0 into 1 and keeps the day arithmetic small: at most 3650 times 30, or
        // 109500 days. The label shows the clamped count, so it agrees with the days really
        // covered.
        const int64_t contado = std::clamp<int64_t>(*n, 1, 3650);
        // Today is one of the counted days, hence the minus 1: "ultimos 7 dias" starts six days
        // ago and ends today.
        return periodo("nos últimos " + std::to_string(contado) + " " + ps[i + 2],
                       somar_dias(hoje, -(contado * u->dias - 1)), hoje, hoje);
    }
    if (tem_palavra(ps, "anteontem")) {
        const Data d = somar_dias(hoje, -2);
        return periodo("anteontem", d, d, hoje);
    }
    if (tem_palavra(ps, "ontem")) {
        const Data d = somar_dias(hoje, -1);
        return periodo("ontem", d, d, hoje);
    }
    if (tem_palavra(ps, "hoje")) return periodo("hoje", hoje, hoje, hoje);
    // Weeks begin on Monday.
    const Data segunda = somar_dias(hoje, -static_cast<int64_t>(weekday{sys_days(hoje)}.iso_encoding() - 1));
    if (seguidas(ps, "semana", "passada") || seguidas(ps, "ultima", "semana")) {
        // Last week is the full Monday to Sunday before this one, not the latest seven days.
        const Data de = somar_dias(segunda, -7);
        return periodo("na semana passada", de, somar_dias(de, 6), hoje);
    }
    if (tem_palavra(ps, "semana")) return periodo("esta semana", segunda, hoje, hoje);
    for (const auto& p : ps) {
        const auto m = std::find(std::begin(kMeses), std::end(kMeses), p);
        if (m == std::end(kMeses)) continue;
        const month mes{static_cast<unsigned>(m - std::begin(kMeses) + 1)};
        // Without a year in the question, a month later than the current one means last year. In
        // March 2026 "novembro" is November 2025, while "marco" is March 2026.
        year ano = hoje.year();
        if (auto dado = ano_na_pergunta(ps))
            ano = year{*dado};
        else if (mes > hoje.month())
            ano = hoje.year() - years{1};
        // Puts back the cedilla that normalisation removed, as the label is shown to the user; no
        // other month name lost a letter mark.
        const std::string nome = p == "marco" ? "março" : p;
        return periodo("em " + nome + " de " + std::to_string(static_cast<int>(ano)),
                       primeiro_do_mes(ano, mes), ultimo_do_mes(ano, mes), hoje);
    }
    if (seguidas(ps, "mes", "passado") || seguidas(ps, "ultimo", "mes")) {
        // Stepping back one day from the first of this month gives the right month length and, in
        // January, moves to December of the previous year.
        const Data fim = somar_dias(primeiro_do_mes(hoje.year(), hoje.month()), -1);
        return periodo("no mês passado", primeiro_do_mes(fim.year(), fim.month()), fim, hoje);
    }
    if (tem_palavra(ps, "mes"))
        return periodo("este mês", primeiro_do_mes(hoje.year(), hoje.month()), hoje, hoje);
    // Covers January to December, and periodo shortens it to today when the year is the current
    // one.
    const auto ano_inteiro = [&](year a) {
        return periodo("em " + std::to_string(static_cast<int>(a)), Data{a, January, day{1}},
                       Data{a, December, day{31}}, hoje);
    };
    if (seguidas(ps, "ano", "passado") || seguidas(ps, "ultimo", "ano"))
        return ano_inteiro(hoje.year() - years{1});
    // Tried before the bare word, so "no ano 2024" means 2024 and not this year. A year next to a
    // month name never gets here, because the month branch has already used it.
    if (auto a = ano_na_pergunta(ps)) return ano_inteiro(year{*a});
    if (tem_palavra(ps, "ano")) return periodo("este ano", Data{hoje.year(), January, day{1}}, hoje, hoje);
    return std::nullopt;
}

// Keeps what may name a customer or an article: "preco do arroz" leaves "arroz", since "preco" is
// a stem and "do" an empty word. Numbers and month names are left out too, so a date does not
// become a search word, and neither does a single letter.
bool e_termo(const std::string& p) {
    return p.size() >= 2 && !contem(kPalavrasVazias, p) && !comeca_por_algum(p, kRadicais) &&
           !contem(kMeses, p) && !ler_inteiro(p);
}

bool regra_aplica(const RegraIntencao& r, const Palavras& ps, const std::string& com_brancos, bool cliente) {
    const bool base =
        alguma_comeca(ps, r.prefixos) || alguma_frase(com_brancos, r.frases) || alguma_igual(ps, r.exatas);
    if (!base) return false;
    // The two emptiness tests matter in different ways: without the first, a rule with no extra
    // condition would always fail, because an empty list matches nothing.
    if (!r.tambem.empty() && !alguma_igual(ps, r.tambem)) return false;
    if (!r.bloqueios.empty() && alguma_comeca(ps, r.bloqueios)) return false;
    return !(r.sem_cliente && cliente);
}

void acrescentar_utf8(std::string& s, UChar32 c) {
    char buf[U8_MAX_LENGTH];
    int32_t n = 0;
    UBool erro = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, c, erro);
    // A code point that UTF-8 cannot encode sets the error flag, and nothing is appended.
    if (!erro) s.append(buf, static_cast<size_t>(n));
}

// The 23 folded letters; 0 for any other character.
char letra_dobrada(UChar32 c) {
    // Covers lower-case letters only, so the text must be lower-cased before. "ñ" lies outside the
    // ranges and stays as it is, a letter of its own.
    if (c >= 0xE0 && c <= 0xE4) return 'a';
    if (c == 0xE7) return 'c';
    if (c >= 0xE8 && c <= 0xEB) return 'e';
    if (c >= 0xEC && c <= 0xEF) return 'i';
    if (c >= 0xF2 && c <= 0xF6) return 'o';
    if (c >= 0xF9 && c <= 0xFC) return 'u';
    return 0;
}

bool letra_ou_digito(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto tipo = u_charType(c);
    // Letter-like and other numbers count too, so characters such as "Ⅳ" or "½" stay part of a
    // word instead of splitting it.
    return tipo == U_DECIMAL_DIGIT_NUMBER || tipo == U_LETTER_NUMBER || tipo == U_OTHER_NUMBER;
}

}  // namespace

std::string normalizar_pergunta(std::string_view texto) {
    const std::string minusculas = minusculas_unicode(texto);
    std::string r;
    r.reserve(minusculas.size());
    // A blank is only noted here and written when another kept character follows, which removes
    // leading, trailing and repeated blanks in one pass: "Quanto vendi,  ontem?" becomes "quanto
    // vendi ontem".
    bool branco_pendente = false;
    const auto* s = reinterpret_cast<const uint8_t*>(minusculas.data());
    const auto n = static_cast<int32_t>(minusculas.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        // Malformed UTF-8 gives a negative code point, which is treated as a separator like any
        // punctuation.
        const char dobrada = c < 0 ? 0 : letra_dobrada(c);
        if (dobrada == 0 && (c < 0 || !letra_ou_digito(c))) {
            branco_pendente = !r.empty();
            continue;
        }
        if (branco_pendente) r += ' ';
        branco_pendente = false;
        if (dobrada != 0)
            r += dobrada;
        else
            acrescentar_utf8(r, c);
    }
    return r;
}

// Splits the normalised text into words, reads period and search words from them, then tries the
// intent rules in order. "quanto vendi ontem?" gives the period "ontem", no search words and,
// through the stem "vend", the intent Vendas. Period and search words are set before the rules
// run, so every return carries them.
std::optional<Pergunta> interpretar_pergunta(std::string_view texto, const Data& hoje) {
    const std::string normal = normalizar_pergunta(texto);
    Palavras ps;
    for (size_t i = 0; i < normal.size();) {
        // For the last word find returns npos, which std::min brings down to the text's length;
        // the next start then lies past the end and the loop stops.
        const size_t fim = std::min(normal.find(' ', i), normal.size());
        ps.emplace_back(normal.substr(i, fim - i));
        i = fim + 1;
    }
    if (ps.empty()) return std::nullopt;

    Pergunta p;
    p.periodo = periodo_da_pergunta(ps, hoje);
    for (const auto& w : ps)
        if (e_termo(w)) p.termos.push_back(w);

    const std::string com_brancos = " " + normal + " ";
    // The question mark is looked for in the original text because normalisation has turned it
    // into a blank.
    const bool pergunta = alguma_comeca(ps, kPergunta) || texto.find('?') != std::string_view::npos;
    const bool cliente = alguma_comeca(ps, kClientePrefixos) || alguma_frase(com_brancos, kClienteFrases);
    const bool melhor = alguma_comeca(ps, kMelhorPrefixos) || alguma_frase(com_brancos, kMelhorFrases);

    // These rules win over words such as "maior": "qual o maior problema" asks for alerts, not for
    // a best seller.
    for (const auto& r : kRegrasAntes)
        if (regra_aplica(r, ps, com_brancos, cliente)) {
            p.intencao = r.intencao;
            return p;
        }
    // Stands before the remaining rules because "mais vendidos" also holds the stem "vend" and
    // would otherwise end as plain sales.
    if (melhor) {
        p.intencao = cliente ? Intencao::MelhorCliente : Intencao::MaisVendidos;
        return p;
    }
    // The first rule that applies decides, so "quanto tenho a pagar" is answered by the "pag"
    // rule, although the later stock rule for "quant" with "tenho" would also apply.
    for (const auto& r : kRegrasDepois)
        if (regra_aplica(r, ps, com_brancos, cliente)) {
            p.intencao = r.intencao;
            return p;
        }
    // A short text that names only a period, such as "e ontem?", is taken as a question about
    // sales. Five words or more without a recognised keyword are not.
    if (p.periodo && p.termos.empty() && ps.size() < 5) {
        p.intencao = Intencao::Vendas;
        return p;
    }
    // A bare search word needs a sign that something is being asked: "arroz?" becomes a lookup,
    // while "arroz" alone gives no intent.
    if (pergunta && !p.termos.empty()) {
        p.intencao = Intencao::Consulta;
        return p;
    }
    return std::nullopt;
}

}  // namespace vormali
