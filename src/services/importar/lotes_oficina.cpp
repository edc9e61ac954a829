// Stock batches of the import (with their opening balance, switching an article to batch control where its
// batches and its stock agree) and the car workshop: vehicles, service orders and their lines.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/texto.hpp"
#include "services/importar/etapas.hpp"
#include "services/importar/tardias.hpp"

namespace vormali {

// Tries the source id first, in the run's map and then in `artigos.id_origem`, which also finds
// articles stored before this run. An id that matches nothing falls through to the reference,
// looked up in the same two places. With no match it returns nullopt: the batch stage then skips
// its row, while a service order line is stored without an article.
std::optional<int64_t> artigo_por_origem(Transacao& tx, const MapasImportacao& mapas,
                                         const LinhaOrigem& linha) {
    if (auto id = inteiro_origem(linha, {"IdArtigo"})) {
        if (auto it = mapas.artigos.find(*id); it != mapas.artigos.end()) return it->second;
        if (auto a = tx->valor<int64_t>("SELECT id FROM artigos WHERE id_origem = ?", std::to_string(*id)))
            return a;
    }
    // The map's keys are references in lower case, so the one read must be folded the same way
    // before the lookup.
    if (auto ref = coluna_origem(linha, {"Referencia", "ReferenciaArtigo"})) {
        if (auto it = mapas.artigos_referencia.find(minusculas_unicode(*ref));
            it != mapas.artigos_referencia.end())
            return it->second;
        if (auto a = tx->valor<int64_t>("SELECT id FROM artigos WHERE lower(referencia) = lower(?)", *ref))
            return a;
    }
    return std::nullopt;
}

// The map is keyed by the bare source id, but `entidades.id_origem` holds it behind "C:": client
// 15 is "15" in the map and "C:15" in the table. Gives nullopt when the row has no id or nobody
// matches.
std::optional<int64_t> cliente_por_origem(Transacao& tx, const MapasImportacao& mapas,
                                          const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    if (auto it = mapas.clientes.find(*id); it != mapas.clientes.end()) return it->second;
    return tx->valor<int64_t>("SELECT id FROM entidades WHERE id_origem = ?", "C:" + *id);
}

// Works in two passes. The first writes every batch row; the second compares each article's
// batches with its stock and turns batch control on where they agree. The comparison reads the
// tables, so it must wait until all rows are written, and the article's stock must already be
// there.
void importar_lotes(ContextoEtapa& c) {
    const auto& lotes = c.conjuntos["lotes"];
    if (lotes.empty()) return;
    std::vector<std::pair<int64_t, int64_t>> artigos_dias;
    int64_t contador = 0;
    for (const auto& l : lotes) {
        auto artigo = artigo_por_origem(c.tx, c.mapas, l);
        if (!artigo) continue;
        auto lote = coluna_origem(l, {"Lote"});
        if (!lote) continue;
        // A warehouse that is absent from the row or not in the map falls back to id 1.
        int64_t armazem = 1;
        if (auto a = inteiro_origem(l, {"IdArmazem"}))
            if (auto it = c.mapas.armazens.find(*a); it != c.mapas.armazens.end()) armazem = it->second;
        const double quantidade = numero_origem(l, {"Qtd", "Quantidade"}).value_or(0.0);
        // A missing cost becomes 0, which the upsert below takes as "not given" and so keeps the
        // cost already stored.
        const int64_t custo = centimos_origem(numero_origem(l, {"PrecoCusto", "CustoMedio"}).value_or(0.0));
        // A new batch gets the source quantity both as balance and as opening balance. One already
        // stored has its opening balance replaced and its quantity rebuilt from it plus its own
        // movements: if the source now gives 12 and the movements sum to -3, the quantity becomes
        // 9. Dates missing in the source keep the stored ones, and the last entry, last exit and
        // active flag are written only on insert.
        c.tx->executar(
            "INSERT INTO lotes (artigo_id, armazem_id, lote, data_fabrico, validade, quantidade, "
            "saldo_inicial, custo, "
            "ultima_entrada, ultima_saida, ativo) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?10) "
            "ON CONFLICT(artigo_id, armazem_id, lote) DO UPDATE SET saldo_inicial = ?6, "
            "data_fabrico = COALESCE(?4, data_fabrico), validade = COALESCE(?5, validade), "
            "custo = CASE WHEN ?7 > 0 THEN ?7 ELSE custo END, "
            "quantidade = ?6 + (SELECT IFNULL(SUM(m.quantidade), 0) FROM lote_movimentos m WHERE m.lote_id = "
            "lotes.id)",
            *artigo, armazem, *lote, data_origem(l, {"DataFabrico"}),
            data_origem(l, {"DataValidade", "Validade"}), quantidade, custo,
            data_hora_origem(l, {"UltimaEntrada"}), data_hora_origem(l, {"UltimaSaida"}),
            booleano_origem(l, {"Status", "Ativo"}) == false ? 0 : 1);
        artigos_dias.emplace_back(*artigo, inteiro_origem(l, {"DiasAviso"}).value_or(30));
        ++contador;
    }
    contar_importados(c.rel.contagens, "Lotes", contador);

    // Sorting brings the rows of one article together with the fewest warning days first, and the
    // loop takes only the first of each: (7, 30) and (7, 15) leave article 7 with 15 days.
    std::sort(artigos_dias.begin(), artigos_dias.end());
    int64_t discordantes = 0;
    std::optional<int64_t> anterior;
    for (const auto& [artigo, dias] : artigos_dias) {
        if (anterior == artigo) continue;
        anterior = artigo;
        // Counts the warehouses where batches and stock differ. The UNION ALL also brings in a
        // warehouse found in just one of the tables: batches of 4 and 6 against a stock of 10
        // agree, but a second warehouse with stock 5 and no batch makes the count 1. The tolerance
        // absorbs rounding in the sums.
        const int64_t armazens =
            c.tx->valor<int64_t>(
                    "SELECT COUNT(*) FROM (SELECT armazem_id FROM (SELECT armazem_id, quantidade "
                    "AS lote, 0 AS stock FROM lotes WHERE artigo_id = ?1 UNION ALL SELECT "
                    "armazem_id, 0, quantidade FROM stock WHERE artigo_id = ?1) GROUP BY "
                    "armazem_id HAVING abs(SUM(lote) - SUM(stock)) > 0.000001)",
                    artigo)
                .value_or(0);
        if (armazens > 0) {
            ++discordantes;
            continue;
        }
        // Composite articles are left as they are, even when their sums agree. The warning days
        // are held between 0 and 3650.
        c.tx->executar(
            "UPDATE artigos SET controla_lote = 1, aviso_validade_dias = ? WHERE id = ? AND composto = 0",
            std::clamp<int64_t>(dias, 0, 3650), artigo);
    }
    if (discordantes > 0)
        c.rel.avisos.push_back(
            std::to_string(discordantes) +
            " artigo(s) têm lotes cuja soma não coincide com o stock: os lotes foram importados, mas "
            "o controlo por lote ficou desligado nesses artigos (ver Lotes de Artigo).");
}

namespace {

// Looks for word stems anywhere in the lower-cased text, and the order of the tests decides when
// several fit: "Reparação concluída" holds both "repar" and "conclu" and gives CONCLUIDA. Empty or
// unrecognised text gives ABERTA.
const char* estado_ordem(const std::optional<std::string>& texto) {
    const std::string t = minusculas_unicode(texto.value_or(""));
    auto algum = [&](std::initializer_list<std::string_view> l) {
        return std::any_of(l.begin(), l.end(),
                           [&](std::string_view s) { return t.find(s) != std::string::npos; });
    };
    if (algum({"cancel", "anul"})) return "CANCELADA";
    if (algum({"conclu", "termin", "fech", "entreg"})) return "CONCLUIDA";
    if (algum({"curso", "andamento", "repar"})) return "EM_CURSO";
    return "ABERTA";
}

}  // namespace

// Vehicles go first because each order needs the new id of its vehicle. Orders are then inserted
// with their lines, and linked to a sale by its number, so the sales documents must already be in
// the database for that link to be made.
void importar_oficina(ContextoEtapa& c) {
    std::unordered_map<std::string, int64_t> viaturas;
    const auto& linhas_viaturas = c.conjuntos["viaturas"];
    int64_t n_viaturas = 0;
    for (const auto& l : linhas_viaturas) {
        auto id = coluna_origem(l, {"IdViatura", "Id"});
        if (!id) continue;
        const auto cliente = cliente_por_origem(c.tx, c.mapas, texto_origem(l, {"IdCliente"}));
        const auto matricula = coluna_origem(l, {"Matricula"});
        const std::string marca = coluna_origem(l, {"Marca"}).value_or("—");
        const auto modelo = coluna_origem(l, {"Modelo"});
        const auto cor = coluna_origem(l, {"Cor"});
        const auto chassi = coluna_origem(l, {"NumeroChassi", "Chassi"});
        const auto motor = coluna_origem(l, {"NumeroSerie", "Motor"});
        const auto combustivel = coluna_origem(l, {"DescritivoCombustivel", "Combustivel"});
        const auto categoria = coluna_origem(l, {"Tipo", "TipoRegisto"});
        const int64_t km = inteiro_origem(l, {"KilometragenIncial", "Kilometragem", "Km"}).value_or(0);
        int64_t viatura;
        if (auto existente = c.tx->valor<int64_t>("SELECT id FROM of_viaturas WHERE id_origem = ?", *id)) {
            viatura = *existente;
            // A client that was not found keeps the stored owner, and the mileage never goes down:
            // 52000 stored against 48000 read stays 52000. The other columns listed take the
            // source value even when it is empty; `observacoes` is not touched.
            c.tx->executar(
                "UPDATE of_viaturas SET entidade_id = COALESCE(?, entidade_id), matricula = ?, marca = ?, "
                "modelo = ?, cor = ?, chassi = ?, motor = ?, combustivel = ?, categoria = ?, km = max(km, ?) "
                "WHERE id = ?",
                cliente, matricula, marca, modelo, cor, chassi, motor, combustivel, categoria, km, viatura);
        } else {
            c.tx->executar(
                "INSERT INTO of_viaturas (entidade_id, matricula, marca, modelo, cor, chassi, motor, "
                "combustivel, categoria, km, observacoes, id_origem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?)",
                cliente, matricula, marca, modelo, cor, chassi, motor, combustivel, categoria, km,
                coluna_origem(l, {"Descricao", "Observacao"}), *id);
            viatura = c.tx->ultimo_id();
        }
        viaturas[*id] = viatura;
        ++n_viaturas;
    }
    if (!linhas_viaturas.empty()) contar_importados(c.rel.contagens, "Viaturas", n_viaturas);

    const auto& ordens = c.conjuntos["ordens"];
    // Groups the lines by order number once, so that each order finds its own without walking the
    // set again. The pointers refer to rows held in `c.conjuntos`, which must stay unchanged
    // meanwhile.
    std::unordered_map<std::string, std::vector<const LinhaOrigem*>> linhas;
    for (const auto& l : c.conjuntos["ordem_linhas"])
        if (auto n = coluna_origem(l, {"RefDocumento"})) linhas[*n].push_back(&l);
    int64_t n_ordens = 0, sem_viatura = 0;
    for (const auto& l : ordens) {
        auto numero = coluna_origem(l, {"RefDocumento", "NumeroDocumento"});
        // An order without a number is named after its source id, such as "OS 42", which gives a
        // later run the same number to recognise it by.
        if (!numero)
            if (auto id = coluna_origem(l, {"IdOrdemServico"})) numero = "OS " + *id;
        if (!numero) continue;
        std::optional<int64_t> viatura;
        if (auto v = coluna_origem(l, {"IdViatura"})) {
            if (auto it = viaturas.find(*v); it != viaturas.end())
                viatura = it->second;
            else
                viatura = c.tx->valor<int64_t>("SELECT id FROM of_viaturas WHERE id_origem = ?", *v);
        }
        // Covers both an order that names no vehicle and one whose vehicle is neither in this run
        // nor in the database.
        if (!viatura) {
            ++sem_viatura;
            continue;
        }
        const auto venda = coluna_origem(l, {"DocVenvaAssociado", "DocVendaAssociado"});
        std::optional<int64_t> documento;
        if (venda) documento = c.tx->valor<int64_t>("SELECT id FROM documentos WHERE numero_doc = ?", *venda);
        // A linked sale found in `documentos` outweighs the status text. If it is not found, the
        // text decides and the sale's number is still kept in `referencia`.
        const char* estado = documento ? "FACTURADA" : estado_ordem(coluna_origem(l, {"Estado"}));
        const int64_t inseridas = c.tx->executar(
            "INSERT INTO of_ordens (numero, data_entrada, viatura_id, entidade_id, km_entrada, km_saida, "
            "referencia, "
            "diagnostico, tecnico, estado, documento_id, observacoes, utilizador_id) VALUES (?, ?, ?, ?, ?, "
            "?, ?, ?, ?, "
            "?, ?, 'Importada do SARDUP', ?) ON CONFLICT(numero) DO NOTHING",
            *numero, data_origem(l, {"DataEmissao", "Data"}).value_or(hoje_iso()), *viatura,
            cliente_por_origem(c.tx, c.mapas, texto_origem(l, {"IdCliente"})),
            inteiro_origem(l, {"KilometragenIncial", "KmUnidadeInical"}),
            inteiro_origem(l, {"KilometragenFinal", "KmUnidadeFinal"}), venda,
            coluna_origem(l, {"Diagnostico"}), coluna_origem(l, {"NomeUsuario", "Tecnico"}), estado,
            documento, c.utilizador);
        // The number already existed, so the stored order stays as it is. Going on would add its
        // lines a second time, and `ultimo_id` would not belong to this order.
        if (inseridas == 0) continue;
        const int64_t ordem = c.tx->ultimo_id();
        if (auto it = linhas.find(*numero); it != linhas.end())
            for (const LinhaOrigem* p : it->second) {
                // A line without a description is dropped; one without a quantity counts as 1.
                auto descricao = coluna_origem(*p, {"Descricao", "DescritivoPecas"});
                if (!descricao) continue;
                c.tx->executar(
                    "INSERT INTO of_ordem_linhas (ordem_id, artigo_id, descricao, quantidade) VALUES (?, ?, "
                    "?, ?)",
                    ordem, artigo_por_origem(c.tx, c.mapas, *p), *descricao,
                    numero_origem(*p, {"Qtd", "Quantidade"}).value_or(1.0));
            }
        ++n_ordens;
    }
    if (!ordens.empty()) contar_importados(c.rel.contagens, "Ordens de serviço", n_ordens);
    if (sem_viatura > 0)
        c.rel.avisos.push_back(std::to_string(sem_viatura) +
                               " ordem(ns) de serviço sem viatura correspondente não foram importadas.");
}

}  // namespace vormali
