// The signing-key and certificate methods.
#include "agt/metodos.hpp"

#include <mutex>
#include <string>

#include "agt/chave.hpp"
#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/escrita.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

// Replaces, labels and reports the key that signs documents, keeping its state in the settings
// behind `e.pool`, so one call sees what an earlier one stored. Each method checks the permission
// before it touches anything. An import parses and encodes first, then changes the key, version,
// archive and audit row in one transaction; the report loads the key before it reads the settings
// around it.
constexpr const char* kPermissao = "sistema.certificacao";

json texto_ou_nulo(const std::optional<std::string>& v) {
    return v ? json(*v) : json(nullptr);
}

}  // namespace

json agt_importar_chave(Estado& e, const ChaveIn& in) {
    Sessao s = exigir_permissao(e, kPermissao);
    std::string pem = aparar(in.pem);
    auto chave = ler_pem_pkcs8(pem);
    if (!chave) chave = ler_pem_pkcs1(pem);
    if (!chave)
        throw erro_msg(
            "Chave inválida. Use um ficheiro PEM com a chave privada RSA (BEGIN PRIVATE KEY ou BEGIN RSA "
            "PRIVATE "
            "KEY).");
    // The SAF-T files hold a signature of at most 172 characters of Base64: that of a 1024-bit key.
    if (chave->bits() != kBitsChaveAssinatura)
        throw erro_msg("A chave tem " + std::to_string(chave->bits()) +
                       " bits; a chave que assina os documentos tem de ter exactamente " +
                       std::to_string(kBitsChaveAssinatura) + " bits.");
    // Both encodings are made before a lock is taken, so a failing encoder leaves the stored key
    // untouched. A key that came as PKCS#1 is stored as PKCS#8.
    std::string pkcs8 = chave->pem_pkcs8();
    std::string publica = chave->pem_publica();
    std::string agora = agora_iso();

    // No document is signed while the key and its version change: one signed with the old key never takes
    // the new version.
    abrir_escrita(*e.pool);  // the database's write lock first, then the documents'
    std::lock_guard<std::mutex> bloqueio(e.bloqueio_documentos);
    auto tx = iniciar_transacao(*e.pool);
    // This line and the archiving below read the stored key, so both must run before it is
    // overwritten. Importing the same key again gives equal texts and keeps the version; with no
    // readable stored key the optional is empty, which differs from `publica`, so the version is
    // still checked.
    if (publica_da_chave_guardada(tx.conexao()) != publica) avancar_versao_chave_se_usada(tx.conexao());
    arquivar_chave_atual(tx.conexao(), "ANTERIOR");
    guardar_segredo_tx(tx.conexao(), kAgtChavePrivada, pkcs8);
    tx->executar("INSERT OR IGNORE INTO agt_chaves (chave_publica, origem) VALUES (?, 'IMPORTADA')", publica);
    config_guardar(tx.conexao(), kAgtChaveImportadaEm, agora);
    registar_auditoria_simples(tx.conexao(), s.id, "AGT_CHAVE", "Chave privada do produtor carregada");
    tx.confirmar();
    return json{{"chave_publica", publica}};
}

json agt_guardar_certificado(Estado& e, const CertIn& in) {
    exigir_permissao(e, kPermissao);
    config_guardar(*e.pool, kAgtNumeroCertificado, aparar(in.certificado));
    return nullptr;
}

json agt_info(Estado& e) {
    exigir_permissao(e, kPermissao);
    Pool& pool = *e.pool;
    // Loaded first because loading can create or replace the key and move the version read further
    // down.
    ChaveRsa chave = carregar_chave_assinatura(pool);
    json r = json::object();
    r["chave_publica"] = chave.pem_publica();
    r["certificado"] = agt_numero_certificado(pool);
    r["certificado_anterior"] = texto_ou_nulo(config_ler(pool, kAgtCertificadoAnterior));
    auto importada = config_ler(pool, kAgtChaveImportadaEm);
    r["chave_importada_em"] = texto_ou_nulo(importada);
    r["chave_origem"] = importada ? "IMPORTADA" : "DESENVOLVIMENTO";
    r["versao_chave"] = versao_chave_agt(pool);
    return r;
}

}  // namespace vormali
