// The network settings file "rede.json" of the data folder and this computer's own network addresses.
//
// The file holds the six keys of `Config` (core/papel_rede) in their order, pretty-printed with two blanks
// and no final newline. It is written through the atomic writer with mode 0600, because it holds the network
// key: the key is stored enciphered with the installation key ("qxs1:", core/segredos); a plain key of an
// older file is still read. Reading is lenient: a file that is missing, damaged, of the wrong types or with a
// key given twice gives the defaults, whole.
//
// Thread-safe: the settings and the serving port are the installation's (core/papel_rede), guarded there;
// reading and writing the file keep no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/papel_rede.hpp"

namespace vormali {

inline constexpr const char* kFicheiroRede = "rede.json";

// What the file's text holds, without touching the cell. `chave_simples` tells a key stored in clear (an
// older file). A key that cannot be deciphered here reads as empty with `chave_ilegivel` holding the cause.
struct LeituraRede {
    Config config;
    bool chave_simples = false;
    std::string chave_ilegivel;
};
LeituraRede ler_texto_rede(std::string_view texto);

// The file's text for a record (its key as given: the caller enciphers it).
std::string texto_rede(const Config& config);

// Reads "rede.json" of the data folder (defaults when missing or invalid) and returns it; the caller installs
// it (definir_config_rede). A key stored in clear is rewritten enciphered at once; a key that cannot be
// deciphered here reads as empty, with one line on standard error asking for it again. Never fails.
Config ler_rede_json(const std::filesystem::path& pasta_dados);

// Writes "rede.json" (key enciphered, mode 0600, atomically); the caller then installs the record
// (definir_config_rede). Throws Erro Msg "Não foi possível gravar " + path + ": " + cause.
void guardar_rede_json(const std::filesystem::path& pasta_dados, const Config& config);

// This computer's addresses on its networks, IPv4 first, then a global IPv6 one; possibly empty. No packet is
// sent: connecting a UDP socket only makes the system choose the local address towards a public server.
std::vector<std::string> endereco_local();

}  // namespace vormali
