// The search for the earlier system's export files in the usual places of the computer: the exports folder,
// the desktop, download and documents folders as the desktop's user-dirs setting names them
// (core/pasta_exportacoes), six folders under the user's home folder by their English names and the mounted
// volumes, each to a depth of one folder, at most 500 entries per folder. Files are recognised by their
// extension "sardup" alone; nothing is opened.
//
// Thread-safety: each call builds its own list; it only reads the file system (run it on the blocking pool).
#pragma once

#include <filesystem>
#include <set>
#include <vector>

#include "core/json.hpp"

namespace vormali {

// Every export file under the search roots, as {"caminho", "nome", "tamanho", "modificado"}, newest first
// (equal times in the order found, unknown times last). Never fails: what cannot be read is skipped. On this
// system the mounted volumes are the entries of /media/<user> and /run/media/<user>.
json procurar_exportacoes(const std::filesystem::path& pasta_exportacoes);

// The same with the folders whose entries are the mounted volumes given.
json procurar_exportacoes(const std::filesystem::path& pasta_exportacoes,
                          const std::vector<std::filesystem::path>& pastas_volumes);

// Appends the export files of one folder to `resultado`, descending into its subfolders (not links, not
// names beginning with ".") while `profundidade` is at least 1; `vistos` holds the paths already listed.
void varrer_pasta(const std::filesystem::path& pasta, int profundidade, json& resultado,
                  std::set<std::filesystem::path>& vistos);

// Whether a file name has the extension "sardup" (A-Z in any case; a name beginning with "." has none).
bool nome_exportacao(std::string_view nome);

}  // namespace vormali
