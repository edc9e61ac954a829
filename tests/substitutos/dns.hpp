// A stand-in for name resolution, for tests: a name under ".vormali-teste" resolves to the addresses the test
// gives it, a new answer at each lookup (the last one repeating), as a name that the attacker's server
// rebinds between two lookups would; each lookup of such a name is counted. Every other name goes to the
// system's resolver. It replaces the process's getaddrinfo, which every resolver of the program calls.
//
//   teste::DnsTeste dns;
//   dns.responder("religado.vormali-teste", {{"203.0.113.7"}, {"127.0.0.1"}});
//   ... pedido_http(internet, "POST", "http://religado.vormali-teste:8080/", ...) ...
//   dns.consultas("religado.vormali-teste")   // 1
//
// Thread-safe: the answers and counts are behind a mutex. One DnsTeste at a time.
#pragma once

#include <string>
#include <vector>

namespace vormali::teste {

class DnsTeste {
  public:
    DnsTeste();
    ~DnsTeste();  // the names are forgotten
    DnsTeste(const DnsTeste&) = delete;
    DnsTeste& operator=(const DnsTeste&) = delete;

    // The answers to the lookups of `nome`, in order: each a list of numeric addresses.
    void responder(const std::string& nome, std::vector<std::vector<std::string>> respostas);
    int consultas(const std::string& nome) const;
};

}  // namespace vormali::teste
