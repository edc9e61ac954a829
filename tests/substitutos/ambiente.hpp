// Test support: environment variables set for the length of a test and restored afterwards.
//
//   teste::Ambiente amb({"HTTP_PROXY", "NO_PROXY"});  // remembers them and clears them
//   amb.definir("HTTP_PROXY", "http://p.ao:3128");     // restored (or removed) when `amb` is destroyed
//
// Not thread-safe: environment variables are process-wide; use it on the test's own thread only.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vormali::teste {

class Ambiente {
  public:
    explicit Ambiente(std::vector<std::string> nomes) {
        for (const auto& n : nomes) {
            guardar(n);
            ::unsetenv(n.c_str());
        }
    }
    ~Ambiente() {
        for (const auto& [n, v] : antes_) {
            if (v)
                ::setenv(n.c_str(), v->c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }
    Ambiente(const Ambiente&) = delete;
    Ambiente& operator=(const Ambiente&) = delete;

    void definir(const std::string& nome, const std::string& valor) {
        guardar(nome);
        ::setenv(nome.c_str(), valor.c_str(), 1);
    }
    void apagar(const std::string& nome) {
        guardar(nome);
        ::unsetenv(nome.c_str());
    }

  private:
    void guardar(const std::string& n) {
        if (antes_.count(n)) return;
        const char* v = std::getenv(n.c_str());
        antes_[n] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> antes_;
};

}  // namespace vormali::teste
