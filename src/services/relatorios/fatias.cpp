// Reports read in runs of issue dates, in parallel, and their groups merged.
//
// A year grouped by article and customer gives about as many groups in each run as in the whole, so the merge
// handles several hundred thousand partial groups. They are kept flat: each run's values in one array and
// its texts in one buffer, referred to by position, so reading, merging and freeing them costs a few large
// blocks instead of a few allocations per value.
#include "services/relatorios/fatias.hpp"

#include <sqlite3.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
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

namespace vormali {

namespace {

// One column value of a partial group. A text lives in the texts of the run that read it.
struct Valor {
    enum Tipo : uint8_t { Nulo, Inteiro, Real, Texto };
    Tipo tipo = Nulo;
    uint32_t fatia = 0;
    uint32_t inicio = 0;
    uint32_t tamanho = 0;
    int64_t inteiro = 0;
    double real = 0;
};

// What one run read: `colunas` values per group, one after the other, and the key of each group as a
// stretch of `chaves` with its hash.
struct Lido {
    std::string textos;
    std::string chaves;
    std::vector<Valor> valores;
    struct Grupo {
        uint32_t chave_inicio;
        uint32_t chave_tamanho;
        size_t hash;
    };
    std::vector<Grupo> grupos;
    std::vector<std::vector<uint32_t>> por_monte;  // the groups each merging thread takes
};

class Textos {
  public:
    explicit Textos(const std::vector<Lido>& l) : leituras_(l) {}
    std::string_view operator()(const Valor& v) const {
        return std::string_view(leituras_[v.fatia].textos).substr(v.inicio, v.tamanho);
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
            return a.inteiro < b.inteiro ? -1 : (a.inteiro > b.inteiro ? 1 : 0);
        const double x = a.tipo == Valor::Inteiro ? static_cast<double>(a.inteiro) : a.real;
        const double y = b.tipo == Valor::Inteiro ? static_cast<double>(b.inteiro) : b.real;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const int c = texto_a.compare(texto_b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int comparar(const Valor& a, const Valor& b, const Textos& textos) {
    const auto texto = [&](const Valor& v) {
        return v.tipo == Valor::Texto ? textos(v) : std::string_view();
    };
    return comparar(a, texto(a), b, texto(b));
}

// a += b as SQL's SUM adds: whole numbers stay whole, a real makes the sum real, null adds nothing.
void somar(Valor& a, const Valor& b) {
    if (b.tipo == Valor::Nulo || b.tipo == Valor::Texto) return;
    if (a.tipo == Valor::Nulo || a.tipo == Valor::Texto) {
        a = b;
        return;
    }
    if (a.tipo == Valor::Inteiro && b.tipo == Valor::Inteiro) {
        a.inteiro += b.inteiro;
        return;
    }
    const double x = a.tipo == Valor::Inteiro ? static_cast<double>(a.inteiro) : a.real;
    const double y = b.tipo == Valor::Inteiro ? static_cast<double>(b.inteiro) : b.real;
    a.tipo = Valor::Real;
    a.real = x + y;
}

// Appends a value to a key so that values SQL groups together give the same text: a real holding a whole
// number counts as that number.
void juntar_chave(std::string& chave, const Valor& v, std::string_view texto) {
    switch (v.tipo) {
        case Valor::Real:
            if (v.real >= -9.2e18 && v.real <= 9.2e18 && v.real == std::trunc(v.real)) {
                chave += 'i';
                chave += std::to_string(static_cast<int64_t>(v.real));
            } else {
                chave += 'r';
                char b[sizeof v.real];
                std::memcpy(b, &v.real, sizeof v.real);
                chave.append(b, sizeof v.real);
            }
            break;
        case Valor::Inteiro:
            chave += 'i';
            chave += std::to_string(v.inteiro);
            break;
        case Valor::Texto:
            chave += 't';
            chave += std::to_string(texto.size());
            chave += ':';
            chave += texto;
            break;
        case Valor::Nulo:
            chave += 'n';
            break;
    }
    chave += '\x1f';
}

// A column read as the rest of the program reads it (Instrucao::linha): blobs, non-finite reals and texts
// that are not UTF-8 as null.
Valor ler_valor(sqlite3_stmt* st, int col, uint32_t fatia, std::string& textos) {
    Valor v;
    v.fatia = fatia;
    switch (sqlite3_column_type(st, col)) {
        case SQLITE_INTEGER:
            v.tipo = Valor::Inteiro;
            v.inteiro = sqlite3_column_int64(st, col);
            break;
        case SQLITE_FLOAT:
            v.real = sqlite3_column_double(st, col);
            if (std::isfinite(v.real)) v.tipo = Valor::Real;
            break;
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
            const std::string_view t(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
            if (!utf8_valido(t)) break;
            v.tipo = Valor::Texto;
            v.inicio = static_cast<uint32_t>(textos.size());
            v.tamanho = static_cast<uint32_t>(t.size());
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
            return v.inteiro;
        case Valor::Real:
            return v.real;
        case Valor::Texto:
            return std::string(textos(v));
        case Valor::Nulo:
            break;
    }
    return nullptr;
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
        std::vector<std::thread> fios;
        fios.reserve(n);
        for (size_t i = 0; i < n; ++i)
            fios.emplace_back([&, i] {
                try {
                    f(i);
                } catch (...) {
                    erros[i] = std::current_exception();
                }
            });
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
    // The slot of the group with this key and hash, or the empty slot where a new one goes (the caller then
    // stores its number + 1 and calls `ocupado`). `de(g)` gives group g's hash and key.
    template <class De>
    uint32_t& slot(std::string_view chave, size_t hash, const De& de) {
        for (size_t i = inicio(hash);; i = (i + 1) & mascara_) {
            uint32_t& s = slots_[i];
            if (s == 0) return s;
            const auto [h, k] = de(s - 1);
            if (h == hash && k == chave) return s;
        }
    }
    // One group more: past half full the slots double, every group placed again by its hash.
    template <class De>
    void ocupado(const De& de) {
        if (++grupos_ * 2 <= slots_.size()) return;
        std::vector<uint32_t> antigos(slots_.size() * 2, 0);
        antigos.swap(slots_);
        mascara_ = slots_.size() - 1;
        for (const uint32_t s : antigos) {
            if (s == 0) continue;
            size_t i = inicio(de(s - 1).first);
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
            for (const auto& k : fusao.chaves)
                i_chaves.push_back(coluna(nomes, k));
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
        const std::hash<std::string_view> hash;
        IndiceGrupos grupos;
        const auto de = [&](uint32_t g) {
            const auto& grupo = l.grupos[g];
            return std::make_pair(grupo.hash,
                                  std::string_view(l.chaves).substr(grupo.chave_inicio, grupo.chave_tamanho));
        };
        std::string chave, rascunho;
        sqlite3_stmt* bruta = st.bruta();
        while (st.passo()) {
            chave.clear();
            rascunho.clear();
            for (const size_t k : i_chaves) {
                const size_t antes = rascunho.size();
                const Valor v = k < colunas ? ler_valor(bruta, static_cast<int>(k), 0, rascunho) : Valor{};
                juntar_chave(chave, v, std::string_view(rascunho).substr(antes));
            }
            const size_t h = hash(chave);
            uint32_t& slot = grupos.slot(chave, h, de);
            if (slot == 0) {
                const auto g = static_cast<uint32_t>(l.grupos.size());
                for (size_t k = 0; k < colunas; ++k)
                    l.valores.push_back(
                        ler_valor(bruta, static_cast<int>(k), static_cast<uint32_t>(i), l.textos));
                l.por_monte[h % n].push_back(g);
                l.grupos.push_back(
                    {static_cast<uint32_t>(l.chaves.size()), static_cast<uint32_t>(chave.size()), h});
                l.chaves += chave;
                slot = g + 1;
                grupos.ocupado(de);
                continue;
            }
            Valor* destino = &l.valores[(slot - 1) * colunas];
            for (const size_t k : i_somas) {
                rascunho.clear();
                somar(destino[k], ler_valor(bruta, static_cast<int>(k), 0, rascunho));
            }
            for (const size_t k : i_maximos) {
                rascunho.clear();
                const Valor v = ler_valor(bruta, static_cast<int>(k), 0, rascunho);
                const std::string_view atual =
                    destino[k].tipo == Valor::Texto
                        ? std::string_view(l.textos).substr(destino[k].inicio, destino[k].tamanho)
                        : std::string_view();
                if (comparar(v, rascunho, destino[k], atual) > 0)
                    destino[k] = ler_valor(bruta, static_cast<int>(k), static_cast<uint32_t>(i), l.textos);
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

    // Each merging thread's groups: their values, `colunas` per group, one after the other.
    std::vector<std::vector<Valor>> fundidos(n);
    em_paralelo(n, [&](size_t m) {
        // Each merged group's key: the key of its first partial group.
        std::vector<std::pair<size_t, std::string_view>> chaves;
        IndiceGrupos indice;
        const auto de = [&](uint32_t g) { return chaves[g]; };
        auto& meus = fundidos[m];
        for (size_t i = 0; i < n; ++i) {
            const Lido& l = leituras[i];
            for (const uint32_t g : l.por_monte[m]) {
                const auto& grupo = l.grupos[g];
                const std::string_view chave =
                    std::string_view(l.chaves).substr(grupo.chave_inicio, grupo.chave_tamanho);
                const Valor* valores = &l.valores[g * colunas];
                uint32_t& slot = indice.slot(chave, grupo.hash, de);
                if (slot == 0) {
                    meus.insert(meus.end(), valores, valores + colunas);
                    chaves.emplace_back(grupo.hash, chave);
                    slot = static_cast<uint32_t>(chaves.size());
                    indice.ocupado(de);
                    continue;
                }
                Valor* destino = &meus[(slot - 1) * colunas];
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
        for (size_t g = 0; colunas > 0 && g < f.size(); g += colunas)
            ordem.push_back(&f[g]);
    const Valor nulo;
    std::sort(ordem.begin(), ordem.end(), [&](const Valor* a, const Valor* b) {
        for (const auto& [k, desc] : i_ordem)
            if (const int c = comparar(a[k], b[k], textos)) return desc ? c > 0 : c < 0;
        for (const size_t k : i_chaves)
            if (const int c = comparar(k < colunas ? a[k] : nulo, k < colunas ? b[k] : nulo, textos))
                return c < 0;
        return false;
    });
    if (fusao.limite && static_cast<int64_t>(ordem.size()) > *fusao.limite)
        ordem.resize(static_cast<size_t>(std::max<int64_t>(0, *fusao.limite)));

    // The reply's objects, built in as many stretches as there were runs.
    std::vector<bool> oculta(colunas, false);
    for (const size_t k : indices(fusao.ocultas))
        oculta[k] = true;
    json r = json::array();
    auto& linhas = r.get_ref<json::array_t&>();
    linhas.resize(ordem.size());
    em_paralelo(n, [&](size_t t) {
        for (size_t i = ordem.size() * t / n; i < ordem.size() * (t + 1) / n; ++i) {
            json o = json::object();
            for (size_t k = 0; k < colunas; ++k)
                if (!oculta[k]) o[nomes[k]] = para_json(ordem[i][k], textos);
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
