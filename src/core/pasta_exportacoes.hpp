// The exports folder: where the files made for the user are written (the SAF-T files, the lists and reports
// the screens export, the inventory file, the copy of the database). One rule, here: the user's download
// folder as the desktop names it (XDG_DOWNLOAD_DIR in "user-dirs.dirs" of the user's configuration folder:
// "~/Transferências" on a desktop in Portuguese), else "Downloads" in the home folder, else (no home folder
// known) the data folder. The folder is made, with the folders above it, by the first file written into it.
// The same setting names the desktop's other folders (the desktop, the documents) for whoever looks for the
// user's files in them.
//
// Thread-safe: the functions keep no state.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vormali {

// The exports folder for a home folder and a configuration folder (the value of XDG_CONFIG_HOME; "" or a
// relative path: "~/.config"), read from "user-dirs.dirs" there. `casa` empty: the data folder. A setting
// whose value is neither "$HOME/..." nor an absolute path is not one.
std::filesystem::path pasta_exportacoes_de(const std::string& casa, const std::string& configuracao,
                                           const std::filesystem::path& pasta_dados);

// The folder "user-dirs.dirs" sets for `chave` ("XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR"),
// read as pasta_exportacoes_de reads the download folder (the last setting holds); none when the file is
// missing or sets none, or `casa` is empty.
std::optional<std::filesystem::path> pasta_do_utilizador_de(const std::string& casa,
                                                            const std::string& configuracao,
                                                            std::string_view chave);

// The same from this process's HOME and XDG_CONFIG_HOME.
std::filesystem::path pasta_exportacoes_padrao(const std::filesystem::path& pasta_dados);

// Makes the exports folder when it is missing (and the folders above it). Throws std::system_error with the
// file system's reason (a file standing in its place: "não é uma pasta"), which the writer words as a failure
// to write its file.
void criar_pasta_exportacoes(const std::filesystem::path& pasta);

}  // namespace vormali
