// The update methods: "atualizacao.estado", "atualizacao.guardar", "atualizacao.verificar",
// "atualizacao.descarregar" and "atualizacao.instalar". They run on the calling station itself, also on a
// client station: each station keeps its own "atualizacao.json" and checks for itself.
//
// Thread-safety: any worker thread; the manifest and package are fetched on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct AtualizacaoGuardarIn {
    std::string fonte;
    std::optional<std::string> chave_publica;  // absent or null: keep the stored key; blank: remove it
    static constexpr std::string_view nome_registo = "GuardarIn";
    static constexpr auto campos() {
        return std::tuple{campo("fonte", &AtualizacaoGuardarIn::fonte),
                          campo("chave_publica", &AtualizacaoGuardarIn::chave_publica)};
    }
};

struct InstalarIn {
    std::string ficheiro;
    static constexpr std::string_view nome_registo = "InstalarIn";
    static constexpr auto campos() { return std::tuple{campo("ficheiro", &InstalarIn::ficheiro)}; }
};

// A session; the running version, platform, stored origin and whether a key is stored.
json atualizacao_estado(Estado& e);
// "sistema.atualizacoes"; stores the origin (https:// or a folder) and the public key, with an audit row
// "ATUALIZACAO" naming the origin before and after and whether the key was added, changed or removed (never
// its text); the file takes its new content once that row is committed; null.
json atualizacao_guardar(Estado& e, const AtualizacaoGuardarIn& in);
// A session; reads the manifest and tells whether it announces a newer version.
json atualizacao_verificar(Estado& e);
// "sistema.atualizacoes"; downloads and checks this platform's package, then makes the safety copy (not on a
// client station). {"ficheiro", "versao", "copia"}.
json atualizacao_descarregar(Estado& e);
// "sistema.atualizacoes"; opens a downloaded installer that still matches its side file; null.
json atualizacao_instalar(Estado& e, const InstalarIn& in);

}  // namespace vormali
