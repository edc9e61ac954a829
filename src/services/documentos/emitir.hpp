// Issuing a document ("documentos.emitir"): the one operation that stores every commercial document. In
// order: the type's permission, the documents lock, the signing key loaded (made on a new installation) and
// one write transaction ("BEGIN IMMEDIATE"), inside which the key that signs and its version are read
// together (another program on the data folder may replace the key); the header checks (verificacoes.hpp),
// the lines (calculo_linhas.hpp), the money side (totais.hpp); then the series, the number and signature
// (assinatura.hpp), the cash session, the document row and its lines, the effects (efeitos.hpp) and the
// commit. The reply is the stored document as "documentos.obter" gives it, read after the commit.
//
// Every refusal comes before the first write or rolls it back, so a refused document leaves nothing behind,
// not even a used number. The retainer billing calls documentos_emitir directly, with an EmitirIn of its own
// and a step of its own on the transaction.
//
// Thread-safe: the emissions of one Estado are serialised by its `bloqueio_documentos` and by the database's
// write lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "services/documentos/registos.hpp"

namespace vormali {

struct Estado;
class Conexao;

// Work of a caller done on the emission's own write transaction, after the document and its effects are
// written and just before the commit, with the new document's id: its writes commit or roll back with the
// document, and a throw refuses the document as any check would.
using PassoEmissao = std::function<void(Conexao&, int64_t documento_id)>;

// The integration API's "Idempotency-Key" value of the request being served on this thread, installed for
// the one issue call it makes (beside the key's request context, with the same lifetime). A document issued
// under an API key's context while it is installed records (key, value) in `api_idempotencia` in its own
// write transaction: a second request with the same value clashes on that table's primary key and its
// document, number included, is rolled back.
// `impressao` (the fingerprint of the request's body) is recorded beside the value.
class EscopoIdempotencia {
  public:
    explicit EscopoIdempotencia(std::optional<std::string> valor, std::string impressao = {});
    ~EscopoIdempotencia();
    EscopoIdempotencia(const EscopoIdempotencia&) = delete;
    EscopoIdempotencia& operator=(const EscopoIdempotencia&) = delete;

  private:
    std::optional<std::string> anterior_;
    std::string impressao_anterior_;
};

// The date `dias` days after the date `data` ("%Y-%m-%d"), when `dias` > 0 and `data` reads as a date;
// otherwise `data` unchanged. Pure.
std::string data_vencimento_prazo(std::string_view data, int64_t dias);

// The body of "documentos.emitir". Throws Erro: NaoAutenticado or SemPermissao from the type's permission,
// Msg with the refusal of the first check that fails, Db. A failure of the final read is returned although
// the document is stored. It tells the call that its reply is the document it created (core/escrita.hpp,
// resposta_e_documento): only the method's body calls it.
json documentos_emitir(Estado& e, const EmitirIn& in);
// The same with a step of the caller on the write transaction (the retainer billing links the billed period
// to its invoice so that an invoice is never left without its period), for a caller whose reply is its own.
json documentos_emitir_com_passo(Estado& e, const EmitirIn& in, const PassoEmissao& passo);

}  // namespace vormali
