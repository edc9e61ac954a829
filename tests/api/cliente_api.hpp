// Test support of the integration API: a raw HTTP client on loopback (bytes in, the whole reply out) and one
// API server per test program, stopped and waited for before the program ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "apoio/apoio.hpp"
#include "core/json.hpp"

namespace vormali::teste {

struct RespostaBruta {
    std::string bruta;
    int status = 0;
    std::string cabeca;  // status line and headers, each line ending in CR LF
    std::string corpo;
    json j() const { return json::parse(corpo); }
    std::optional<std::string> cabecalho(const std::string& nome) const;
};

RespostaBruta analisar_resposta(std::string bruta);

// The IPv4 loopback address the current test's requests come from: each test gets its own (127.1.x.y), so
// the failure counts of one test's addresses never lock out another's. "::1" requests come from "::1".
std::string origem_api();
// Gives the current test a new address from here on. The request log keeps one row a minute for requests
// alike without an accepted key (same address, method, path, status, key row and error; the others counted
// in it): a test that reads the row of each such request takes a new address for each.
void nova_origem_api();

// A connected socket to the address ("127.0.0.1" or "::1") and port, or -1.
int ligar_api(const char* endereco, uint16_t porta);
void enviar_bytes(int s, std::string_view bytes);
std::string ler_ate_fechar(int s);
// Sends the bytes (closing the sending side when asked) and reads the reply to its end.
RespostaBruta trocar_api(uint16_t porta, std::string_view bytes, bool fechar_envio = false,
                         const char* endereco = "127.0.0.1");
// "GET <alvo> HTTP/1.1" with the extra header lines (each ending in CR LF).
RespostaBruta get_api(uint16_t porta, const std::string& alvo, const std::string& extra = "",
                      const char* endereco = "127.0.0.1");

// The API server of the test program: one installation, started on a free port (loopback only, with the
// tunnel's entrance two above it), and started again on that port when another test left another port served
// or none.
struct ServidorApiTeste {
    Instalacao inst;
    uint16_t porta = 0;
    Estado& e() { return inst.estado(); }
    uint16_t porta_tunel() const { return static_cast<uint16_t>(porta + 2); }
};
ServidorApiTeste& servidor_api_teste();

}  // namespace vormali::teste
