// Secret settings: values enciphered with the installation key as "qxs1:" + Base64(nonce || ciphertext ||
// tag) (AES-256-GCM). The key is 32 random bytes in the file "vormali.chave" of the data folder, loaded once
// at start-up; it never enters the database, so a copy of the database alone reveals no secret. Thread-safe:
// the key cell holds the key of the data folder loaded last, behind its own lock; cifrar/decifrar keep no
// other shared state.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/cripto.hpp"
#include "core/db.hpp"

namespace vormali {

inline constexpr const char* kFicheiroChave = "vormali.chave";
inline constexpr const char* kPrefixoCifrado = "qxs1:";

// Loads (or creates, mode 0600) the installation key of the data folder into the process-wide cell, in place
// of any key loaded before. Throws Erro Msg with the key file's message, and then leaves no key at all:
// nothing may be enciphered with another folder's key.
void carregar_chave_instalacao(const std::filesystem::path& pasta_dados);
// 32 bytes from the secure random source.
Bytes gerar_chave_mestra();
// The installation key. Throws Erro Msg when it was not loaded yet: a random stand-in would make every secret
// written in this run unreadable later.
Bytes chave_mestra();
// Whether a key is loaded in this process.
bool chave_mestra_carregada();

// Enciphers a plain text.
std::string cifrar(std::string_view claro);

struct Decifrado {
    std::optional<std::string> texto;  // the plain value on success
    std::string erro;                  // one of the three short error texts otherwise
};
// Deciphers a stored value; a value without the exact "qxs1:" prefix is plain text and returned unchanged.
Decifrado decifrar(std::string_view guardado);
// Whether a stored value is in the enciphered form.
bool esta_cifrado(std::string_view guardado);

// The plain value of a secret setting, or none when absent. Throws Erro Db, or Erro Msg when undecipherable.
std::optional<std::string> ler_segredo(Pool& pool, std::string_view chave);
void guardar_segredo(Pool& pool, std::string_view chave, std::string_view claro);
// The same on the caller's open write transaction.
void guardar_segredo_tx(Conexao& c, std::string_view chave, std::string_view claro);
// Enciphers in place the secret settings still stored in plain text; returns how many. Throws the first
// error.
int migrar_segredos(Pool& pool);

}  // namespace vormali
