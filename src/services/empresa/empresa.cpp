// The company record and its two methods.
#include "services/empresa/empresa.hpp"

#include "agt/chave.hpp"
#include "core/config.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/entidades/nif.hpp"

namespace vormali {

namespace {

// Writes the single company row after checking it, and reads it back as a JSON object with the
// certificate numbers and a NIF warning added. Saving from the front end passes through
// empresa_guardar, whose permission check comes before guardar_empresa looks at the data. Reading
// passes through empresa_obter, which needs a session, and then ler_empresa, which does not. The
// warning repeats the NIF tests of the save on the stored value, so the two must change together.
bool logo_aceite(const std::string& logo) {
    if (logo.empty()) return true;
    // The limit applies to the encoded text. Base64 spends 4 characters on 3 bytes, so 1 400 000
    // characters carry about 1 050 000 bytes of image, roughly the 1 MB the message names.
    if (logo.size() > kLogoMaximo) return false;
    return logo.starts_with("data:image/png;base64,") || logo.starts_with("data:image/jpeg;base64,");
}

}  // namespace

void guardar_empresa(Pool& pool, const EmpresaIn& in) {
    std::string nome = aparar(in.nome);
    // The normalised form is what gets checked and stored; aviso_nif_empresa warns when a stored
    // NIF differs from it.
    std::string nif = normalizar_nif(aparar(in.nif));
    if (nome.empty() || nif.empty()) throw erro_msg("Nome e NIF da empresa são obrigatórios.");
    // The company's NIF stands on every signed document, the e-invoices and the SAF-T file: the Angolan rule,
    // and never the final consumer's number (the files need ten characters or more).
    if (!nif_valido(nif) || nif == kNifConsumidor) throw erro_msg(mensagem_nif_invalido(nif));
    if (in.logo && !logo_aceite(*in.logo))
        throw erro_msg("O logótipo deve ser PNG ou JPEG com menos de 1 MB.");
    // The column holds the JSON as text, which ler_empresa parses again; without a value the
    // optional stays empty and NULL is written.
    std::optional<std::string> bancos;
    if (in.bancos) bancos = in.bancos->dump();
    // The fixed id 1 makes the first save an insert and each later one a conflict that updates the
    // same row. Callers must send the complete record, since a field left out is erased rather
    // than kept.
    pool.executar(
        "INSERT INTO empresa (id, nome, designacao_comercial, nif, endereco, localidade, provincia, "
        "telefone, "
        "email, regime_iva, rodape, bancos, logo) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET nome = excluded.nome, designacao_comercial = "
        "excluded.designacao_comercial, "
        "nif = excluded.nif, endereco = excluded.endereco, localidade = excluded.localidade, "
        "provincia = excluded.provincia, telefone = excluded.telefone, email = excluded.email, "
        "regime_iva = excluded.regime_iva, rodape = excluded.rodape, bancos = excluded.bancos, "
        "logo = excluded.logo",
        nome, in.designacao_comercial, nif, in.endereco, in.localidade, in.provincia, in.telefone, in.email,
        in.regime_iva.value_or("GERAL"), in.rodape, bancos, in.logo);
}

std::optional<std::string> aviso_nif_empresa(std::string_view nif, std::string_view ate_la) {
    // The middle test also warns about a NIF that passes nif_valido but is not stored in its
    // normalised form.
    if (nif_valido(nif) && normalizar_nif(nif) == nif && nif != kNifConsumidor) return std::nullopt;
    return "O NIF da empresa (" + std::string(nif) +
           ") não é válido: em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI (9 algarismos, 2 "
           "letras e 3 algarismos). Corrija-o em Empresa → Dados da empresa; até lá, " +
           std::string(ate_la) + ".";
}

json empresa_obter(Estado& e) {
    sessao_atual(e);
    return ler_empresa(*e.pool);
}

json ler_empresa(Pool& pool) {
    // Without a row the value is null, and the is_object tests below keep it so.
    json valor = pool.linha("SELECT * FROM empresa WHERE id = 1").value_or(json(nullptr));
    if (valor.is_object()) {
        auto it = valor.find("bancos");
        if (it != valor.end() && it->is_string()) {
            // With exceptions off, malformed text yields a discarded value instead of throwing,
            // and the field then keeps its original text.
            json lido = json::parse(it->get<std::string>(), nullptr, false);
            if (!lido.is_discarded()) *it = std::move(lido);
        }
    }
    std::string certificado = agt_numero_certificado(pool);
    auto anterior = config_ler(pool, "agt.certificado_anterior");
    if (valor.is_object()) {
        valor["certificado"] = certificado;
        valor["certificado_anterior"] = anterior ? json(*anterior) : json(nullptr);
        const auto nif = valor.find("nif");
        // Reading a JSON null as a string would throw, so a missing or NULL NIF is judged as empty
        // text.
        const auto aviso =
            aviso_nif_empresa(nif != valor.end() && nif->is_string() ? nif->get<std::string>() : "");
        valor["aviso_nif"] = aviso ? json(*aviso) : json(nullptr);
    }
    return valor;
}

json empresa_guardar(Estado& e, const EmpresaIn& in) {
    exigir_permissao(e, "sistema.configuracoes");
    guardar_empresa(*e.pool, in);
    return nullptr;
}

}  // namespace vormali
