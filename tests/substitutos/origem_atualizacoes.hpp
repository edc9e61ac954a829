// A local stand-in of a web update origin, for tests: an HTTPS server (the test authority's certificate)
// serving GET requests from a table of paths and their bytes, 404 for anything else, and recording the paths
// asked for. Other tests use a plain folder as the origin.
//
//   teste::AutoridadeTeste ac;
//   ac.confiar();
//   teste::OrigemAtualizacoesTeste origem(ac);
//   origem.publicar("/canal/vormali-atualizacao.json", manifesto.dump());
//   origem.url("/canal")                 // "https://localhost:PORT/canal"
//   origem.pedidos()                     // {"/canal/vormali-atualizacao.json", ...}
//
// Thread-safe: the table and the recorded paths are behind a mutex.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "substitutos/servidores.hpp"

namespace vormali::teste {

class OrigemAtualizacoesTeste {
  public:
    explicit OrigemAtualizacoesTeste(const AutoridadeTeste& ac);
    ~OrigemAtualizacoesTeste();
    OrigemAtualizacoesTeste(const OrigemAtualizacoesTeste&) = delete;
    OrigemAtualizacoesTeste& operator=(const OrigemAtualizacoesTeste&) = delete;

    // Serves `bytes` at `caminho` (replacing what was there).
    void publicar(const std::string& caminho, std::string bytes);
    // "https://localhost:PORT" + caminho.
    std::string url(std::string_view caminho = "") const;
    // The request targets received, in order.
    std::vector<std::string> pedidos() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> ficheiros_;
    std::vector<std::string> pedidos_;
    std::unique_ptr<ServidorHttp> servidor_;  // last: stopped first
};

}  // namespace vormali::teste
