// The name resolution stand-in: getaddrinfo of this process, handing every name but the test's own to the
// next resolver in line (the C library's, or the sanitizer's in front of it).
#include "substitutos/dns.hpp"

#include <dlfcn.h>
#include <netdb.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

namespace vormali::teste {

namespace {

constexpr std::string_view kSufixo = ".vormali-teste";

struct Nome {
    std::vector<std::vector<std::string>> respostas;
    int consultas = 0;
};

std::mutex& mutex_dns() {
    static std::mutex m;
    return m;
}
std::map<std::string, Nome>& nomes() {
    static std::map<std::string, Nome> n;
    return n;
}

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

GetAddrInfo seguinte() {
    static const auto f = reinterpret_cast<GetAddrInfo>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return f;
}

}  // namespace

DnsTeste::DnsTeste() = default;

DnsTeste::~DnsTeste() {
    std::lock_guard l(mutex_dns());
    nomes().clear();
}

void DnsTeste::responder(const std::string& nome, std::vector<std::vector<std::string>> respostas) {
    std::lock_guard l(mutex_dns());
    nomes()[nome] = Nome{std::move(respostas), 0};
}

int DnsTeste::consultas(const std::string& nome) const {
    std::lock_guard l(mutex_dns());
    auto it = nomes().find(nome);
    return it == nomes().end() ? 0 : it->second.consultas;
}

}  // namespace vormali::teste

extern "C" int getaddrinfo(const char* no, const char* servico, const addrinfo* dicas, addrinfo** resultado) {
    using namespace vormali::teste;
    const std::string_view nome = no ? no : "";
    if (!nome.ends_with(kSufixo)) return seguinte()(no, servico, dicas, resultado);

    std::vector<std::string> enderecos;
    {
        std::lock_guard l(mutex_dns());
        auto it = nomes().find(std::string(nome));
        if (it == nomes().end() || it->second.respostas.empty()) return EAI_NONAME;
        Nome& n = it->second;
        const size_t i = std::min<size_t>(static_cast<size_t>(n.consultas), n.respostas.size() - 1);
        enderecos = n.respostas[i];
        ++n.consultas;
    }
    // Each address resolved as the numeric host it is, the lists joined: freeaddrinfo takes them back.
    addrinfo numerico{};
    if (dicas) numerico = *dicas;
    numerico.ai_flags |= AI_NUMERICHOST;
    addrinfo* primeiro = nullptr;
    addrinfo** fim = &primeiro;
    for (const auto& e : enderecos) {
        addrinfo* r = nullptr;
        if (seguinte()(e.c_str(), servico, &numerico, &r) != 0) continue;
        *fim = r;
        while (*fim)
            fim = &(*fim)->ai_next;
    }
    if (!primeiro) return EAI_NONAME;
    *resultado = primeiro;
    return 0;
}
