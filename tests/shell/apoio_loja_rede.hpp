// A shop's server station for the tests of its client stations: the program, window-less, on a data folder of
// its own with a company, an administrator and an article, listening for stations with a network key. Its
// home folder, and so its exports folder, lies in the test's temporary folder, beside the data folder a
// client station of it may use.
//
//   teste::ServidorDaLoja loja;
//   teste::escrever_ficheiro(loja.cliente() / "rede.json", loja.rede_json_cliente());
//   ... the client station, the program on loja.cliente() or an installation with loja.config_cliente() ...
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apoio/apoio.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/papel_rede.hpp"

namespace vormali::teste {

class ServidorDaLoja {
  public:
    // `preparar` runs on the server's installation, signed in as the administrator, before it is started.
    explicit ServidorDaLoja(const std::function<void(Estado&)>& preparar = {});

    static constexpr const char* kLogin = "admin";
    static constexpr const char* kSenha = "Adm1n-2026";

    // The data folder meant for a client station (not made).
    std::filesystem::path cliente() const { return pasta_ / "cliente"; }
    // The server's exports folder.
    std::filesystem::path exportacoes() const { return pasta_ / "casa-servidor" / "Downloads"; }
    // A client station's network settings for this server, as settings and as the text of "rede.json".
    Config config_cliente() const;
    std::string rede_json_cliente() const;

    // A cash sale of one article, paid in cash.
    json venda() const;
    // The signed documents of the server's database, in order: number and station.
    json documentos() const;

  private:
    PastaTemporaria pasta_;
    std::filesystem::path dados_ = pasta_ / "servidor";
    uint16_t porta_;
    int64_t artigo_ = 0;
    std::optional<ProgramaEmFundo> programa_;
};

}  // namespace vormali::teste
