// The one import run: reads the import sets the options ask for from a source (no lock, no transaction),
// then, holding the documents' write lock, runs the stages in their fixed order inside one write transaction,
// stores the report in `importacoes` with its audit row "IMPORTAR" and commits (or rolls back a dry run). The
// document history's large sets are not read beforehand: their stages walk them from the source inside the
// transaction, so a failure of the source there also leaves nothing written.
//
// The stages form one table (`etapas_importacao`): each row says when its stage runs and what it does with
// the context below. A stage not built yet has no body and is passed over.
//
// Thread-safety: one run per call; two runs read side by side and write one after the other.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "services/importar/conjuntos.hpp"
#include "services/importar/origem.hpp"

namespace vormali {

// What to import: eleven areas (on when left out) and the dry run (off when left out). A member given must
// be true or false: null or any other type is refused.
struct Opcoes {
    ComPadrao<bool, true> empresa;
    ComPadrao<bool, true> artigos;
    ComPadrao<bool, true> stock;
    ComPadrao<bool, true> clientes;
    ComPadrao<bool, true> fornecedores;
    ComPadrao<bool, true> utilizadores;
    ComPadrao<bool, true> documentos;
    ComPadrao<bool, true> rh;
    ComPadrao<bool, true> lotes;
    ComPadrao<bool, true> oficina;
    ComPadrao<bool, true> tesouraria;
    ComPadrao<bool, false> simular;
    static constexpr std::string_view nome_registo = "Opcoes";
    static constexpr auto campos() {
        return std::tuple{campo("empresa", &Opcoes::empresa),
                          campo("artigos", &Opcoes::artigos),
                          campo("stock", &Opcoes::stock),
                          campo("clientes", &Opcoes::clientes),
                          campo("fornecedores", &Opcoes::fornecedores),
                          campo("utilizadores", &Opcoes::utilizadores),
                          campo("documentos", &Opcoes::documentos),
                          campo("rh", &Opcoes::rh),
                          campo("lotes", &Opcoes::lotes),
                          campo("oficina", &Opcoes::oficina),
                          campo("tesouraria", &Opcoes::tesouraria),
                          campo("simular", &Opcoes::simular)};
    }
};

// The report accumulator every stage writes to.
struct RelatorioImportacao {
    ContagensImportacao contagens;
    std::vector<std::string> avisos;
    std::vector<std::pair<std::string, std::string>> senhas;  // (login, provisional password); never stored
};

// The id maps the first stages fill for the later ones (source id -> id in this database).
struct MapasImportacao {
    std::unordered_map<int64_t, std::pair<int64_t, double>> taxas;  // -> (taxas_iva id, percentage)
    std::unordered_map<int64_t, int64_t> unidades;
    std::unordered_map<int64_t, std::pair<int64_t, bool>> familias;  // -> (familias id, service flag)
    std::unordered_map<int64_t, int64_t> subfamilias;
    std::unordered_map<int64_t, int64_t> armazens;
    std::unordered_map<int64_t, int64_t> artigos;
    std::unordered_map<std::string, int64_t> artigos_referencia;  // reference in lower case
    std::unordered_map<std::string, int64_t> clientes;            // source id as read
    std::unordered_map<std::string, int64_t> fornecedores;
    std::unordered_map<int64_t, int64_t> utilizadores;
    // The verification line of the documents, counted as the history stage walks them: source rows with a
    // number, and those whose number it wrote or found imported. Not counted (the verification walks the
    // source again) when a row of an unknown type left a number it did not look up.
    struct {
        bool contados = false;
        int64_t origem = 0;
        int64_t importados = 0;
    } conferencia_documentos;
};

// The rows read of every import set, by the set's place in CONJUNTOS (a set not read is empty). A set made
// "corrente" is not held: each walk reads it from its source again, one row at a time (the document history's
// large sets, which would otherwise hold millions of rows).
struct ConjuntosLidos {
    std::array<std::vector<LinhaOrigem>, kNumeroConjuntos> listas;
    // The rows of the held set `chave` (a key of CONJUNTOS); std::logic_error for a set made corrente.
    const std::vector<LinhaOrigem>& operator[](std::string_view chave) const;
    std::vector<LinhaOrigem>& operator[](std::string_view chave);

    // From now on the set `chave` is walked from `origem` (bound by `mapa`; both outlive this object).
    void ligar_corrente(std::string_view chave, const OrigemImportacao& origem, const MapaConjuntos& mapa);
    // Every row of the set in order, held or walked. Throws the source's Erro or the one of `cada`.
    void percorrer(std::string_view chave, const std::function<void(const LinhaOrigem&)>& cada) const;
    // Whether the set has no row: for a walked set, none in its last walk; before the first, none when the
    // source counts none (a source that does not count is walked).
    bool vazio(std::string_view chave) const;
    // The source's warnings of the walked sets (each set's first walk), in the order of CONJUNTOS.
    std::vector<std::string> avisos_correntes() const;

  private:
    struct Corrente {
        const OrigemImportacao* origem = nullptr;
        const MapaConjuntos* mapa = nullptr;
        std::optional<int64_t> vistos;  // rows of the last walk
        std::vector<std::string> avisos;
    };
    mutable std::array<std::optional<Corrente>, kNumeroConjuntos> correntes_;
};

// Empties the later lists (the sets from "rh_funcionarios" to "rh_honorarios") before they are read.
void iniciar_listas_tardias(ConjuntosLidos& conjuntos);

// The secrets of one source user row, drawn and hashed in the read phase: the write transaction never waits
// for Argon2. The clear password reaches only the reply, and only when the user turns out new.
struct CredenciaisPreparadas {
    std::string senha;
    std::string senha_hash;
    std::optional<std::string> pin_hash;
};

// What a stage is handed: the one write transaction, the report, the maps, the rows read, the options and
// the calling user; the verification stage leaves its value in `conferencia`.
struct ContextoEtapa {
    Transacao& tx;
    RelatorioImportacao& rel;
    MapasImportacao& mapas;
    const ConjuntosLidos& conjuntos;
    const Opcoes& opcoes;
    int64_t utilizador = 0;
    json conferencia = json::array();
    bool historico_importado = false;  // the history held numbers: the stations' prefixes were looked at
    // By the place of the row in the users set (none for a row without a login).
    std::vector<std::optional<CredenciaisPreparadas>> credenciais;
    // Source inventory-type id -> code, for the article stage.
    std::unordered_map<int64_t, std::string> tipos_inventario;
};

struct EtapaImportacao {
    int numero;
    std::string_view nome;
    bool (*corre)(const ContextoEtapa&);  // when the stage runs
    void (*executar)(ContextoEtapa&);     // nullptr: not built yet, passed over
};

// The 24 stages in the order the run executes them.
const std::array<EtapaImportacao, 24>& etapas_importacao();

// What a write of another call (a sale of another till) refused while a run holds the database answers
// (OcupacaoLonga, core/db.hpp): with the document history, and without it.
inline constexpr const char* kTextoImportacaoHistorico =
    "Está a decorrer uma importação do histórico: até ela terminar não se gravam vendas nem outras "
    "alterações. Tente de novo quando a importação terminar.";
inline constexpr const char* kTextoImportacao =
    "Está a decorrer uma importação de dados: até ela terminar não se gravam vendas nem outras alterações. "
    "Tente de novo quando a importação terminar.";

// Runs an import from `origem_dados`; `origem` names the source in the report, `importacoes` and the audit.
// While it writes, the database is declared held by it (kTextoImportacaoHistorico, kTextoImportacao).
// Returns the report {"avisos", "conferencia", "contagens", "origem", "senhas", "simulacao"}. Throws the
// permission error, the source's error or the first stage's error, with nothing written.
json executar_importacao(Estado& e, const OrigemImportacao& origem_dados, const Opcoes& opcoes,
                         const std::string& origem);

// ---------------------------------------------------------------------------------------------------------
// The verification of what was imported (the last stage): source figures beside the new database's.

// {"item", "unidade", "sardup", "sardup_novo"}.
json linha_conferencia(std::string_view item, std::string_view unidade, json sardup, json sardup_novo);
// The integer in the first column of the one row `sql` gives (NULL = 0). Throws Erro Db.
int64_t consulta_inteira(Transacao& tx, std::string_view sql);
// The verification lines of the run, in their fixed order; each comes with the stage that imports its data.
json conferir_importacao(Transacao& tx, const Opcoes& opcoes, const MapasImportacao& mapas,
                         const ConjuntosLidos& conjuntos);

}  // namespace vormali
