// A local stand-in of the tax authority's e-invoicing service, for tests: an HTTPS server (the test
// authority's certificate) answering the four operations under "/sigt/fe/v1/" ("registarFactura",
// "obterEstado", "solicitarSerie", "listarSeries").
//
// Every request is checked as the service would: POST, the Basic credentials it was given (401 otherwise),
// a JSON body, and every compact JWS (RS256) verified with the right public key: `jwsSoftwareSignature`
// with the software producer's, `jwsSignature` and each `jwsDocumentSignature` with the taxpayer's, their
// payloads matching the envelope, and each document's customer country one the tax authority's schema lists
// (the SAF-T (AO) schema of the test fixtures). What it finds wrong is recorded per call and answered with 400
// and an `errorList`. A sound request gets the standard answer:
//   registarFactura -> {"requestID": "PED-<n>"}
//   obterEstado     -> {"resultCode": 0, "requestID", "documentStatusList": [{"documentNo", "documentStatus":
//                       "V"} for each document of that request]}
//   solicitarSerie  -> {"seriesFEResult": {"seriesCode": "<type><year>E<n>"}}
//   listarSeries    -> {"seriesListResult": {"seriesInfo": [{"seriesCode", "documentType", "seriesYear",
//                       "establishmentNumber"}, ... the series handed out so far]}}
// A test scripts the next replies (`roteirizar`), each given in place of the standard answer once the call
// has been recorded and checked. It may also hold the next call unanswered (`reter`) to see what the program
// does meanwhile: `esperar_retida` returns once that call is recorded and held, `soltar` lets it answer.
//
//   teste::AutoridadeTeste ac;
//   ac.confiar();
//   teste::ServicoFeTeste agt(ac, {"utilizador", "senha"}, chave_software.pem_publica(),
//                             chave_contribuinte.pem_publica());
//   config_guardar(pool, "fe.endereco", agt.endereco());      // "https://localhost:PORT/sigt/fe/v1"
//   agt.roteirizar(teste::resposta_http(500, "<html>...</html>"));
//   agt.chamadas()[0].falhas                                   // empty when all was right
//
// Thread-safe: the recorded calls, the script and the handed-out series are behind a mutex.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "substitutos/servidores.hpp"

namespace vormali::teste {

struct ChamadaFe {
    std::string operacao;  // the last segment of the path
    std::optional<std::string> autorizacao;
    json envelope;  // the body as JSON (null when it was not JSON)
    std::string corpo;
    std::vector<std::string> payloads;  // the signed payload texts, in the order they were checked
    std::vector<std::string> falhas;    // what the stand-in found wrong; empty for a sound request
};

// Verifies a compact RS256 JWS (the exact protected header {"typ":"JOSE","alg":"RS256"}, Base64url without
// padding) with a PEM public key; gives the signed payload, or none with the reason in `falha`.
std::optional<std::string> verificar_jws(const std::string& jws, const std::string& pem_publica,
                                         std::string& falha);

class ServicoFeTeste {
  public:
    ServicoFeTeste(const AutoridadeTeste& ac, Credenciais credenciais, std::string pem_publica_software,
                   std::string pem_publica_contribuinte);
    ~ServicoFeTeste();
    ServicoFeTeste(const ServicoFeTeste&) = delete;
    ServicoFeTeste& operator=(const ServicoFeTeste&) = delete;

    // "https://localhost:PORT/sigt/fe/v1" + sufixo.
    std::string endereco(std::string_view sufixo = "") const;
    // The next call is answered with `r` (in the order scripted) after it is recorded and checked.
    void roteirizar(Resposta r);
    std::vector<ChamadaFe> chamadas() const;
    // Holds the next call, once recorded, until `soltar`.
    void reter();
    // Waits until the held call has arrived (recorded and held).
    void esperar_retida();
    void soltar();

  private:
    Resposta tratar(const PedidoRecebido& p);
    json resposta_padrao(const std::string& operacao, const json& env);

    Credenciais credenciais_;
    std::string pem_software_;
    std::string pem_contribuinte_;
    mutable std::mutex mutex_;
    std::vector<ChamadaFe> chamadas_;
    std::deque<Resposta> roteiro_;
    std::map<std::string, std::vector<std::string>> pedidos_;  // requestID -> documentNo of its documents
    json series_ = json::array();
    std::condition_variable retencao_;
    enum class Retencao { Nenhuma, Pedida, Retida } retencao_estado_ = Retencao::Nenhuma;
    std::unique_ptr<ServidorHttp> servidor_;  // last: stopped first
};

}  // namespace vormali::teste
