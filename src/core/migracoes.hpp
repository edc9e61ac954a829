// The migration scripts carried inside the program and the runner that brings a database up to date. Every
// applied script is recorded in `registo_migracoes` with its SHA-384 checksum; a database whose record names
// a script the program lacks, or whose script text changed, is refused untouched.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace vormali {

class Conexao;

struct ScriptMigracao {
    int64_t versao;
    std::string_view descricao;
    std::string_view sql;
    std::array<uint8_t, 48> checksum;  // SHA-384 of `sql`, computed at build time
};

// The scripts of migrations/, in ascending version (generated at build time).
const std::vector<ScriptMigracao>& migracoes_embutidas();

inline constexpr const char* kTabelaMigracoes = "registo_migracoes";

// A script about to be applied: the `passo`-th (from 1) of the `passos` this run applies. `base_nova`: the
// database had no script applied before (it is being made, not brought up to date).
struct PassoMigracao {
    const ScriptMigracao& script;
    size_t passo;
    size_t passos;
    bool base_nova;
};

// Applies the scripts that have no record, in ascending version, each in its own transaction; `antes` is
// called before each, on this thread. Throws Erro Migracao with the runner's text when a record is
// unsuccessful, unknown or its checksum differs, or a script fails.
void aplicar_migracoes(Conexao& c, std::span<const ScriptMigracao> scripts,
                       const std::function<void(const PassoMigracao&)>& antes = {});

}  // namespace vormali
