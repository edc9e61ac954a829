// Start-up sequence.
#include "core/arranque.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/segredos.hpp"

namespace vormali {

std::filesystem::path pasta_dados_padrao() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::filesystem::path(xdg) / kIdentificador;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kIdentificador;
    return std::filesystem::current_path() / kIdentificador;
}

int64_t ler_posto_json(const std::filesystem::path& pasta) {
    std::ifstream f(pasta / kFicheiroPosto, std::ios::binary);
    if (!f) return 1;
    std::stringstream ss;
    ss << f.rdbuf();
    json j = json::parse(ss.str(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return 1;
    auto it = j.find("posto_id");
    if (it == j.end() || !it->is_number_integer()) return 1;
    if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return 1;
    return it->get<int64_t>();
}

std::unique_ptr<Estado> arrancar(const OpcoesArranque& opcoes) {
    std::filesystem::path pasta = opcoes.pasta_dados ? *opcoes.pasta_dados : pasta_dados_padrao();
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
    if (ec)
        throw Erro::msg("Não foi possível criar a pasta de dados " + pasta.string() + ": " + ec.message());

    carregar_chave_instalacao(pasta);

    auto pool = abrir_base_dados(pasta / kFicheiroBase);

    try {
        migrar_segredos(*pool);
    } catch (const Erro& e) {
        std::fprintf(stderr, "Não foi possível cifrar os segredos guardados: %s\n", e.texto().c_str());
    }

    auto estado = std::make_unique<Estado>(pasta, pool);
    recarregar_posto(*estado, ler_posto_json(pasta));
    return estado;
}

}  // namespace vormali
