// The e-invoicing settings: the loader of `ConfigFe` from `config` and the company row, and the reading of
// the two RSA keys, checked when they are stored and again when they are used.
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/erro.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/empresa/empresa.hpp"
#include "services/fe/fe.hpp"

namespace vormali {

namespace {

constexpr size_t kBytesMinimosModulo = 256;  // 2048 bits

// A stored value that counts only when it is not empty.
std::string ou_padrao(const std::optional<std::string>& v, std::string_view padrao) {
    return v && !v->empty() ? *v : std::string(padrao);
}

// Turns a stored empty key into no key, so that chaves_fe has a single case of absence to test.
std::optional<std::string> sem_vazio(std::optional<std::string> v) {
    if (v && v->empty()) return std::nullopt;
    return v;
}

}  // namespace

// Reads the settings afresh on each call and does not reject missing ones: they become empty text,
// a default or no value. The checks come later, in exigir_nif_empresa_fe, chaves_fe and
// chamar_agt, when something is about to be signed or sent.
ConfigFe carregar_config_fe(Pool& pool) {
    ConfigFe c;
    c.nif = pool.valor<std::string>("SELECT nif FROM empresa WHERE id = 1").value_or("");
    c.ativo = interruptor_ligado(config_ler(pool, "fe.ativo"));
    // Production needs the exact text PROD; a missing value or another spelling selects HML.
    c.ambiente = config_ler(pool, "fe.ambiente") == "PROD" ? "PROD" : "HML";
    c.desde = config_ler(pool, "fe.desde").value_or("");
    c.utilizador = config_ler(pool, "fe.utilizador").value_or("");
    c.senha = ler_segredo(pool, "fe.senha").value_or("");
    c.numero_validacao = config_ler(pool, "fe.numero_validacao").value_or("");
    c.produto = ou_padrao(config_ler(pool, "fe.produto"), "Vormali");
    c.estabelecimento = ou_padrao(config_ler(pool, "fe.estabelecimento"), "SEDE");
    c.chave_software = sem_vazio(ler_segredo(pool, "fe.chave_software"));
    c.chave_contribuinte = sem_vazio(ler_segredo(pool, "fe.chave_contribuinte"));
    c.endereco = config_ler(pool, "fe.endereco").value_or("");
    return c;
}

void exigir_nif_empresa_fe(const ConfigFe& cfg) {
    if (auto aviso = aviso_nif_empresa(cfg.nif, "nada é enviado à AGT pela Facturação Electrónica"))
        throw erro_msg(*aviso);
}

ChaveRsa ler_chave_rsa_pem(std::string_view pem) {
    const std::string texto = aparar(pem);
    // Tries the two PEM forms in turn, after trimming the blank space that pasted keys often
    // carry.
    std::optional<ChaveRsa> chave = ler_pem_pkcs8(texto);
    if (!chave) chave = ler_pem_pkcs1(texto);
    if (!chave) throw erro_msg("Chave privada inválida (PEM PKCS#8 ou PKCS#1).");
    // Rounds the bit length up to whole bytes: 2048 bits give 256 and pass, 1024 give 128 and are
    // refused.
    const size_t bytes_modulo = (static_cast<size_t>(chave->bits()) + 7) / 8;
    if (bytes_modulo < kBytesMinimosModulo) throw erro_msg("A chave RSA tem de ter pelo menos 2048 bits.");
    return *chave;
}

// Each missing key has its own message, checked before either is parsed. Parsing goes through
// ler_chave_rsa_pem again, so a stored key that is malformed or too short stops here, before any
// signing.
ChavesFe chaves_fe(const ConfigFe& cfg) {
    if (!cfg.chave_software)
        throw erro_msg("Falta a chave privada do produtor do software (Facturação Electrónica).");
    if (!cfg.chave_contribuinte)
        throw erro_msg("Falta a chave privada do contribuinte emitida pela AGT (Facturação Electrónica).");
    ChaveRsa software = ler_chave_rsa_pem(*cfg.chave_software);
    return ChavesFe{software, ler_chave_rsa_pem(*cfg.chave_contribuinte)};
}

}  // namespace vormali
