// Reading one document whole and listing documents.
#include "services/documentos/leitura.hpp"

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/configuracao/parametros.hpp"
#include "services/documentos/loja.hpp"
#include "services/documentos/pesquisa_numero.hpp"
#include "services/empresa/empresa.hpp"
#include "services/fidelizacao/pontos.hpp"

namespace vormali {

namespace {

constexpr std::string_view kDocumento =
    "SELECT d.*, t.descricao AS tipo_desc, t.classe, t.grupo, t.credito, t.externo, t.vias, "
    "COALESCE(u.nome, 'Utilizador ' || d.utilizador_id) AS utilizador, t.validade_dias, t.prefixo_extenso, "
    "t.texto_rodape, t.formato, o.numero_doc AS doc_origem, "
    "a.nome AS armazem, ad.nome AS armazem_destino, ua.nome AS autorizado_por_nome, pz.descricao AS "
    "prazo_desc "
    "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo LEFT JOIN utilizadores u ON u.id = "
    "d.utilizador_id LEFT JOIN utilizadores ua ON ua.id = d.autorizado_por LEFT JOIN documentos o ON o.id = "
    "d.doc_origem_id LEFT JOIN armazens a ON a.id = d.armazem_id LEFT JOIN armazens ad ON ad.id = "
    "d.armazem_destino_id LEFT JOIN prazos_pagamento pz ON pz.codigo = d.prazo WHERE d.id = ?";

// The lists of the reply, in the order they are read, each by the document id.
struct Lista {
    const char* chave;
    const char* sql;
};
constexpr Lista kListas[] = {
    // With the text of each line's exemption reason, which a printed document shows beside a 0 % line.
    {"linhas",
     "SELECT l.*, mi.descricao AS motivo_isencao_descricao FROM documento_linhas l LEFT JOIN motivos_isencao "
     "mi ON mi.codigo = l.motivo_isencao WHERE l.documento_id = ? ORDER BY l.linha"},
    {"pagamentos",
     "SELECT p.modo_codigo, m.descricao, p.valor, p.moeda, p.valor_moeda, p.cambio FROM documento_pagamentos "
     "p "
     "JOIN modos_pagamento m ON m.codigo = p.modo_codigo WHERE p.documento_id = ?"},
    {"liquidacoes",
     "SELECT r.valor, d.id, d.numero_doc, d.data_emissao, d.total FROM recibo_documentos r JOIN documentos d "
     "ON "
     "d.id = r.documento_id WHERE r.recibo_id = ?"},
    {"recibos",
     "SELECT r.valor, d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_desc, d.data_emissao, d.estado "
     "FROM recibo_documentos r JOIN documentos d ON d.id = r.recibo_id JOIN tipos_documento t ON t.codigo = "
     "d.tipo_codigo WHERE r.documento_id = ? ORDER BY d.data_emissao, d.id"},
    {"derivados",
     "SELECT d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_desc, d.data_emissao, d.total, d.estado "
     "FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo WHERE d.doc_origem_id = ? ORDER "
     "BY "
     "d.data_hora, d.id"},
    {"retencoes",
     "SELECT codigo, descricao, percentagem, base, valor FROM documento_retencoes WHERE documento_id = ? "
     "ORDER "
     "BY id"},
    {"custos",
     "SELECT c.*, t.descricao AS tipo_desc FROM documento_custos c JOIN tipos_custo t ON t.codigo = c.tipo "
     "WHERE c.documento_id = ? ORDER BY c.id"},
    {"resumo_iva",
     "SELECT l.taxa_iva_pct AS taxa, l.motivo_isencao, mi.descricao AS motivo_isencao_descricao, "
     "SUM(l.valor_liquido) AS base, SUM(l.valor_iva) AS iva FROM documento_linhas l LEFT JOIN "
     "motivos_isencao mi ON mi.codigo = l.motivo_isencao WHERE l.documento_id = ? GROUP BY l.taxa_iva_pct, "
     "l.motivo_isencao ORDER BY l.taxa_iva_pct DESC"},
};

bool tipo_comunicado(const json& codigo) {
    if (!codigo.is_string()) return false;
    const std::string& c = codigo.get_ref<const std::string&>();
    return c == "FT" || c == "FR" || c == "NC" || c == "ND" || c == "AF" || c == "RC";
}

}  // namespace

std::string estado_fe_omissao(const std::optional<std::string>& estado) {
    return estado ? *estado : std::string("PENDENTE");
}

namespace {

// The whole document; what `novo` says the document cannot hold is answered without a query. `s`, when given,
// is the session that reads it, whose store must be the document's.
json ler_documento(Estado& e, int64_t id, const DocumentoNovo* novo, const Sessao* s) {
    json r = json::object();
    json doc;
    {
        auto c = e.pool->obter();
        auto linha = c->linha(kDocumento, id);
        if (!linha) throw Erro::nao_encontrado();
        doc = std::move(*linha);
        const json& armazem = doc["armazem_id"];
        if (s)
            exigir_documento_da_loja(*s, armazem.is_number_integer()
                                             ? std::optional<int64_t>(armazem.get<int64_t>())
                                             : std::nullopt);
        for (const Lista& l : kListas) {
            const std::string_view chave = l.chave;
            const bool vazia =
                novo && ((chave == "recibos" || chave == "derivados") ||
                         (chave == "liquidacoes" && !novo->liquidacoes) ||
                         (chave == "retencoes" && !novo->retencoes) || (chave == "custos" && !novo->custos));
            r[l.chave] = vazia ? json::array() : c->linhas(l.sql, id);
        }
    }
    r["empresa"] = ler_empresa(*e.pool);

    if (json& transporte = doc["transporte"]; transporte.is_string()) {
        json lido = json::parse(transporte.get<std::string>(), nullptr, false);
        if (!lido.is_discarded()) transporte = std::move(lido);
    }

    json fe = nullptr;
    json fidelizacao = nullptr;
    {
        auto c = e.pool->obter();
        if (config_ler(*c, "fe.ativo") == "1" && tipo_comunicado(doc["tipo_codigo"]) &&
            doc["importado"] == 0) {
            const auto estado =
                c->valor<std::string>("SELECT estado FROM fe_envios WHERE documento_id = ?", id);
            fe = {{"estado", estado_fe_omissao(estado)},
                  {"nif", c->valor<std::string>("SELECT nif FROM empresa WHERE id = 1").value_or("")}};
        }
        if (!novo || novo->pontos) {
            auto st = c->preparar(
                "SELECT entidade_id, COALESCE(SUM(CASE WHEN tipo IN ('GANHO', 'DEVOLUCAO') THEN pontos END), "
                "0), COALESCE(SUM(CASE WHEN tipo IN ('RESGATE', 'ESTORNO') THEN -pontos END), 0) FROM "
                "fidelizacao_movimentos WHERE documento_id = ? AND tipo <> 'ANULACAO' GROUP BY entidade_id");
            st.ligar(1, id);
            if (st.passo()) {
                const int64_t entidade = st.inteiro(0);
                const int64_t ganhos = st.inteiro(1), gastos = st.inteiro(2);
                fidelizacao = {{"ganhos", ganhos}, {"gastos", gastos}, {"saldo", saldo_pontos(*c, entidade)}};
            }
        }
    }
    r["opcoes"] = parametros_documento(*e.pool);
    r["documento"] = std::move(doc);
    r["fe"] = std::move(fe);
    r["fidelizacao"] = std::move(fidelizacao);
    return r;
}

}  // namespace

json documentos_obter(Estado& e, const IdIn& in) {
    const Sessao s = sessao_atual(e);
    return ler_documento(e, in.id, nullptr, &s);
}

json documento_emitido(Estado& e, int64_t id, const DocumentoNovo& novo) {
    const Sessao s = sessao_atual(e);
    return ler_documento(e, id, &novo, &s);
}

json documento_criado(Estado& e, int64_t id) {
    return ler_documento(e, id, nullptr, nullptr);
}

namespace {

// Where the documents of a period sit in the list's order, the moment of issue (`data_hora`): the walk
// newest first starts and stops there instead of going through the whole history. A document's moment begins
// with its date of issue, except for a few (a manual document typed in days later, an imported one whose
// moment was kept apart from its date), which two partial indexes (idx_docs_fora_da_data_*) hold, by date and
// by moment: the bounds take those of the period in, and when none lies near the period, every document
// between the bounds is one of the period, and the walk need not look at each one's date.
struct LimitesMomento {
    std::optional<std::string> desde;     // d.data_hora >= desde
    std::optional<std::string> antes_de;  // d.data_hora < antes_de
    std::optional<std::string> ate;       // d.data_hora <= ate
    bool exactos = false;                 // every document between them is of the period
};

LimitesMomento limites_do_periodo(Conexao& c, const std::optional<std::string>& de,
                                  const std::optional<std::string>& ate) {
    LimitesMomento r;
    if (!de && !ate) return r;
    // A moment begins with its date: one on a day from `de` on is at or after `de`, whatever `de` is. One
    // whose date (ten characters) is at most a date `ate` of ten characters is before `ate` followed by a
    // byte that UTF-8 never holds, and one after it is not.
    r.desde = de;
    const bool dez = (!de || de->size() == 10) && (!ate || ate->size() == 10);
    if (ate && ate->size() == 10) r.antes_de = *ate + '\xff';
    r.exactos = dez;
    {
        std::string sql =
            "SELECT min(data_hora), max(data_hora) FROM documentos INDEXED BY idx_docs_fora_da_data_por_data "
            "WHERE substr(data_hora, 1, 10) <> data_emissao AND data_emissao >= ?1";
        if (ate) sql += " AND data_emissao <= ?2";
        auto st = c.preparar(sql);
        st.ligar(1, de.value_or(""));
        if (ate) st.ligar(2, *ate);
        if (st.passo() && !st.nulo(0)) {
            r.exactos = false;
            const std::string primeiro = st.texto(0), ultimo = st.texto(1);
            if (r.desde && primeiro < *r.desde) r.desde = primeiro;
            if (r.antes_de && ultimo >= *r.antes_de) {
                r.antes_de.reset();
                r.ate = ultimo;
            }
        }
    }
    if (r.exactos) {
        // A document out of its day whose moment lies between the bounds may be of another period.
        std::string sql =
            "SELECT 1 FROM documentos INDEXED BY idx_docs_fora_da_data_por_momento "
            "WHERE substr(data_hora, 1, 10) <> data_emissao AND data_hora >= ?1";
        if (r.antes_de) sql += " AND data_hora < ?2";
        auto st = c.preparar(sql + " LIMIT 1");
        st.ligar(1, r.desde.value_or(""));
        if (r.antes_de) st.ligar(2, *r.antes_de);
        r.exactos = !st.passo();
    }
    return r;
}

// More types than this in a group and its list walks the plain list's index (each type is a branch of the
// query).
constexpr size_t kMaxTiposGrupo = 64;

}  // namespace

json documentos_listar(Estado& e, const FiltroDocumentos& f) {
    const Sessao s = sessao_atual(e);
    const auto tipo = texto_aparado_opcional(f.tipo);
    const auto classe = texto_aparado_opcional(f.classe);
    const auto grupo = texto_aparado_opcional(f.grupo);
    const auto de = texto_aparado_opcional(f.de);
    const auto ate = texto_aparado_opcional(f.ate);
    const auto estado = texto_aparado_opcional(f.estado);
    const auto q = texto_aparado_opcional(f.q);
    auto c = e.pool->obter();

    // The walk newest first follows one index: the ranges of a number searched for, else the customer's,
    // the state's (the documents not in the normal state are few) or the type's, else the plain list's; a
    // group's list walks the index of each of its types at once, merged in the list's order. The other
    // filters are written "+column", which keeps them off every index, so that none of them leads the
    // database to read the rows it matches and sort them. The period bounds the walk on the moment of issue.
    std::optional<std::vector<std::pair<std::string, std::string>>> intervalos;
    // A text that names a whole series ("FR H/", "2026/") matches most of its rows: the list's own order
    // finds its first rows at once.
    if (q)
        if (auto n = ler_numero_procurado(*q); n && !n->digitos.empty())
            intervalos = intervalos_numero(*c, *n);
    enum class Via { lista, numero, entidade, estado, tipo, grupo };
    Via via = intervalos                 ? Via::numero
              : f.entidade_id            ? Via::entidade
              : estado && *estado != "N" ? Via::estado
              : tipo                     ? Via::tipo
                                         : Via::lista;
    // A group's list: a branch of the walk for each of its types (of the class asked for), every row of
    // which is in the list but for the period and the normal state. Not with a search text or a store,
    // which a type's index does not hold: a branch with no row of them would be read to its end before the
    // first row came.
    std::vector<std::string> tipos_grupo;
    if (via == Via::lista && grupo && !q && !s.armazem_id) {
        auto st = c->preparar(
            "SELECT codigo FROM tipos_documento WHERE grupo = ?1 AND (?2 IS NULL OR classe = ?2) ORDER BY "
            "codigo");
        st.ligar(1, *grupo);
        if (classe)
            st.ligar(2, *classe);
        else
            st.ligar(2, nullptr);
        while (st.passo())
            tipos_grupo.push_back(st.texto(0));
        if (tipos_grupo.empty()) return json::array();
        if (tipos_grupo.size() <= kMaxTiposGrupo) via = Via::grupo;
    }
    auto coluna = [via](Via v, const char* nome) { return std::string(via == v ? "" : "+") + nome; };

    // The row shown (`mostrada`, "r"). The walk of the plain list's index (`d`) reads nothing but that index,
    // which holds every column its filters read, and the document's row is read by its id only for the rows
    // the list shows: a row passed over costs no step towards the table. Walking another index, the row
    // walked is the one shown.
    const std::string mostrada = via == Via::lista ? "r" : "d";
    auto da_mostrada = [&mostrada](std::initializer_list<const char*> nomes) {
        std::string r;
        for (const char* nome : nomes)
            r += ", " + mostrada + "." + nome + " AS " + nome;
        return r;
    };
    // Each named, so that the order of a group's merged branches can name them.
    std::string colunas =
        "SELECT " + mostrada + ".id AS id" + da_mostrada({"numero_doc", "tipo_codigo"}) +
        ", t.descricao AS tipo_desc, t.classe, t.grupo" +
        da_mostrada({"data_emissao", "data_hora", "data_vencimento", "entidade_id", "entidade_nome",
                     "entidade_nif", "total_liquido", "total_iva", "total", "total_retencao",
                     "valor_pendente", "estado", "hash_controlo", "doc_externo", "importado"}) +
        ", COALESCE(u.nome, 'Utilizador ' || " + mostrada + ".utilizador_id) AS utilizador";
    // The type's row before the document's, so that a type's filter passes a row over before it is read.
    colunas += " FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo ";
    if (via == Via::lista) colunas += "CROSS JOIN documentos r ON r.id = d.id ";
    colunas += "LEFT JOIN utilizadores u ON u.id = " + mostrada + ".utilizador_id WHERE 1 = 1";
    std::string sql;
    std::vector<json> valores;
    auto parametro = [&](json v) {
        valores.push_back(std::move(v));
        return "?" + std::to_string(valores.size());
    };
    auto condicao = [&](const std::optional<std::string>& valor, const std::string& texto) {
        if (valor) sql += texto + parametro(*valor);
    };
    condicao(tipo, " AND " + coluna(Via::tipo, "d.tipo_codigo") + " = ");
    condicao(classe, " AND t.classe = ");
    const LimitesMomento limites = via != Via::numero ? limites_do_periodo(*c, de, ate) : LimitesMomento{};
    if (!limites.exactos) {
        condicao(de, " AND +d.data_emissao >= ");
        condicao(ate, " AND +d.data_emissao <= ");
    }
    condicao(limites.desde, " AND d.data_hora >= ");
    condicao(limites.antes_de, " AND d.data_hora < ");
    condicao(limites.ate, " AND d.data_hora <= ");
    if (q) {
        // A text without LIKE's wildcards is looked for by contem (core/db.cpp), which finds what the LIKE
        // finds at a fraction of its cost on each row walked.
        const bool curingas = q->find_first_of("%_") != std::string::npos;
        const std::string padrao = parametro(curingas ? "%" + *q + "%" : *q);
        auto procura = [&padrao, curingas](const std::string& t) {
            if (!curingas)
                return "contem(" + padrao + ", " + t + ".numero_doc, " + t + ".entidade_nome, " + t +
                       ".entidade_nif, " + t + ".doc_externo)";
            return "(" + t + ".numero_doc LIKE " + padrao + " OR " + t + ".entidade_nome LIKE " + padrao +
                   " OR " + t + ".entidade_nif LIKE " + padrao + " OR IFNULL(" + t +
                   ".doc_externo, '') LIKE " + padrao + ")";
        };
        sql += " AND " + procura("d");
        // A number: the documents the text can sit in, from the index of numbers and the one of the other
        // texts with a "/"; the condition above still decides each of them.
        if (intervalos) {
            json pares = json::array();
            for (auto& [de_numero, ate_numero] : *intervalos)
                pares.push_back(json::array({std::move(de_numero), std::move(ate_numero)}));
            sql += " AND d.id IN (SELECT x.id FROM json_each(" + parametro(pares.dump()) +
                   ") r JOIN documentos x ON x.numero_doc >= r.value ->> 0 AND x.numero_doc < r.value ->> 1 "
                   "UNION ALL SELECT x.id FROM documentos x WHERE " +
                   condicao_textos_com_barra("x") + " AND " + procura("x") + ")";
        }
    }
    if (f.entidade_id)
        sql += " AND " + coluna(Via::entidade, "d.entidade_id") + " = " + parametro(*f.entidade_id);
    condicao(estado, " AND " + coluna(Via::estado, "d.estado") + " = ");
    if (via == Via::estado) sql += " AND d.estado <> 'N'";  // what the state's index holds
    condicao(grupo, " AND t.grupo = ");
    if (s.armazem_id) sql += " AND " + condicao_loja_sql("d.armazem_id", parametro(*s.armazem_id));

    if (via == Via::grupo) {
        // One branch per type, each walking that type's index newest first; the merge keeps the list's order
        // and stops at its limit.
        const std::string condicoes = std::move(sql);
        sql.clear();
        for (const std::string& t : tipos_grupo) {
            if (!sql.empty()) sql += " UNION ALL ";
            sql += colunas + " AND d.tipo_codigo = " + parametro(t) + condicoes;
        }
        sql += " ORDER BY data_hora DESC, id DESC LIMIT " + parametro(f.limite.value_or(1000));
    } else {
        sql = colunas + sql + " ORDER BY d.data_hora DESC, d.id DESC LIMIT " +
              parametro(f.limite.value_or(1000));
    }

    auto st = c->preparar(sql);
    for (size_t i = 0; i < valores.size(); ++i)
        st.ligar(static_cast<int>(i + 1), valores[i]);
    json r = json::array();
    while (st.passo())
        r.push_back(st.linha());
    return r;
}

}  // namespace vormali
