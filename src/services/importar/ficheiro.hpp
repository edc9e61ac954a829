// The earlier system's export file: a gzip-compressed (or plain) JSON Lines text made of a header line, then
// per table a start line naming its columns, its records as JSON arrays and an end line, and at the end a
// completion line. Opening a file unpacks it once, on the blocking pool, into a private temporary file while
// indexing its tables (names, columns, byte positions and record counts; records are only counted, never
// held); the import run then reads one table at a time from the temporary file.
//
// A hostile file cannot take the memory or the disk: a line longer than `LimitesExportacao::linha` is refused
// before it is held whole, and a gzip file may unpack to at most `razao` times its own size (never less than
// `minimo_descomprimido`), so the temporary copy stays within that bound.
//
// The temporary file lives in a private folder of the data folder (mode 0700), is created new with mode 0600
// (never over an existing file or through a link) and is removed when its FicheiroExportacao is destroyed,
// whatever the outcome of the call that opened it.
//
// Thread-safety: a FicheiroExportacao belongs to the one call that opened it; it is not changed after
// opening.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "services/importar/origem.hpp"

namespace vormali {

struct TabelaExportacao {
    std::string nome;                  // as written in the file
    std::vector<std::string> colunas;  // empty when "colunas" is not an array of texts only
    uint64_t posicao = 0;              // offset of the first record in the temporary file
    int64_t registos = 0;              // record lines counted
};

struct LimitesExportacao {
    uint64_t linha = uint64_t{16} << 20;                  // bytes of one line, its line feed included
    uint64_t minimo_descomprimido = uint64_t{256} << 20;  // a gzip file may always unpack to this much
    uint64_t razao = 100;                                 // ... or to this many times its own size
};

class FicheiroExportacao : public OrigemImportacao {
  public:
    FicheiroExportacao(std::filesystem::path temporario, uint64_t maximo_linha)
        : temporario_(std::move(temporario)), maximo_linha_(maximo_linha) {}
    ~FicheiroExportacao() override;  // removes the temporary file; a failure is ignored
    FicheiroExportacao(const FicheiroExportacao&) = delete;
    FicheiroExportacao& operator=(const FicheiroExportacao&) = delete;

    std::vector<TabelaPresente> tabelas_presentes() const override;
    std::vector<LinhaOrigem> ler_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                                          std::vector<std::string>& avisos) const override;
    void percorrer_conjunto(std::string_view chave, const MapaConjuntos& mapa,
                            std::vector<std::string>& avisos,
                            const std::function<void(const LinhaOrigem&)>& cada) const override;

    const std::filesystem::path& temporario() const { return temporario_; }

    std::vector<TabelaExportacao> indice;
    std::string origem;
    std::string data;
    std::string computador;
    std::vector<std::string> erros;  // "<table>: <exporter's error>"
    bool concluido = false;

  private:
    // The index entry of the table bound to the set, nullptr when there is none.
    const TabelaExportacao* entrada(std::string_view chave, const MapaConjuntos& mapa) const;

    std::filesystem::path temporario_;
    uint64_t maximo_linha_;
};

// The path as the user gave it with white space, then double quotes, removed at both ends.
std::string limpar_caminho(std::string_view caminho);

// The private folder for the import's temporary files under the data folder.
std::filesystem::path pasta_temporaria_importacao(const std::filesystem::path& pasta_dados);

// Opens an export file: checks the path, then unpacks and indexes it on the blocking pool (and waits), with
// the temporary file in `pasta_temporaria` (created private when missing). Throws Erro Msg with the texts of
// the file's failures ("Ficheiro não encontrado: ...", "Este ficheiro não é uma exportação do SARDUP ...",
// "O ficheiro está danificado ou incompleto: ...", also for a line or an unpacked content over its limit,
// ...). A file without its completion line opens with `concluido` false.
std::unique_ptr<FicheiroExportacao> abrir_exportacao(std::string_view caminho,
                                                     const std::filesystem::path& pasta_temporaria,
                                                     const LimitesExportacao& limites = {});

// A record value as a source value: true/false as Inteiro 1/0, integers in the 64-bit range as Inteiro, any
// other number as Real, texts as Texto, {"b64": strict Base64} as Bytes, anything else Nulo.
ValorOrigem valor_de_registo(const json& v);

}  // namespace vormali
