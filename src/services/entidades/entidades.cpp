// Customers and suppliers: search, record, save, delete, the NIF-in-use check and the open documents.
//
// The save checks everything before it writes, in a fixed order (the first failure is the message the user
// reads), and runs its checks and writes in one write transaction, so that two saves of one NIF at the same
// moment cannot both pass the uniqueness check and a failure part-way leaves the record as it was.
#include "services/entidades/entidades.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/ordem_nomes.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/documentos/tipos.hpp"
#include "services/entidades/nif.hpp"
#include "services/entidades/pais.hpp"

namespace vormali {

namespace {

constexpr const char* kConsumidorAlterado = "O cliente \"Consumidor Final\" não pode ser alterado.";
constexpr const char* kConsumidorEliminado =
    "O cliente \"Consumidor Final\" não pode ser eliminado nem desactivado.";

// The entity row: every column and the two balances over the record's documents in estado "N".
constexpr const char* kLinhaEntidade =
    "SELECT e.*, (SELECT COALESCE(SUM(d.valor_pendente), 0) - COALESCE(SUM(d.credito_disponivel), 0) "
    "FROM documentos d WHERE d.entidade_id = e.id AND d.estado = 'N') AS saldo, "
    "(SELECT COALESCE(SUM(d.credito_disponivel), 0) FROM documentos d "
    "WHERE d.entidade_id = e.id AND d.estado = 'N') AS credito FROM entidades e ";

// The rows besides documents and addresses that may name a record, by what they are to the user. A delete of
// a record they name would be refused by the database's foreign keys.
struct Referencia {
    const char* tabela;
    const char* o_que;
};
constexpr Referencia kReferencias[] = {
    {"movimentos_tesouraria", "movimentos de tesouraria"},
    {"cc_regularizacoes", "regularizações de conta corrente"},
    {"fidelizacao_movimentos", "movimentos de pontos de fidelização"},
    {"avencas", "avenças"},
    {"matriculas", "matrículas"},
    {"of_viaturas", "viaturas da oficina"},
    {"of_ordens", "ordens de reparação"},
};

// The refusal of deleting a record that other rows name: what names it, or (a kind of row this list does not
// know, as the database finds it) other records.
Erro eliminacao_recusada(const std::string& nome, const std::vector<std::string>& o_que) {
    std::string lista;
    for (size_t i = 0; i < o_que.size(); ++i)
        lista += (i == 0 ? "" : i + 1 == o_que.size() ? " e " : ", ") + o_que[i];
    return erro_msg("Não é possível eliminar «" + nome + "»: " +
                    (o_que.empty() ? std::string("há outros registos que o indicam") : "tem " + lista) +
                    ". Desactive-o em vez de o eliminar.");
}

size_t caracteres(const std::string& t) {
    size_t n = 0;
    for (unsigned char c : t)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The permission each record type needs: "F" supplier, "A" both, anything else customer.
void exigir_permissoes_tipo(Estado& e, std::string_view tipo) {
    if (tipo == "F" || tipo == "A") exigir_permissao(e, "fornecedores");
    if (tipo != "F") exigir_permissao(e, "clientes");
}

// A personal field remembered for its own column update: the column and the value (none = NULL).
struct CampoPessoal {
    const char* coluna;
    std::optional<std::string> valor;
};

// A present personal text: trimmed, blank as NULL, at most `maximo` characters.
std::optional<std::string> texto_pessoal(const std::string& texto, const char* coluna, size_t maximo) {
    std::string t = aparar(texto);
    if (t.empty()) return std::nullopt;
    if (caracteres(t) > maximo) {
        std::string nome(coluna);
        for (auto& c : nome)
            if (c == '_') c = ' ';
        throw erro_msg("Texto demasiado longo em " + nome + " (até " + std::to_string(maximo) +
                       " caracteres).");
    }
    return t;
}

bool pais_valido(const std::string& p) {
    return p.size() == 2 && p[0] >= 'A' && p[0] <= 'Z' && p[1] >= 'A' && p[1] <= 'Z';
}

}  // namespace

void validar_eliminar_entidade(Estado& e, int64_t id) {
    if (id == 1) throw erro_msg(kConsumidorEliminado);
    sessao_atual(e);
    validar_eliminar_entidade(e, *e.pool->obter(), id);
}

void validar_eliminar_entidade(Estado& e, Conexao& c, int64_t id) {
    if (id == 1) throw erro_msg(kConsumidorEliminado);
    // The session comes before the read, so that a caller without one cannot learn which ids exist.
    sessao_atual(e);
    auto tipo = c.valor<std::string>("SELECT tipo FROM entidades WHERE id = ?", id);
    if (!tipo) throw Erro::nao_encontrado();
    exigir_permissao(e, *tipo == "F" ? "fornecedores" : "clientes");
}

namespace {

constexpr int64_t kLimiteLista = 2000;
constexpr const char* kFiltroLista =
    "(?1 IS NULL OR e.tipo = ?1 OR e.tipo = 'A') AND (e.nome LIKE ?2 OR e.nif LIKE ?2 OR "
    "IFNULL(e.telefone,'') LIKE ?2 OR IFNULL(e.email,'') LIKE ?2)";

}  // namespace

const std::string& sql_pagina_entidades() {
    static const std::string pagina =
        std::string(
            "SELECT id FROM (SELECT * FROM (SELECT o.id AS id, o.chave AS k FROM entidades_ordem o "
            "CROSS JOIN entidades e ON e.id = o.id WHERE o.chave IS NOT NULL AND e.id <> 1 AND "
            "(e.ativo = 1) = (?3 = 1) AND ") +
        kFiltroLista +
        " ORDER BY o.chave, o.id LIMIT ?4) UNION ALL SELECT o.id, chave_pt(e.nome) FROM entidades_ordem o "
        "CROSS JOIN entidades e ON e.id = o.id WHERE o.chave IS NULL AND e.id <> 1 AND (e.ativo = 1) = (?3 "
        "= 1) AND " +
        kFiltroLista + ") ORDER BY k, id LIMIT ?4";
    return pagina;
}

json entidades_listar(Estado& e, const EntidadeFiltro& in) {
    sessao_atual(e);
    static const std::string primeiro =
        std::string("SELECT e.id FROM entidades e WHERE e.id = 1 AND ") + kFiltroLista;
    static const std::string linhas =
        std::string(kLinhaEntidade) + "WHERE e.id IN (SELECT value FROM json_each(?))";
    const std::string padrao = "%" + aparar(in.q.value_or("")) + "%";
    auto c = e.pool->obter();
    // "Consumidor Final" first, then the active records, then (when asked) the inactive ones.
    std::vector<int64_t> ids;
    if (c->valor<int64_t>(primeiro, in.tipo, padrao)) ids.push_back(1);
    for (const int64_t ativos : {1, 0}) {
        if (ativos == 0 && !in.inativos.value_or(false)) break;
        if (static_cast<int64_t>(ids.size()) >= kLimiteLista) break;
        auto st = c->preparar(sql_pagina_entidades());
        st.ligar_todos(in.tipo, padrao, ativos, kLimiteLista - static_cast<int64_t>(ids.size()));
        while (st.passo())
            ids.push_back(st.inteiro(0));
    }
    if (ids.empty()) return json::array();
    return ordenar_pelos_ids(c->linhas(linhas, json(ids).dump()), ids);
}

json entidades_obter(Estado& e, const IdIn& in) {
    sessao_atual(e);
    auto r = e.pool->linha(std::string(kLinhaEntidade) + "WHERE e.id = ?", in.id);
    if (!r) throw Erro::nao_encontrado();
    return *r;
}

json entidades_guardar(Estado& e, const EntidadeIn& in) {
    // 1. The permission of the sent type; on an update also that of the stored type, so that a holder of one
    //    of the two codes cannot rewrite a record of the other side by sending another type.
    exigir_permissoes_tipo(e, in.tipo.value_or("C"));
    auto tx = iniciar_transacao(*e.pool);
    if (in.id) {
        auto guardado = tx->valor<std::string>("SELECT tipo FROM entidades WHERE id = ?", *in.id);
        if (!guardado) throw Erro::nao_encontrado();
        exigir_permissoes_tipo(e, *guardado);
    }

    // 2. Personal text fields, in this order.
    std::vector<CampoPessoal> pessoais;
    const struct {
        const std::optional<std::string>* valor;
        const char* coluna;
        size_t maximo;
    } textos[] = {{&in.pessoa_contacto, "pessoa_contacto", 120},
                  {&in.telefone2, "telefone2", 40},
                  {&in.documento_identificacao, "documento_identificacao", 40},
                  {&in.nacionalidade, "nacionalidade", 60},
                  {&in.profissao, "profissao", 80}};
    for (const auto& t : textos)
        if (*t.valor) pessoais.push_back({t.coluna, texto_pessoal(**t.valor, t.coluna, t.maximo)});

    // 3. Birth date.
    if (in.data_nascimento) {
        std::optional<std::string> data = aparar(*in.data_nascimento);
        if (data->empty()) {
            data.reset();
        } else {
            if (!data_iso_valida(*data)) throw erro_msg("Data de nascimento inválida.");
            if (*data < "1900-01-01" || *data > hoje_iso())
                throw erro_msg("A data de nascimento tem de estar entre 1900 e hoje.");
        }
        pessoais.push_back({"data_nascimento", data});
    }

    // 4. Sex.
    if (in.sexo) {
        std::optional<std::string> sexo = maiusculas_unicode(aparar(*in.sexo));
        if (sexo->empty())
            sexo.reset();
        else if (*sexo != "M" && *sexo != "F")
            throw erro_msg("Sexo: M ou F.");
        pessoais.push_back({"sexo", sexo});
    }

    // 5-6. Name, and the final consumer.
    const std::string nome = aparar(in.nome);
    if (nome.empty()) throw erro_msg("O nome é obrigatório.");
    if (in.id && *in.id == 1) throw erro_msg(kConsumidorAlterado);

    // 7-8. The NIF, unique among active records (the placeholder aside).
    std::string nif = in.nif ? normalizar_nif(*in.nif) : std::string();
    if (nif.empty()) nif = kNifConsumidor;
    if (nif != kNifConsumidor) {
        auto outro = tx->valor<std::string>(
            "SELECT nome FROM entidades WHERE nif = ? AND id <> ? AND ativo = 1", nif, in.id.value_or(0));
        if (outro) throw erro_msg("O NIF " + nif + " já está registado para \"" + *outro + "\".");
    }
    // A NIF on signed documents stays with its record: the SAF-T files name a document's buyer by the record,
    // so a new NIF would be reported for invoices signed and printed with the old one. The same holds for a
    // supplier's purchases recorded here (unsigned): the acquisitions file names them under the supplier's
    // record. A record without one (or with the generic one) may still receive it.
    if (in.id)
        if (auto guardada = tx->linha("SELECT nif, tipo FROM entidades WHERE id = ?", *in.id)) {
            const std::string antigo =
                (*guardada)["nif"].is_string() ? normalizar_nif((*guardada)["nif"].get<std::string>()) : "";
            const std::string ficha = (*guardada)["tipo"] == "F" ? "fornecedor" : "cliente";
            if (!antigo.empty() && antigo != kNifConsumidor && antigo != nif) {
                if (tx->valor<int64_t>(
                        "SELECT 1 FROM documentos WHERE entidade_id = ? AND hash <> '' LIMIT 1", *in.id))
                    throw erro_msg(
                        "O NIF " + antigo +
                        " já está em documentos assinados desta ficha e não pode ser alterado. Para "
                        "outro NIF, crie uma nova ficha de " +
                        ficha + ".");
                if (tx->valor<int64_t>("SELECT 1 FROM documentos WHERE entidade_id = ? AND importado = 0 AND "
                                       "tipo_codigo IN (" +
                                           std::string(kSqlTiposAquisicoes) + ") LIMIT 1",
                                       *in.id))
                    throw erro_msg(
                        "O NIF " + antigo +
                        " já está em documentos de compra desta ficha e não pode ser alterado. Para "
                        "outro NIF, crie uma nova ficha de " +
                        ficha + ".");
            }
        }

    // 9. Type: a text that is none of the three would drop the record out of every filtered list.
    const std::string tipo = in.tipo.value_or("C");
    if (tipo != "C" && tipo != "F" && tipo != "A") throw erro_msg("O tipo da ficha tem de ser C, F ou A.");

    // 10-11. Country, and the Angolan NIF rule (a stored NIF that breaks it may be saved again unchanged).
    std::string pais = aparar(in.pais.value_or(""));
    if (pais.empty()) pais = "AO";
    if (!pais_valido(pais)) throw erro_msg("O país indica-se pelo código de 2 letras (ex.: AO, PT, ZA).");
    // Only a country the SAF-T schema lists: one unknown code would make the period's file invalid.
    if (!pais_conhecido(pais))
        throw erro_msg("O código de país " + pais +
                       " não existe na lista ISO dos países (ex.: GB para o Reino Unido, US para os Estados "
                       "Unidos).");
    if (pais == "AO" && !nif_valido(nif)) {
        std::optional<std::string> guardado;
        if (in.id) guardado = tx->valor<std::string>("SELECT nif FROM entidades WHERE id = ?", *in.id);
        if (guardado != nif) throw erro_msg(mensagem_nif_invalido(nif));
    }

    // 12. Usual seller.
    std::optional<int64_t> vendedor;
    if (in.vendedor_id && *in.vendedor_id > 0) {
        if (!tx->valor<int64_t>("SELECT id FROM funcionarios WHERE id = ? AND ativo = 1", *in.vendedor_id))
            throw erro_msg("O vendedor habitual não é um funcionário activo.");
        vendedor = *in.vendedor_id;
    }

    // 13. Usual withholding tax.
    std::optional<std::string> retencao;
    if (in.retencao) {
        std::string r = aparar(*in.retencao);
        if (!r.empty()) {
            if (!tx->valor<std::string>("SELECT codigo FROM retencoes WHERE codigo = ? AND ativo = 1", r))
                throw erro_msg("Retenção na fonte desconhecida: " + r + ".");
            retencao = r;
        }
    }

    // 14. Main columns.
    const int64_t nivel = std::clamp<int64_t>(in.nivel_preco.value_or(1), 1, 4);
    const std::optional<std::string> observacoes = texto_aparado_opcional(in.observacoes);
    const int64_t estado = in.estado && in.estado->valor ? 1 : 0;
    int64_t id = 0;
    if (!in.id) {
        tx->executar(
            "INSERT INTO entidades (tipo, nome, nif, endereco, localidade, provincia, telefone, email, "
            "limite_credito, desconto, nivel_preco, pais, estado, observacoes) VALUES (?1, ?2, ?3, ?4, ?5, "
            "?6, "
            "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
            tipo, nome, nif, in.endereco, in.localidade, in.provincia, in.telefone, in.email,
            in.limite_credito.value_or(0), in.desconto.value_or(0.0), nivel, pais, estado, observacoes);
        id = tx->ultimo_id();
    } else {
        id = *in.id;
        tx->executar(
            "UPDATE entidades SET tipo=?1, nome=?2, nif=?3, endereco=?4, localidade=?5, provincia=?6, "
            "telefone=?7, email=?8, limite_credito=?9, desconto=?10, nivel_preco=?11, pais=?12, estado=?13, "
            "observacoes=?14 WHERE id = ?15",
            tipo, nome, nif, in.endereco, in.localidade, in.provincia, in.telefone, in.email,
            in.limite_credito.value_or(0), in.desconto.value_or(0.0), nivel, pais, estado, observacoes, id);
    }
    // Its name's place in the lists' order.
    preencher_chaves_de_ordem(tx.conexao());

    // 15-17. The optional groups, only when sent.
    if (in.retencao) tx->executar("UPDATE entidades SET retencao = ? WHERE id = ?", retencao, id);
    if (in.vendedor_id) tx->executar("UPDATE entidades SET vendedor_id = ? WHERE id = ?", vendedor, id);
    for (const char* coluna : {"pessoa_contacto", "telefone2", "documento_identificacao", "nacionalidade",
                               "profissao", "data_nascimento", "sexo"}) {
        for (const auto& p : pessoais) {
            // Column names come from the fixed list above, never from input.
            if (std::string_view(p.coluna) == coluna)
                tx->executar(std::string("UPDATE entidades SET ") + coluna + " = ? WHERE id = ?", p.valor,
                             id);
        }
    }
    tx.confirmar();
    return json{{"id", id}};
}

json entidades_eliminar(Estado& e, const IdIn& in) {
    validar_eliminar_entidade(e, in.id);
    const int64_t documentos =
        e.pool->valor<int64_t>("SELECT COUNT(*) FROM documentos WHERE entidade_id = ?", in.id).value_or(0);
    if (documentos == 0) {
        auto tx = iniciar_transacao(*e.pool);
        // Looked for inside the transaction, so that nothing can name the record between the look and the
        // delete: the refusal says what holds it, not the database's foreign-key error.
        std::vector<std::string> o_que;
        for (const Referencia& r : kReferencias)
            if (tx->valor<int64_t>(
                    std::string("SELECT 1 FROM ") + r.tabela + " WHERE entidade_id = ? LIMIT 1", in.id))
                o_que.emplace_back(r.o_que);
        const std::string nome =
            tx->valor<std::string>("SELECT nome FROM entidades WHERE id = ?", in.id).value_or("");
        if (!o_que.empty()) throw eliminacao_recusada(nome, o_que);
        tx->executar("DELETE FROM entidade_enderecos WHERE entidade_id = ?", in.id);
        try {
            tx->executar("DELETE FROM entidades WHERE id = ?", in.id);
        } catch (const Erro& erro) {
            if (erro.tipo() == Erro::Tipo::Db && erro.codigo_sqlite() == SQLITE_CONSTRAINT_FOREIGNKEY)
                throw eliminacao_recusada(nome, {});
            throw;
        }
        tx.confirmar();
        return json{{"eliminado", true}};
    }
    auto tx = iniciar_transacao(*e.pool);
    tx->executar("UPDATE entidades SET ativo = 0 WHERE id = ?", in.id);
    tx.confirmar();
    return json{{"eliminado", false}, {"desactivado", true}, {"documentos", documentos}};
}

json entidades_nif_usado(Estado& e, const NifIn& in) {
    sessao_atual(e);
    const std::string nif = normalizar_nif(in.nif);
    if (nif.empty() || nif == kNifConsumidor) return nullptr;
    auto r = e.pool->linha("SELECT id, nome FROM entidades WHERE nif = ? AND id <> ? AND ativo = 1 LIMIT 1",
                           nif, in.id.value_or(0));
    return r ? *r : json(nullptr);
}

json entidades_pendentes(Estado& e, const IdIn& in) {
    sessao_atual(e);
    return e.pool->linhas(
        "SELECT id, numero_doc, tipo_codigo, data_emissao, data_vencimento, total, valor_pendente "
        "FROM documentos WHERE entidade_id = ? AND estado = 'N' AND valor_pendente > 0 ORDER BY "
        "data_emissao, id",
        in.id);
}

}  // namespace vormali
