// Reports read in runs of issue dates, in parallel, and their groups merged.
//
// A year grouped by article and customer gives about as many groups in each run as in the whole, so the merge
// handles several hundred thousand partial groups. They are kept flat: each run's values in one array of
// small cells and its texts in one buffer, referred to by position; a group's key is its own key cells,
// hashed as they are read, so a text is copied once per group; and the merge sums into the first run's group
// in place instead of copying it. Reading, merging and freeing them costs a few large blocks instead of a few
// allocations per value.
#include "services/relatorios/fatias.hpp"

#include <sqlite3.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/fio.hpp"

namespace vormali {

namespace {

// One column value of a partial group, in 16 bytes: a whole number, a real's bits, or a text as its start
// and size in the texts of the run `fatia`.
struct Valor {
    enum Tipo : uint8_t { Nulo, Inteiro, Real, Texto };
    uint64_t dado = 0;
    uint32_t fatia = 0;
    Tipo tipo = Nulo;

    int64_t inteiro() const { return static_cast<int64_t>(dado); }
    double real() const { return std::bit_cast<double>(dado); }
    uint32_t inicio() const { return static_cast<uint32_t>(dado >> 32); }
    uint32_t tamanho() const { return static_cast<uint32_t>(dado); }
    void texto(uint32_t inicio, uint32_t tamanho) {
        tipo = Texto;
        dado = (static_cast<uint64_t>(inicio) << 32) | tamanho;
    }
    // As a number, the value SQL compares: a real holding a whole number is that number.
    double numero() const { return tipo == Inteiro ? static_cast<double>(inteiro()) : real(); }
};

// What one run read: `colunas` values per group, one group after the other, each group's key hash, and the
// groups each merging thread takes.
struct Lido {
    std::string textos;
    std::vector<Valor> valores;
    std::vector<size_t> hashes;
    std::vector<std::vector<uint32_t>> por_monte;
};

// The `fatia` of a value whose text is still in a run's scratch buffer, not yet in its texts.
constexpr uint32_t kRascunho = UINT32_MAX;

class Textos {
  public:
    explicit Textos(const std::vector<Lido>& l) : leituras_(l) {}
    std::string_view operator()(const Valor& v) const {
        return v.tipo == Valor::Texto
                   ? std::string_view(leituras_[v.fatia].textos).substr(v.inicio(), v.tamanho())
                   : std::string_view();
    }

  private:
    const std::vector<Lido>& leituras_;
};

int ordem_tipo(Valor::Tipo t) {
    return t == Valor::Nulo ? 0 : (t == Valor::Texto ? 2 : 1);
}

// SQLite's order of values: null, then numbers by value, then text byte by byte; `ta` and `tb` are the texts
// of text values.
int comparar(const Valor& a, std::string_view texto_a, const Valor& b, std::string_view texto_b) {
    const int ta = ordem_tipo(a.tipo), tb = ordem_tipo(b.tipo);
    if (ta != tb) return ta < tb ? -1 : 1;
    if (ta == 0) return 0;
    if (ta == 1) {
        if (a.tipo == Valor::Inteiro && b.tipo == Valor::Inteiro)
            return a.inteiro() < b.inteiro() ? -1 : (a.inteiro() > b.inteiro() ? 1 : 0);
        const double x = a.numero(), y = b.numero();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = texto_a.compare(texto_b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int comparar(const Valor& a, const Valor& b, const Textos& textos) {
    return comparar(a, textos(a), b, textos(b));
}

// a += b as SQL's SUM adds: whole numbers stay whole, a real makes the sum real, null adds nothing.
void somar(Valor& a, const Valor& b) {
    if (b.tipo == Valor::Nulo || b.tipo == Valor::Texto) return;
    if (a.tipo == Valor::Nulo || a.tipo == Valor::Texto) {
        a = b;
        return;
    }
    if (a.tipo == Valor::Inteiro && b.tipo == Valor::Inteiro) {
        a.dado = static_cast<uint64_t>(a.inteiro() + b.inteiro());
        return;
    }
    const double soma = a.numero() + b.numero();
    a.tipo = Valor::Real;
    a.dado = std::bit_cast<uint64_t>(soma);
}

uint64_t misturar(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// A key value's share of its group's hash: values SQL groups together hash alike (a real holding a whole
// number as that number).
uint64_t hash_valor(const Valor& v, std::string_view texto) {
    switch (v.tipo) {
        case Valor::Inteiro:
            return static_cast<uint64_t>(v.inteiro()) * 3 + 1;
        case Valor::Real:
            if (v.real() >= -9.2e18 && v.real() <= 9.2e18 && v.real() == std::trunc(v.real()))
                return static_cast<uint64_t>(static_cast<int64_t>(v.real())) * 3 + 1;
            return v.dado * 3 + 2;
        case Valor::Texto:
            return std::hash<std::string_view>()(texto) * 3;
        case Valor::Nulo:
            break;
    }
    return 0x9e3779b97f4a7c15ULL;
}

// A column read as the rest of the program reads it (Instrucao::linha): blobs, non-finite reals and texts
// that are not UTF-8 as null. A text is appended to `textos` and marked as the run `fatia`'s.
Valor ler_valor(sqlite3_stmt* st, int col, uint32_t fatia, std::string& textos) {
    Valor v;
    v.fatia = fatia;
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_INTEGER:
            v.tipo = Valor::Inteiro;
            v.dado = static_cast<uint64_t>(sqlite3_column_int64(st, col));
            break;
        case SQLITE_FLOAT: {
            const double r = sqlite3_column_double(st, col);
            if (std::isfinite(r)) {
                v.tipo = Valor::Real;
                v.dado = std::bit_cast<uint64_t>(r);
            }
            break;
        }
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            const std::string_view t(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
            if (!utf8_valido(t)) break;
            v.texto(static_cast<uint32_t>(textos.size()), static_cast<uint32_t>(t.size()));
            textos += t;
            break;
        }
        default:
            break;
    }
    return v;
}

json para_json(const Valor& v, const Textos& textos) {
    switch (v.tipo) {
        case Valor::Inteiro:
            return v.inteiro();
        case Valor::Real:
            return v.real();
        case Valor::Texto:
            return std::string(textos(v));
        case Valor::Nulo:
            break;
    }
    return nullptr;
}

// A value as SQL's || writes it into a text: a whole number in digits, a real as the database renders one.
// False for a null, whose concatenation is null.
bool juntar_texto(std::string& s, const Valor& v, const Textos& textos) {
    switch (v.tipo) {
        case Valor::Texto:
            s += textos(v);
            return true;
        case Valor::Inteiro:
            s += std::to_string(v.inteiro());
            return true;
        case Valor::Real: {
            char b[64];
            sqlite3_snprintf(sizeof b, b, "%!.15g", v.real());
            s += b;
            return true;
        }
        case Valor::Nulo:
            break;
    }
    return false;
}

size_t coluna(const std::vector<std::string>& nomes, const std::string& nome) {
    const auto it = std::find(nomes.begin(), nomes.end(), nome);
    return it == nomes.end() ? nomes.size() : static_cast<size_t>(it - nomes.begin());
}

// The processors this process may run on: a program pinned to a few of the machine's cores (or a container
// given a few) gains nothing from more runs than those, and each run more adds its groups to the merge.
size_t nucleos() {
#ifdef __linux__
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
        return static_cast<size_t>(CPU_COUNT(&cpus));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

// The runs of every report being read take at most half of the pool's connections between them, so that a
// sale or any other call always finds one free however many reports run at once.
size_t vezes_de_leitura(const Pool& pool) {
    return std::max<size_t>(1, pool.config().maximo / 2);
}

class VezesDoPool {
  public:
    static VezesDoPool& unica() {
        static auto* v = new VezesDoPool;  // never destroyed: runs may end while the process exits
        return *v;
    }
    void entrar(const Pool& pool) {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return em_uso_[&pool] < vezes_de_leitura(pool); });
        ++em_uso_[&pool];
    }
    void sair(const Pool& pool) {
        std::lock_guard<std::mutex> l(m_);
        if (--em_uso_[&pool] == 0) em_uso_.erase(&pool);
        cv_.notify_all();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::unordered_map<const Pool*, size_t> em_uso_;  // GUARDED_BY(m_)
};

// One run's turn, held while it has a connection of the pool.
class Vez {
  public:
    explicit Vez(const Pool& pool) : pool_(pool) { VezesDoPool::unica().entrar(pool_); }
    ~Vez() { VezesDoPool::unica().sair(pool_); }
    Vez(const Vez&) = delete;
    Vez& operator=(const Vez&) = delete;

  private:
    const Pool& pool_;
};

// Runs f(0) ... f(n - 1) on a thread each and waits for them all; rethrows the first error.
template <class F>
void em_paralelo(size_t n, const F& f) {
    std::vector<std::exception_ptr> erros(n);
    {
        std::vector<Fio> fios;
        fios.reserve(n);
        for (size_t i = 0; i < n; ++i)
            fios.push_back(iniciar_fio("vormali-fatia", [&, i] {
                try {
                    f(i);
                } catch (...) {
                    erros[i] = std::current_exception();
                }
            }));
        for (auto& t : fios)
            t.join();
    }
    for (const auto& e : erros)
        if (e) std::rethrow_exception(e);
}

// Groups found by key, open addressing: a slot holds a group's number + 1 (0: empty), and a key is compared
// only with the groups of the same hash. A year grouped by article and operator or customer finds a group
// for every line read; with a node per group most of that time went in cache misses.
class IndiceGrupos {
  public:
    // The slot of the group for which `igual(g)` holds, or the empty slot where a new one goes (the caller
    // then stores its number + 1 and calls `ocupado`).
    template <class Igual>
    uint32_t& slot(size_t hash, const Igual& igual) {
        for (size_t i = inicio(hash);; i = (i + 1) & mascara_) {
            uint32_t& s = slots_[i];
            if (s == 0 || igual(s - 1)) return s;
        }
    }
    // One group more: past half full the slots double, every group placed again by its hash, `hash_de(g)`.
    template <class HashDe>
    void ocupado(const HashDe& hash_de) {
        if (++grupos_ * 2 <= slots_.size()) return;
        std::vector<uint32_t> antigos(slots_.size() * 2, 0);
        antigos.swap(slots_);
        mascara_ = slots_.size() - 1;
        for (const uint32_t s : antigos) {
            if (s == 0) continue;
            size_t i = inicio(hash_de(s - 1));
            while (slots_[i] != 0)
                i = (i + 1) & mascara_;
            slots_[i] = s;
        }
    }

  private:
    // The hash's high bits, mixed: the keys of one merging thread share their hash modulo the threads.
    size_t inicio(size_t hash) const {
        return static_cast<size_t>((static_cast<uint64_t>(hash) * 0x9E3779B97F4A7C15ULL) >> 32) & mascara_;
    }

    std::vector<uint32_t> slots_ = std::vector<uint32_t>(1024, 0);
    size_t mascara_ = 1023;
    size_t grupos_ = 0;
};

}  // namespace

int comparar_como_sql(const json& a, const json& b) {
    const auto tipo = [](const json& v) { return v.is_null() ? 0 : (v.is_number() ? 1 : 2); };
    const int ta = tipo(a), tb = tipo(b);
    if (ta != tb) return ta < tb ? -1 : 1;
    if (ta == 0) return 0;
    if (ta == 1) {
        if (a.is_number_integer() && b.is_number_integer()) {
            const auto x = a.get<int64_t>(), y = b.get<int64_t>();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const auto x = a.get<double>(), y = b.get<double>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::vector<Fatia> fatiar_periodo(Pool& pool, const std::string& de, const std::string& ate,
                                  const OpcoesFatias& opcoes) {
    size_t maximo = opcoes.maximo;
    if (maximo == 0) maximo = std::min(nucleos(), vezes_de_leitura(pool));
    if (maximo < 2) return {};

    std::vector<std::pair<std::string, int64_t>> dias;
    int64_t total = 0;
    {
        auto c = pool.obter();
        auto st = c->preparar(
            "SELECT d.data_emissao, COUNT(*) FROM documentos d WHERE d.data_emissao BETWEEN ?1 AND ?2 "
            "GROUP BY 1 ORDER BY 1");
        st.ligar_todos(de, ate);
        while (st.passo()) {
            dias.emplace_back(st.texto(0), st.inteiro(1));
            total += dias.back().second;
        }
    }
    const int64_t minimo = std::max<int64_t>(1, opcoes.minimo_docs);
    const size_t n = std::min<size_t>({maximo, dias.size(), static_cast<size_t>(total / minimo)});
    if (n < 2) return {};

    // Each run closes once the documents counted reach its share of the whole.
    std::vector<Fatia> fatias;
    int64_t contados = 0;
    std::string inicio = de;
    for (size_t i = 0; i < dias.size(); ++i) {
        contados += dias[i].second;
        const double alvo =
            static_cast<double>(total) * static_cast<double>(fatias.size() + 1) / static_cast<double>(n);
        const bool ultimo = i + 1 == dias.size();
        if (ultimo || (static_cast<double>(contados) >= alvo && fatias.size() + 1 < n)) {
            fatias.push_back({inicio, ultimo ? ate : dias[i].first});
            if (!ultimo) inicio = dias[i + 1].first;
        }
    }
    if (fatias.size() < 2) return {};
    return fatias;
}

json ler_fatias(Pool& pool, const std::vector<Fatia>& fatias, std::string_view sql,
                const std::function<void(Instrucao&, const Fatia&)>& ligar, const Fusao& fusao) {
    const size_t n = fatias.size();
    std::vector<std::string> nomes;
    std::vector<size_t> i_chaves;
    std::once_flag nomes_lidos;

    // Each run reads its rows, groups those of one key as it goes and deals the groups by key to the merging
    // threads: a key goes to the same thread from every run, so the threads merge apart.
    std::vector<size_t> i_somas, i_maximos;
    std::vector<int> chave_da_coluna;  // the place of a column among the keys, or -1
    std::vector<Lido> leituras(n);
    em_paralelo(n, [&](size_t i) {
        const Vez vez(pool);
        auto c = pool.obter();
        auto st = c->preparar(fatias[i].consulta.empty() ? sql : std::string_view(fatias[i].consulta));
        ligar(st, fatias[i]);
        const auto colunas = static_cast<size_t>(st.colunas());
        std::call_once(nomes_lidos, [&] {
            for (size_t k = 0; k < colunas; ++k)
                nomes.push_back(st.nome_coluna(static_cast<int>(k)));
            chave_da_coluna.assign(colunas, -1);
            for (const auto& k : fusao.chaves) {
                i_chaves.push_back(coluna(nomes, k));
                if (i_chaves.back() < colunas && chave_da_coluna[i_chaves.back()] < 0)
                    chave_da_coluna[i_chaves.back()] = static_cast<int>(i_chaves.size() - 1);
            }
            const auto indices = [&](const std::vector<std::string>& cols) {
                std::vector<size_t> r;
                for (const auto& c : cols)
                    if (const size_t k = coluna(nomes, c); k < colunas) r.push_back(k);
                return r;
            };
            i_somas = indices(fusao.somas);
            i_maximos = indices(fusao.maximos);
        });
        Lido& l = leituras[i];
        l.por_monte.resize(n);
        const auto fatia = static_cast<uint32_t>(i);
        // The row's key, its texts in `rascunho` until it makes a group of its own.
        std::vector<Valor> chave(i_chaves.size());
        std::string rascunho, outro;
        const auto texto = [&](const Valor& v) {
            if (v.tipo != Valor::Texto) return std::string_view();
            return std::string_view(v.fatia == kRascunho ? rascunho : l.textos)
                .substr(v.inicio(), v.tamanho());
        };
        const auto igual = [&](uint32_t g, size_t h) {
            if (l.hashes[g] != h) return false;
            const Valor* grupo = &l.valores[g * colunas];
            for (size_t j = 0; j < chave.size(); ++j) {
                const Valor& v = i_chaves[j] < colunas ? grupo[i_chaves[j]] : Valor{};
                if (comparar(chave[j], texto(chave[j]), v, texto(v)) != 0) return false;
            }
            return true;
        };
        IndiceGrupos grupos;
        sqlite3_stmt* bruta = st.bruta();
        while (st.passo()) {
            rascunho.clear();
            uint64_t h = 0;
            for (size_t j = 0; j < chave.size(); ++j) {
                chave[j] = i_chaves[j] < colunas
                               ? ler_valor(bruta, static_cast<int>(i_chaves[j]), kRascunho, rascunho)
                               : Valor{};
                h = misturar(h ^ hash_valor(chave[j], texto(chave[j])));
            }
            uint32_t& slot = grupos.slot(h, [&](uint32_t g) { return igual(g, h); });
            if (slot == 0) {
                const auto g = static_cast<uint32_t>(l.hashes.size());
                for (size_t k = 0; k < colunas; ++k) {
                    const int j = chave_da_coluna[k];
                    if (j < 0) {
                        l.valores.push_back(ler_valor(bruta, static_cast<int>(k), fatia, l.textos));
                        continue;
                    }
                    Valor v = chave[static_cast<size_t>(j)];
                    if (v.tipo == Valor::Texto) {
                        const std::string_view t = texto(v);
                        v.texto(static_cast<uint32_t>(l.textos.size()), v.tamanho());
                        l.textos += t;
                    }
                    v.fatia = fatia;
                    l.valores.push_back(v);
                }
                l.por_monte[h % n].push_back(g);
                l.hashes.push_back(h);
                slot = g + 1;
                grupos.ocupado([&](uint32_t x) { return l.hashes[x]; });
                continue;
            }
            Valor* destino = &l.valores[(slot - 1) * colunas];
            for (const size_t k : i_somas) {
                outro.clear();
                somar(destino[k], ler_valor(bruta, static_cast<int>(k), kRascunho, outro));
            }
            for (const size_t k : i_maximos) {
                outro.clear();
                const Valor v = ler_valor(bruta, static_cast<int>(k), kRascunho, outro);
                if (comparar(v, outro, destino[k], texto(destino[k])) > 0)
                    destino[k] = ler_valor(bruta, static_cast<int>(k), fatia, l.textos);
            }
        }
    });

    const size_t colunas = nomes.size();
    const auto indices = [&](const std::vector<std::string>& cols) {
        std::vector<size_t> r;
        for (const auto& c : cols)
            if (const size_t k = coluna(nomes, c); k < colunas) r.push_back(k);
        return r;
    };
    const Textos textos(leituras);
    const Valor nulo;
    const auto valor = [&](const Valor* grupo, size_t k) -> const Valor& {
        return k < colunas ? grupo[k] : nulo;
    };

    // Each merging thread's groups: the first run's partial group of each key, the later runs' summed into
    // it (a group is one thread's alone, so the threads write apart).
    std::vector<std::vector<Valor*>> fundidos(n);
    em_paralelo(n, [&](size_t m) {
        std::vector<size_t> hashes;
        IndiceGrupos indice;
        auto& meus = fundidos[m];
        for (size_t i = 0; i < n; ++i) {
            Lido& l = leituras[i];
            for (const uint32_t g : l.por_monte[m]) {
                const size_t h = l.hashes[g];
                Valor* valores = &l.valores[g * colunas];
                uint32_t& slot = indice.slot(h, [&](uint32_t x) {
                    if (hashes[x] != h) return false;
                    for (const size_t k : i_chaves)
                        if (comparar(valor(meus[x], k), valor(valores, k), textos) != 0) return false;
                    return true;
                });
                if (slot == 0) {
                    meus.push_back(valores);
                    hashes.push_back(h);
                    slot = static_cast<uint32_t>(meus.size());
                    indice.ocupado([&](uint32_t x) { return hashes[x]; });
                    continue;
                }
                Valor* destino = meus[slot - 1];
                for (const size_t k : i_somas)
                    somar(destino[k], valores[k]);
                for (const size_t k : i_maximos)
                    if (comparar(valores[k], destino[k], textos) > 0) destino[k] = valores[k];
            }
        }
    });

    // The final order, then the order of the keys: the database hands the groups out in the order of their
    // keys and keeps that order among equals. A key names one group, so no two groups tie.
    std::vector<std::pair<size_t, bool>> i_ordem;
    for (const auto& [c, desc] : fusao.ordem)
        if (const size_t k = coluna(nomes, c); k < colunas) i_ordem.emplace_back(k, desc);
    std::vector<const Valor*> ordem;
    for (const auto& f : fundidos)
        ordem.insert(ordem.end(), f.begin(), f.end());
    if (colunas == 0) ordem.clear();
    std::sort(ordem.begin(), ordem.end(), [&](const Valor* a, const Valor* b) {
        for (const auto& [k, desc] : i_ordem)
            if (const int c = comparar(a[k], b[k], textos)) return desc ? c > 0 : c < 0;
        for (const size_t k : i_chaves)
            if (const int c = comparar(valor(a, k), valor(b, k), textos)) return c < 0;
        return false;
    });
    if (fusao.limite && static_cast<int64_t>(ordem.size()) > *fusao.limite)
        ordem.resize(static_cast<size_t>(std::max<int64_t>(0, *fusao.limite)));

    // The reply's objects, built in as many stretches as there were runs, each object's columns added in
    // the order of their names (the end of the object is where each goes).
    std::vector<bool> oculta(colunas, false);
    for (const size_t k : indices(fusao.ocultas))
        oculta[k] = true;
    std::vector<size_t> visiveis;
    for (size_t k = 0; k < colunas; ++k)
        if (!oculta[k] && (!fusao.rotulo || nomes[k] != fusao.rotulo->coluna)) visiveis.push_back(k);
    // Of two columns of one name the later is the one kept, as when they are set one after the other.
    std::stable_sort(visiveis.begin(), visiveis.end(),
                     [&](size_t a, size_t b) { return nomes[a] < nomes[b]; });
    std::vector<size_t> campos_visiveis;
    for (size_t v = 0; v < visiveis.size(); ++v)
        if (v + 1 == visiveis.size() || nomes[visiveis[v]] != nomes[visiveis[v + 1]])
            campos_visiveis.push_back(visiveis[v]);
    std::vector<size_t> i_partes;
    if (fusao.rotulo)
        for (const auto& p : fusao.rotulo->partes)
            i_partes.push_back(coluna(nomes, p));
    json r = json::array();
    auto& linhas = r.get_ref<json::array_t&>();
    linhas.resize(ordem.size());
    em_paralelo(n, [&](size_t t) {
        std::string rotulo;
        for (size_t i = ordem.size() * t / n; i < ordem.size() * (t + 1) / n; ++i) {
            json o = json::object();
            auto& campos = o.get_ref<json::object_t&>();
            for (const size_t k : campos_visiveis)
                campos.emplace_hint(campos.end(), nomes[k], para_json(ordem[i][k], textos));
            if (fusao.rotulo) {
                rotulo.clear();
                bool ok = true;
                for (size_t p = 0; ok && p < i_partes.size(); ++p) {
                    if (p > 0) rotulo += fusao.rotulo->separador;
                    ok = juntar_texto(rotulo, valor(ordem[i], i_partes[p]), textos);
                }
                campos[fusao.rotulo->coluna] = ok ? json(rotulo) : json(nullptr);
            }
            linhas[i] = std::move(o);
        }
    });
    return r;
}

json ler_fatias_em_ordem(Pool& pool, const std::vector<Fatia>& fatias, std::string_view sql,
                         const std::function<void(Instrucao&, const Fatia&)>& ligar) {
    std::vector<json::array_t> lidas(fatias.size());
    em_paralelo(fatias.size(), [&](size_t i) {
        const Vez vez(pool);
        auto c = pool.obter();
        auto st = c->preparar(fatias[i].consulta.empty() ? sql : std::string_view(fatias[i].consulta));
        ligar(st, fatias[i]);
        while (st.passo())
            lidas[i].push_back(st.linha());
    });
    size_t total = 0;
    for (const auto& l : lidas)
        total += l.size();
    json r = json::array();
    auto& linhas = r.get_ref<json::array_t&>();
    linhas.reserve(total);
    for (auto& l : lidas)
        std::move(l.begin(), l.end(), std::back_inserter(linhas));
    return r;
}

}  // namespace vormali
