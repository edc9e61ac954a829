// Test support for electronic invoicing: two 2048-bit RSA keys made once per test program (the software
// producer's and the taxpayer's), PEM forms of a key, a 1024-bit key, and an installation whose settings
// point at a running stand-in of the tax authority's service.
#pragma once

#include <memory>
#include <string>

#include "agt/chave.hpp"
#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"
#include "substitutos/servico_fe.hpp"

namespace vormali::teste {

struct ChavesFeTeste {
    ChaveRsa software;
    ChaveRsa contribuinte;
};

// The two 2048-bit keys, generated on first use.
const ChavesFeTeste& chaves_fe_teste();
// The key as PKCS#1 PEM ("RSA PRIVATE KEY").
std::string pem_pkcs1(const ChaveRsa& chave);

// A fresh installation (company NIF "5000111222", user 1 signed in as administrator) whose e-invoicing
// settings hold the two keys, the user "produtor" with password "s3nha", the validation number "123/AGT/2026"
// and `fe.endereco` pointing at a stand-in of the service trusted through a test authority.
class FeComServico {
  public:
    FeComServico();
    Instalacao inst;
    AutoridadeTeste ac;
    std::unique_ptr<ServicoFeTeste> agt;
    Estado& e() { return inst.estado(); }
    Pool& pool() { return inst.pool(); }
};

// Inserts `n` unsigned documents of the type without lines (total 114 cêntimos), numbered "<tipo> T/<id>",
// dated `data`; returns the id of the first (the others follow it).
int64_t criar_documentos_fe(Pool& pool, int n, const std::string& tipo = "FT",
                            const std::string& data = "2026-01-05", int importado = 0,
                            const std::string& estado = "N");
// Switches e-invoicing on, communicating documents dated from `desde`.
void ligar_fe(Pool& pool, const std::string& desde = "2026-01-01");

}  // namespace vormali::teste
