// A fresh installation in a temporary data folder with a session holding every permission, for benchmarks
// that go through the whole method layer. The folder is removed when the installation ends.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "core/permissoes.hpp"
#include "shell/arranque.hpp"

namespace vormali::bench {

struct InstalacaoAdmin {
    std::filesystem::path pasta;
    std::unique_ptr<Estado> estado;

    explicit InstalacaoAdmin(std::string_view nome) {
        pasta = std::filesystem::temp_directory_path() /
                ("vormali-bench-" + std::string(nome) + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(pasta);
        estado = arrancar({.pasta_dados = pasta});
        Sessao s;
        s.id = 1;
        s.perfil = "ADMIN";
        s.nivel = 3;
        for (const auto& c : catalogo_permissoes())
            s.permissoes.emplace_back(c.codigo);
        definir_sessao(*estado, s);
    }
    ~InstalacaoAdmin() {
        estado.reset();
        std::filesystem::remove_all(pasta);
    }
    InstalacaoAdmin(const InstalacaoAdmin&) = delete;
    InstalacaoAdmin& operator=(const InstalacaoAdmin&) = delete;
};

// A figure of /proc/self/status in MB ("VmHWM", "VmRSS").
inline double status_mb(std::string_view campo) {
    std::ifstream f("/proc/self/status");
    std::string linha;
    while (std::getline(f, linha))
        if (linha.starts_with(campo) && linha.size() > campo.size() && linha[campo.size()] == ':')
            return std::strtod(linha.c_str() + campo.size() + 1, nullptr) / 1024.0;  // kB
    return -1;
}

// From here on VmHWM counts from the present resident size.
inline void reiniciar_pico() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace vormali::bench
