// Test support of the integration API.
#include "api/cliente_api.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "api/servidor.hpp"
#include "substitutos/servidores.hpp"

namespace vormali::teste {

namespace {

ServidorApiTeste* g_servidor = nullptr;

// Before the test program ends (and the leak check looks), the server goes with its installation: stopped,
// its connections and then its threads ended (with what OpenSSL kept for them).
class ServidorApiParado : public ::testing::Environment {
  public:
    void TearDown() override {
        delete g_servidor;
        g_servidor = nullptr;
        EXPECT_TRUE(esperar_fios_api(std::chrono::seconds(60)));
    }
};
const auto* const kParado = ::testing::AddGlobalTestEnvironment(new ServidorApiParado);

std::atomic<int> g_testes{0};
std::atomic<int> g_origem{1};

// A new source address for every test.
class NovaOrigem : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { g_origem = ++g_testes; }
};
const bool kOrigem = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NovaOrigem);
    return true;
}();

}  // namespace

void nova_origem_api() {
    g_origem = ++g_testes;
}

std::string origem_api() {
    const int n = g_origem.load();
    return "127.1." + std::to_string((n / 250) % 250) + "." + std::to_string(n % 250 + 1);
}

std::optional<std::string> RespostaBruta::cabecalho(const std::string& nome) const {
    auto p = cabeca.find("\r\n" + nome + ": ");
    if (p == std::string::npos) return std::nullopt;
    p += nome.size() + 4;
    return cabeca.substr(p, cabeca.find("\r\n", p) - p);
}

RespostaBruta analisar_resposta(std::string bruta) {
    RespostaBruta r;
    r.bruta = std::move(bruta);
    auto fim = r.bruta.find("\r\n\r\n");
    if (fim == std::string::npos) return r;
    r.cabeca = r.bruta.substr(0, fim + 2);
    r.corpo = r.bruta.substr(fim + 4);
    if (r.cabeca.size() > 12) r.status = std::stoi(r.cabeca.substr(9, 3));
    return r;
}

int ligar_api(const char* endereco, uint16_t porta) {
    const bool v6 = std::strchr(endereco, ':') != nullptr;
    int s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    timeval t{60, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    int r;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(porta);
        ::inet_pton(AF_INET6, endereco, &a.sin6_addr);
        r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, origem_api().c_str(), &local.sin_addr);
        ::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(porta);
        ::inet_pton(AF_INET, endereco, &a.sin_addr);
        r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (r != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

void enviar_bytes(int s, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

std::string ler_ate_fechar(int s) {
    std::string r;
    char b[8192];
    for (;;) {
        ssize_t n = ::recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        r.append(b, static_cast<size_t>(n));
    }
    return r;
}

RespostaBruta trocar_api(uint16_t porta, std::string_view bytes, bool fechar_envio, const char* endereco) {
    int s = ligar_api(endereco, porta);
    EXPECT_GE(s, 0) << endereco << ":" << porta;
    if (s < 0) return {};
    enviar_bytes(s, bytes);
    if (fechar_envio) ::shutdown(s, SHUT_WR);
    auto r = analisar_resposta(ler_ate_fechar(s));
    ::close(s);
    return r;
}

RespostaBruta get_api(uint16_t porta, const std::string& alvo, const std::string& extra,
                      const char* endereco) {
    return trocar_api(porta, "GET " + alvo + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n", false, endereco);
}

ServidorApiTeste& servidor_api_teste() {
    static ServidorApiTeste* s = [] {
        auto* novo = new ServidorApiTeste;
        registar_servidor_api(novo->e());
        novo->porta = arrancar_servidor_api(novo->e(), portas_livres(), false);
        g_servidor = novo;
        return novo;
    }();
    // Another test (switching the API off through "api.guardar", say) may have stopped it: started again.
    if (porta_servidor_api(s->e()) != s->porta) arrancar_servidor_api(s->e(), s->porta, false);
    return *s;
}

}  // namespace vormali::teste
