// The import sets and the readers of source values.
#include "services/importar/conjuntos.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/texto.hpp"

namespace vormali {

// Ties each import set to a table of the source and turns row values into typed ones. Rows find
// their values through a column index that can be shared, filled in column order so that a
// repeated name ends at its last position. The column readers go through `valor_usavel`, which
// tries the alternative names in order and points at the first usable value in the row;
// `valor_texto`, `valor_numero` or the reader itself then converts it. Readers fold only the name
// they ask for, so the index must already hold lower-case names.
ColunasOrigem::ColunasOrigem(std::vector<std::string> nomes) : nomes_(std::move(nomes)) {
    for (size_t i = 0; i < nomes_.size(); ++i)
        indice_[nomes_[i]] = i;
}

// Compares exactly, letter case included. The transparent hash lets a `string_view` be looked up
// without building a string.
std::optional<size_t> ColunasOrigem::posicao(std::string_view nome) const {
    auto it = indice_.find(nome);
    if (it == indice_.end()) return std::nullopt;
    return it->second;
}

// The two lengths are not compared here. `procurar` and `size` cope with a short row, and values
// beyond the last column cannot be reached by name.
LinhaOrigem::LinhaOrigem(std::shared_ptr<const ColunasOrigem> colunas, std::vector<ValorOrigem> valores)
    : colunas_(std::move(colunas)), valores_(std::move(valores)) {}

// Elements of an initializer list are const, so names and values are copied. The column index is
// built last because it needs the complete list of names.
LinhaOrigem::LinhaOrigem(std::initializer_list<std::pair<std::string, ValorOrigem>> pares) {
    std::vector<std::string> nomes;
    for (const auto& [nome, valor] : pares) {
        nomes.push_back(nome);
        valores_.push_back(valor);
    }
    colunas_ = std::make_shared<const ColunasOrigem>(std::move(nomes));
}

// The index gives a repeated name's last position, which a short row may not reach. With columns
// a, b, a and two values, "a" points at 2, so the backward scan finds it at 0. The pointer leads
// into the row and lasts only while the row is alive and unchanged.
const ValorOrigem* LinhaOrigem::procurar(std::string_view nome) const {
    if (!colunas_) return nullptr;
    auto p = colunas_->posicao(nome);
    if (!p) return nullptr;
    if (*p < valores_.size()) return &valores_[*p];
    // A short row: the last column of that name among those it holds.
    for (size_t i = std::min(valores_.size(), colunas_->size()); i-- > 0;)
        if (colunas_->nome(i) == nome) return &valores_[i];
    return nullptr;
}

const ValorOrigem& LinhaOrigem::at(std::string_view nome) const {
    const ValorOrigem* v = procurar(nome);
    if (!v) throw std::out_of_range("coluna ausente: " + std::string(nome));
    return *v;
}

// Counts a name at its last occurrence among the values held, so that the total agrees with what
// `procurar` can find: columns a, b, a with three values count as 2.
size_t LinhaOrigem::size() const {
    if (!colunas_) return 0;
    const size_t n = std::min(valores_.size(), colunas_->size());
    size_t distintas = 0;
    for (size_t i = 0; i < n; ++i) {
        bool repetida = false;
        for (size_t j = i + 1; j < n && !repetida; ++j)
            repetida = colunas_->nome(j) == colunas_->nome(i);
        if (!repetida) ++distintas;
    }
    return distintas;
}

namespace {

// Lower-cases a column name: most are ASCII, which needs no Unicode tables.
std::string nome_minusculo(std::string_view nome) {
    // The cast is needed because `char` may be signed, and bytes from 0x80 up would then compare
    // as negative. One such byte sends the whole name to the Unicode folding.
    for (char ch : nome)
        if (static_cast<unsigned char>(ch) >= 0x80) return minusculas_unicode(nome);
    return minusculas_ascii(nome);
}

}  // namespace

// The order is part of the contract: `indice_conjunto` returns positions in this table, and
// `kPrimeiroConjuntoTardio` relies on "rh_funcionarios" standing at 18. Add a set together with a
// change to `kNumeroConjuntos`, since too few rows would leave entries with an empty key. Within a
// row, candidates stand in order of preference, at most three.
const std::array<ConjuntoImportacao, kNumeroConjuntos> CONJUNTOS = {{
    {"empresa", {"tbzconfigCompany", "tbEmpresa"}},
    {"taxas", {"tbzconfigTaxasIva"}},
    {"motivos", {"tbzconfigTaxaMotivoIsencao"}},
    {"unidades", {"tbArtigosUnidade"}},
    {"familias", {"tbArtigosFamilia"}},
    {"subfamilias", {"tbArtigosSubFamilia"}},
    {"armazens", {"tbzconfigArmazem"}},
    {"artigos", {"tbArtigos"}},
    {"tipos_inventario", {"tbArtigosTipoInventario"}},
    {"stock", {"tbArtigosStock"}},
    {"clientes", {"tbClientes", "tbCliente", "vsClientes"}},
    {"fornecedores", {"tbFornecedores", "tbFornecedor", "vsFornecedores"}},
    {"utilizadores", {"tbUsuario", "tbUsuarios"}},
    {"tipos", {"tbzconfigTiposDocumentos"}},
    {"documentos", {"tbDocumentosCabessalho"}},
    {"linhas", {"tbDocumentosDetalhe"}},
    {"pagamentos", {"tbDocsModoPagamentos"}},
    {"conta_corrente", {"tbContasCorrente"}},
    {"rh_funcionarios", {"tbRhFuncionarios"}},
    {"rh_departamentos", {"tbZconfigRhDepartamento"}},
    {"rh_funcoes", {"tbZconfigRhFuncao"}},
    {"rh_categorias", {"tbZconfigRhCategoria"}},
    {"rh_agregado", {"tbRhAgregadoFamiliar"}},
    {"rh_ferias", {"tbRhMapaFerias"}},
    {"lotes", {"tbArtigosLotes"}},
    {"viaturas", {"vsOficinaFichaAutomovel"}},
    {"ordens", {"vsOrdemServicoCabessalho"}},
    {"ordem_linhas", {"vsOrdemServicoDetalhes"}},
    {"recibos", {"vsSAFT_REC_Cabecalho", "tbReciboCabessalho"}},
    {"recibo_linhas", {"vsSAFT_ReciboLinha", "tbReciboDetalhes"}},
    {"recibo_pagamentos", {"vsTotalporPagtoRecibos"}},
    {"retencoes", {"tbDocsRetencaoFonte"}},
    {"custos", {"tbDocsDetalhesCustoMecadorias", "tbDocsDetalhesCustoMercadorias"}},
    {"tipos_custo", {"tbzconfigTiposCustosMercadorias"}},
    {"proformas", {"vsDocsProformaCabessalho", "tbProformas"}},
    {"proforma_linhas", {"vsDocsProformaDetalhes", "vsProformaDetalhes"}},
    {"tes_contas", {"tbFluxoCaixaContas"}},
    {"bancos", {"tbBancos"}},
    {"bancos_contas", {"tbBancosContas", "vsBancosContas"}},
    {"centros_custo", {"tbzconfigCentroCusto"}},
    {"tes_movimentos", {"tbFlulxoaixaCabessalho", "tbFluxoCaixa"}},
    {"caixa_fechos", {"tbCaixaDiaria"}},
    {"moedas", {"tbzconfigMoeda"}},
    {"prazos", {"tbzconfigTiposPagamento"}},
    {"rh_alteracoes", {"tbRhAlteracoesMensais"}},
    {"rh_adiantamentos", {"tbRhAdiantamentoSalario"}},
    {"rh_proc_cab", {"tbRhProcessamentoCabessalho"}},
    {"rh_proc_linhas", {"tbRhProcessamentoRecibo"}},
    {"rh_honorarios", {"vsRhProcesamentoHonorarios", "tbRhProcesamentoHonorarios"}},
}};

std::optional<size_t> indice_conjunto(std::string_view chave) {
    for (size_t i = 0; i < CONJUNTOS.size(); ++i)
        if (CONJUNTOS[i].chave == chave) return i;
    return std::nullopt;
}

// Folding A to Z never changes the length, so unequal lengths settle the answer at once. The
// folding is done by hand to stay independent of the locale.
bool iguais_sem_caixa_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto dobrar = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (dobrar(a[i]) != dobrar(b[i])) return false;
    return true;
}

// Candidates form the outer loop and present tables the inner one, so preference beats the order
// in which the source lists its tables: with "vsClientes" listed before "tbClientes", the set
// "clientes" still takes "tbClientes".
MapaConjuntos mapa_conjuntos(const std::vector<TabelaPresente>& presentes) {
    MapaConjuntos mapa;
    for (const auto& conjunto : CONJUNTOS) {
        bool achado = false;
        for (std::string_view candidato : conjunto.candidatos()) {
            for (const auto& t : presentes) {
                if (iguais_sem_caixa_ascii(candidato, t.nome)) {
                    mapa.emplace(std::string(conjunto.chave), TabelaEscolhida{t.nome, t.registos});
                    achado = true;
                    break;
                }
            }
            // The inner `break` leaves only the scan of present tables; this one stops less
            // preferred candidates from being tried.
            if (achado) break;
        }
    }
    return mapa;
}

// ---------------------------------------------------------------------------------------------------------
// Readers.

namespace {

// The value of the column `nome` (any letter case) in the row. An ASCII name is folded on the stack: every
// value of a large set is looked up by several names.
const ValorOrigem* procurar_sem_caixa(const LinhaOrigem& linha, std::string_view nome) {
    char dobrado[64];
    // A name of exactly 64 bytes still fits, as no terminator is stored. Longer names take the
    // path that allocates.
    if (nome.size() > sizeof dobrado) return linha.procurar(nome_minusculo(nome));
    for (size_t i = 0; i < nome.size(); ++i) {
        const char c = nome[i];
        // Drops the partly folded buffer and starts again from the original name, because a
        // non-ASCII letter needs the Unicode folding.
        if (static_cast<unsigned char>(c) >= 0x80) return linha.procurar(nome_minusculo(nome));
        dobrado[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return linha.procurar(std::string_view(dobrado, nome.size()));
}

// Whether a text is empty once trimmed; a first byte that is a visible ASCII character settles it at once.
bool texto_em_branco(const std::string& t) {
    // Spaces, control characters and bytes from 0x7f up do not settle the matter and go on to the
    // full trim.
    if (!t.empty() && t.front() > ' ' && t.front() < 0x7f) return false;
    return aparar(t).empty();
}

// The first usable value of valor_coluna, where it lies in the row; nullptr when none.
const ValorOrigem* valor_usavel(const LinhaOrigem& linha, NomesColuna nomes) {
    // Only absent, null and blank values make the search move on. A value that later fails to
    // convert does not: "abc" under the first name gives no number even if the second name holds
    // 5. Zero counts as usable.
    for (std::string_view nome : nomes) {
        const ValorOrigem* p = procurar_sem_caixa(linha, nome);
        if (!p || std::holds_alternative<Nulo>(*p)) continue;
        if (const auto* t = std::get_if<std::string>(p); t && texto_em_branco(*t)) continue;
        return p;
    }
    return nullptr;
}

}  // namespace

// Hands out a copy, which may outlive the row, unlike the pointer from `valor_usavel`.
std::optional<ValorOrigem> valor_coluna(const LinhaOrigem& linha, NomesColuna nomes) {
    if (const ValorOrigem* p = valor_usavel(linha, nomes)) return *p;
    return std::nullopt;
}

namespace {

// The range tests must come before the cast, since converting a double that does not fit is
// undefined behaviour.
int64_t inteiro_saturado(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    // Strictly less, because -2^63 itself fits and converts exactly.
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

std::string real_como_texto(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Fixed notation can take more than 300 characters for the largest and smallest doubles, so
    // the buffer is sized to hold them and the error code is not consulted.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

// An optional sign, digits with at most one point (at least one digit), an optional exponent.
bool numero_decimal(std::string_view s) {
    // Stricter than `from_chars`, which would accept "inf" and "nan" and stop quietly at trailing
    // text. Accepts "12", ".5", "5." and "-1.2e3"; refuses ".", "1.2.3" and "1e".
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digitos = 0, pontos = 0;
    for (; i < s.size(); ++i) {
        if (s[i] >= '0' && s[i] <= '9')
            ++digitos;
        else if (s[i] == '.')
            ++pontos;
        else
            break;
    }
    if (digitos == 0 || pontos > 1) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp = 0;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<std::string> valor_texto(const ValorOrigem& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        // Gives a whole number held as a real the same text as an integer: 12.0 becomes "12",
        // while 12.5 stays "12.5". Beyond the 64-bit range the text is that of the nearest limit.
        if (std::isfinite(*d) && std::trunc(*d) == *d) return std::to_string(inteiro_saturado(*d));
        return real_como_texto(*d);
    }
    if (const auto* t = std::get_if<std::string>(&v)) {
        std::string a = aparar(*t);
        if (a.empty()) return std::nullopt;
        return a;
    }
    return std::nullopt;
}

std::optional<double> valor_numero(const ValorOrigem& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* t = std::get_if<std::string>(&v)) {
        std::string s = aparar(*t);
        // A decimal comma works, a thousands separator beside it does not: "12,5" gives 12.5, but
        // "1.234,50" turns into "1.234.50" and is refused for its two points.
        for (char& c : s)
            if (c == ',') c = '.';
        if (!numero_decimal(s)) return std::nullopt;
        std::string_view sv = s;
        // `from_chars` does not accept a leading plus. `front()` is valid because `numero_decimal`
        // has already refused an empty text.
        if (sv.front() == '+') sv.remove_prefix(1);
        double r = 0;
        auto res = std::from_chars(sv.data(), sv.data() + sv.size(), r);
        // Out of range: the nearest infinity or zero, as a decimal reader would give.
        if (res.ec == std::errc::result_out_of_range) {
            bool negativo = sv.front() == '-';
            // The character after the "e" exists, since `numero_decimal` demands an exponent
            // digit. `r` cannot serve here: `from_chars` leaves it untouched when out of range.
            bool grande = s.find_first_of("eE") == std::string::npos || s[s.find_first_of("eE") + 1] != '-';
            double m = grande ? std::numeric_limits<double>::infinity() : 0.0;
            return negativo ? -m : m;
        }
        if (res.ec != std::errc()) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

std::optional<std::string> coluna_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    const ValorOrigem* v = valor_usavel(linha, nomes);
    if (!v) return std::nullopt;
    return valor_texto(*v);
}

std::optional<std::string> texto_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    return coluna_origem(linha, nomes);
}

std::optional<double> numero_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    const ValorOrigem* v = valor_usavel(linha, nomes);
    if (!v) return std::nullopt;
    return valor_numero(*v);
}

// Integers also pass through double on the way, which is exact up to 2^53 in magnitude.
std::optional<int64_t> inteiro_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    auto n = numero_origem(linha, nomes);
    if (!n) return std::nullopt;
    return arredondar(*n);
}

namespace {

// The first `n` bytes of a text whose fifth byte is "-", none when shorter or when the cut would split a
// character.
std::optional<std::string> prefixo_data(const std::optional<std::string>& t, size_t n) {
    // The length test must come first: it makes byte 4 readable, given that callers ask for 10 or
    // 19 bytes. Any `n` below 5 would break that.
    if (!t || t->size() < n || (*t)[4] != '-') return std::nullopt;
    // A byte of the form 10xxxxxx continues a UTF-8 character, so finding one just after the cut
    // means the cut falls inside a character.
    if (t->size() > n && (static_cast<unsigned char>((*t)[n]) & 0xC0) == 0x80) return std::nullopt;
    return t->substr(0, n);
}

}  // namespace

// A time after the date is cut off: "2024-03-05 10:20:30" gives "2024-03-05".
std::optional<std::string> data_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    return prefixo_data(coluna_origem(linha, nomes), 10);
}

// A bare date is too short and gives nothing; no midnight is added. Fractions are cut off:
// "2024-03-05 10:20:30.123" gives "2024-03-05T10:20:30".
std::optional<std::string> data_hora_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    auto r = prefixo_data(coluna_origem(linha, nomes), 19);
    if (r)
        for (char& c : *r)
            if (c == ' ') c = 'T';
    return r;
}

// Text and numbers follow different rules: the text "2" is false because it is not in the list,
// whereas the integer 2 is true. A blank text gives nothing, not false, since `valor_usavel`
// passes over it.
std::optional<bool> booleano_origem(const LinhaOrigem& linha, NomesColuna nomes) {
    const ValorOrigem* v = valor_usavel(linha, nomes);
    if (!v) return std::nullopt;
    if (const auto* t = std::get_if<std::string>(&*v)) {
        std::string s = minusculas_unicode(aparar(*t));
        for (std::string_view sim : {"1", "s", "y", "sim", "yes", "true", "verdadeiro"})
            if (s == sim) return true;
        return false;
    }
    if (const auto* i = std::get_if<int64_t>(&*v)) return *i != 0;
    // Written as a negated comparison with zero, under which not-a-number counts as true.
    if (const auto* d = std::get_if<double>(&*v)) return !(*d == 0.0);
    return std::nullopt;
}

// Appends without looking for the label, so counting the same label twice leaves two lines.
void contar_importados(ContagensImportacao& contagens, std::string_view rotulo, int64_t registos) {
    contagens.emplace_back(std::string(rotulo), registos);
}

// The order of the tests decides when several words occur: "Mercadorias acabadas" gives "M", and
// "Subprodutos acabados" gives "A" because "acabad" is tried before "subproduto". Lower-casing is
// the Unicode one, so that "INTERMÉDIOS" matches the accented form.
std::optional<std::string> tipo_inventario_por_descricao(std::string_view descricao) {
    const std::string d = minusculas_unicode(descricao);
    auto tem = [&](std::string_view s) { return d.find(s) != std::string::npos; };
    auto algum = [&](std::initializer_list<std::string_view> l) {
        for (auto s : l)
            if (tem(s)) return true;
        return false;
    };
    if (tem("mercadoria")) return "M";
    // "mat" alone is too common to decide, so a second word is required: "Matérias-primas" matches
    // through "prima", while a plain "Material" falls through to the later tests.
    if (tem("mat") && algum({"prima", "subsidi", "consumo"})) return "P";
    if (algum({"acabad", "intermédi", "intermedi"})) return "A";
    if (algum({"subproduto", "desperd", "refugo"})) return "S";
    if (tem("curso")) return "T";
    return std::nullopt;
}

}  // namespace vormali
