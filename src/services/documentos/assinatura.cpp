// The signed text, the control characters and the numbering and signing step of the emission.
#include "services/documentos/assinatura.hpp"

#include "agt/chave.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/texto.hpp"
#include "services/documentos/numeracao_importada.hpp"
#include "services/documentos/tipos.hpp"

namespace vormali {

std::string mensagem_a_assinar(std::string_view data_emissao, std::string_view data_hora,
                               std::string_view numero_doc, int64_t total, std::string_view hash_anterior) {
    std::string r;
    r.reserve(data_emissao.size() + data_hora.size() + numero_doc.size() + hash_anterior.size() + 24);
    r.append(data_emissao).append(";").append(data_hora).append(";").append(numero_doc).append(";");
    r.append(formatar_centimos(total)).append(";").append(hash_anterior);
    return r;
}

std::string assinar_texto(const ChaveRsa& chave, std::string_view texto) {
    return assinar_sha1_base64(chave, texto);
}

std::string caracteres_controlo(std::string_view assinatura) {
    // Base64 is ASCII, so positions in characters are positions in bytes.
    std::string r;
    for (size_t i : {0u, 10u, 20u, 30u})
        if (i < assinatura.size()) r += assinatura[i];
    return r;
}

DocumentoNumerado numerar_e_assinar(Conexao& tx, const PedidoAssinatura& p) {
    int64_t ultimo_numero = 0;
    std::string ultimo_hash;
    std::optional<std::string> data_ultimo;
    bool da_agt = false;
    {
        auto st = tx.preparar(
            "SELECT ultimo_numero, ultimo_hash, data_ultimo, fe_agt FROM series WHERE tipo_codigo = ? AND "
            "serie = ?");
        st.ligar_todos(p.tipo.codigo, p.serie);
        if (!st.passo())
            throw Erro::db("no rows returned by a query that expected to return at least one row");
        ultimo_numero = st.inteiro(0);
        ultimo_hash = st.texto(1);
        data_ultimo = st.texto_opcional(2);
        da_agt = st.inteiro_opcional(3) == 1;
    }

    // A last document dated ahead (issued while a clock ran ahead) holds the series until that date: the
    // refusal says how to go on issuing meanwhile, in a series of the kind the series in use is.
    if (data_ultimo && p.data_emissao < std::string_view(*data_ultimo)) {
        const std::string& t = p.tipo.codigo;
        throw erro_msg("A data do documento (" + std::string(p.data_emissao) +
                       ") é anterior à do último documento da série " + std::string(p.serie) + " (" +
                       *data_ultimo + "). Para continuar a emitir " + t + ", " +
                       (da_agt
                            ? "peça à AGT outra série de " + t + " em AGT e fiscal → Facturação electrónica"
                            : "crie outra série de " + t +
                                  " em AGT e fiscal → Séries e marque-a como série por defeito") +
                       "; a série " + std::string(p.serie) + " volta a aceitar documentos a partir de " +
                       *data_ultimo + ".");
    }

    DocumentoNumerado d;
    d.numero = ultimo_numero + 1;
    d.numero_doc = p.tipo.codigo + " " + std::string(p.serie) + "/" + std::to_string(d.numero);
    // A number the imported history holds is refused in words, before anything is signed or written.
    verificar_numero_livre(tx, p.tipo.codigo, p.serie, d.numero, d.numero_doc);
    if (p.tipo.assinado) {
        d.hash = assinar_texto(
            p.chave, mensagem_a_assinar(p.data_emissao, p.data_hora, d.numero_doc, p.total, ultimo_hash));
        d.hash_controlo = caracteres_controlo(d.hash);
        d.hash_versao = std::string(p.versao_chave);
    }
    tx.executar(
        "UPDATE series SET ultimo_numero = ?, ultimo_hash = ?, data_ultimo = ? WHERE tipo_codigo = ? AND "
        "serie = ?",
        d.numero, p.tipo.assinado ? d.hash : ultimo_hash, p.data_emissao, p.tipo.codigo, p.serie);
    return d;
}

}  // namespace vormali
