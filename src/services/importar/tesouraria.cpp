// Treasury of the import: cost centres, cash and bank accounts, cash-flow movements, closed cash sessions,
// currencies and payment terms, each found again by its origin mark or natural key.
#include <cstdlib>

#include "core/texto.hpp"
#include "services/importar/etapas.hpp"
#include "services/importar/tardias.hpp"

namespace vormali {

// The order of the three steps keeps repeated imports stable. The mark is tried first, so an
// account renamed since the last run is still found. The description is compared only with
// accounts that have no mark, so two source accounts with the same description are never merged:
// once FC:3 has taken over "Caixa", BC:3 with that name goes on to the INSERT.
int64_t conta_por_origem(Transacao& tx, const std::string& marca, const std::string& descricao,
                         const std::string& tipo, const std::optional<std::string>& banco,
                         const std::optional<std::string>& agencia, const std::optional<std::string>& numero,
                         const std::optional<std::string>& iban) {
    // An account found by its mark is returned as it stands; the other arguments are not written
    // to it.
    if (auto id = tx->valor<int64_t>("SELECT id FROM contas WHERE id_origem = ?", marca)) return *id;
    if (auto id = tx->valor<int64_t>(
            "SELECT id FROM contas WHERE lower(descricao) = lower(?) AND id_origem IS NULL", descricao)) {
        // Setting the mark makes the next run stop at the first lookup. COALESCE puts the source's
        // IBAN and bank name over the stored ones but keeps the stored ones when the source has
        // none. The type, agency and number of the account taken over are left alone.
        tx->executar(
            "UPDATE contas SET id_origem = ?, iban = COALESCE(?, iban), banco = COALESCE(?, banco) WHERE id "
            "= ?",
            marca, iban, banco, *id);
        return *id;
    }
    tx->executar(
        "INSERT INTO contas (descricao, tipo, banco, agencia, numero, iban, id_origem) VALUES (?, ?, ?, ?, "
        "?, ?, ?)",
        descricao, tipo, banco, agencia, numero, iban, marca);
    return tx->ultimo_id();
}

// Separate credit and debit columns are tried before a single amount column, and a positive credit
// wins when both are filled. Amounts that are missing count as 0, so a row with nothing usable
// ends as none. The amount returned is always positive and the direction is carried by the text
// alone, which the INSERT and the verification sum both rely on.
std::optional<std::pair<std::string, int64_t>> tipo_valor_movimento(const LinhaOrigem& l) {
    const int64_t credito =
        centimos_origem(numero_origem(l, {"ValorCredito", "Credito", "Entrada"}).value_or(0.0));
    const int64_t debito =
        centimos_origem(numero_origem(l, {"ValorDebito", "Debito", "Saida"}).value_or(0.0));
    if (credito > 0) return std::pair<std::string, int64_t>{"ENTRADA", credito};
    if (debito > 0) return std::pair<std::string, int64_t>{"SAIDA", debito};
    const int64_t valor = centimos_origem(numero_origem(l, {"Valor", "TotalDocs"}).value_or(0.0));
    if (valor == 0) return std::nullopt;
    // A type text that marks an outflow overrides the sign: 2500 with "Débito" and -2500 with
    // "Pagamento" both give SAIDA 2500. With any other type text, or none, the sign decides, so
    // -2500 gives SAIDA 2500 and 2500 gives ENTRADA 2500.
    if (auto t = coluna_origem(l, {"Movimento", "TipoMovimento", "Tipo"})) {
        const std::string p = minusculas_unicode(*t);
        if (p.starts_with("d") || p.starts_with("s") || p.find("pag") != std::string::npos)
            return std::pair<std::string, int64_t>{"SAIDA", valor < 0 ? subtrair_saturado(0, valor) : valor};
    }
    if (valor > 0) return std::pair<std::string, int64_t>{"ENTRADA", valor};
    // The sign is turned by the saturating subtraction because plain negation of the lowest
    // int64_t would overflow.
    return std::pair<std::string, int64_t>{"SAIDA", subtrair_saturado(0, valor)};
}

namespace {

// Expects text already in lower case, since the words are compared byte for byte. A word matches
// anywhere in the text and the first hit in table order wins, so "eur" also covers "euro" and a
// text naming both usd and eur gives USD.
std::optional<std::string> codigo_moeda(const std::string& texto) {
    static const std::pair<std::string_view, const char*> kPalavras[] = {
        {"usd", "USD"},      {"dólar", "USD"},  {"dolar", "USD"}, {"us$", "USD"}, {"eur", "EUR"},
        {"€", "EUR"},        {"zar", "ZAR"},    {"rand", "ZAR"},  {"cny", "CNY"}, {"yuan", "CNY"},
        {"renminbi", "CNY"}, {"gbp", "GBP"},    {"libra", "GBP"}, {"brl", "BRL"}, {"real", "BRL"},
        {"aoa", "AOA"},      {"kwanza", "AOA"},
    };
    for (const auto& [palavra, codigo] : kPalavras)
        if (texto.find(palavra) != std::string::npos) return codigo;
    return std::nullopt;
}

// The importing user stands in when the row names no user or one that is not in the map of
// imported users, so the row is still written with an owner.
int64_t utilizador_de(const ContextoEtapa& c, const LinhaOrigem& l, NomesColuna nomes) {
    if (auto u = inteiro_origem(l, nomes))
        if (auto it = c.mapas.utilizadores.find(*u); it != c.mapas.utilizadores.end()) return it->second;
    return c.utilizador;
}

}  // namespace

// The order of the sections matters: cost centres and accounts go first because the movements turn
// source ids into database ids through the two maps filled there. Each section reports a count
// only when its source set had rows.
void importar_tesouraria(ContextoEtapa& c) {
    // Cost centres.
    std::unordered_map<int64_t, int64_t> centros;
    const auto& linhas_centros = c.conjuntos["centros_custo"];
    for (const auto& l : linhas_centros) {
        auto descricao = coluna_origem(l, {"Descritivo", "Descricao"});
        if (!descricao) continue;
        // Centres have no origin mark, so the description is the key. Two source rows with the
        // same description share one database row, yet each source id gets its own entry in the
        // map and in the count.
        auto id = c.tx->valor<int64_t>("SELECT id FROM centros_custo WHERE lower(descricao) = lower(?)",
                                       *descricao);
        if (!id) {
            c.tx->executar("INSERT INTO centros_custo (descricao, tipo) VALUES (?, 'DESPESA')", *descricao);
            id = c.tx->ultimo_id();
        }
        if (auto origem = inteiro_origem(l, {"Id", "ID"})) centros[*origem] = *id;
    }
    if (!linhas_centros.empty())
        contar_importados(c.rel.contagens, "Centros de custo", static_cast<int64_t>(centros.size()));

    // Cash accounts, bank names, bank accounts.
    std::unordered_map<int64_t, int64_t> contas;
    const auto& linhas_contas = c.conjuntos["tes_contas"];
    for (const auto& l : linhas_contas) {
        auto id = inteiro_origem(l, {"ID", "Id"});
        auto descricao = coluna_origem(l, {"Descricao"});
        if (!id || !descricao) continue;
        const auto iban = coluna_origem(l, {"Conta_Iban", "IBAN"});
        const std::string tipo_texto = minusculas_unicode(coluna_origem(l, {"Tipo"}).value_or(""));
        // The || binds tighter than the ?:, so either "banc" in the type or the mere presence of
        // an IBAN makes a bank account. A row typed "Caixa" that has an IBAN becomes BANCO.
        const std::string tipo = tipo_texto.find("banc") != std::string::npos || iban ? "BANCO" : "CAIXA";
        // The FC: and BC: prefixes keep the ids of the two source tables apart: id 5 in each gives
        // FC:5 and BC:5. Only the accounts of this loop enter the map, so movements are resolved
        // against these ids and not against those of the bank account table.
        contas[*id] = conta_por_origem(c.tx, "FC:" + std::to_string(*id), *descricao, tipo, std::nullopt,
                                       std::nullopt, std::nullopt, iban);
    }
    // Bank code to bank name, matched as text. It must be filled before the bank accounts are
    // read; an account with an unknown code is imported without a bank name.
    std::unordered_map<std::string, std::string> bancos;
    for (const auto& l : c.conjuntos["bancos"]) {
        auto codigo = coluna_origem(l, {"Codigo", "CodBanco", "Id"});
        auto nome = coluna_origem(l, {"Nome", "Descricao"});
        if (codigo && nome) bancos[*codigo] = *nome;
    }
    int64_t contas_bancarias = 0;
    for (const auto& l : c.conjuntos["bancos_contas"]) {
        auto id = inteiro_origem(l, {"Id", "ID"});
        auto descricao = coluna_origem(l, {"Descricao", "Conta"});
        if (!id || !descricao) continue;
        std::optional<std::string> banco;
        if (auto codigo = coluna_origem(l, {"CodBanco"}))
            if (auto it = bancos.find(*codigo); it != bancos.end()) banco = it->second;
        conta_por_origem(c.tx, "BC:" + std::to_string(*id), *descricao, "BANCO", banco,
                         coluna_origem(l, {"AgenciaRef", "Agencia"}),
                         coluna_origem(l, {"Conta", "NumeroConta"}), coluna_origem(l, {"IBAN", "Iban"}));
        ++contas_bancarias;
    }
    if (!linhas_contas.empty() || contas_bancarias > 0)
        contar_importados(c.rel.contagens, "Contas de tesouraria e bancárias",
                          static_cast<int64_t>(contas.size()) + contas_bancarias);

    // Cash-flow movements. Without an id a movement is keyed by its position, date, account and amount.
    const auto& movimentos = c.conjuntos["tes_movimentos"];
    int64_t n_movimentos = 0, sem_conta = 0;
    // The loop runs by index because the position becomes part of the key of a movement without an
    // id.
    for (size_t posicao = 0; posicao < movimentos.size(); ++posicao) {
        const LinhaOrigem& l = movimentos[posicao];
        std::optional<int64_t> conta;
        if (auto id = inteiro_origem(l, {"IdConta", "IdContaCaixa", "Conta"}))
            if (auto it = contas.find(*id); it != contas.end()) conta = it->second;
        // Checked before the amount, so a row with an unknown account is counted for the warning
        // even when its amount is zero.
        if (!conta) {
            ++sem_conta;
            continue;
        }
        auto tv = tipo_valor_movimento(l);
        if (!tv) continue;
        const std::string data = data_origem(l, {"Data", "DataMovimento", "DataEmissao", "DataRegisto",
                                                 "DataDocumento", "DataOperacao"})
                                     .value_or(hoje_iso());
        const std::string data_hora =
            data_hora_origem(l, {"DataHora", "DataHoraEmissao", "DataRegisto"}).value_or(data + "T00:00:00");
        // The position keeps two otherwise equal rows apart, and it also means a later run
        // recognises them only if the source gives them in the same order. The account is the
        // database id: the third row, on account 7 with 1500 cêntimos, is keyed by 2, its date, 7
        // and 1500.
        const std::string chave = coluna_origem(l, {"Id", "ID", "Referencia"})
                                      .value_or(std::to_string(posicao) + ":" + data + ":" +
                                                std::to_string(*conta) + ":" + std::to_string(tv->second));
        const std::string marca = "FX:" + chave;
        // Rows written by an earlier run, or earlier in this one, are skipped and not updated, so
        // the count holds only new movements.
        if (c.tx->valor<int64_t>("SELECT id FROM movimentos_tesouraria WHERE id_origem = ?", marca)) continue;
        std::optional<int64_t> centro;
        if (auto id = inteiro_origem(l, {"Id_CentroCusto", "IdCentroCusto"}))
            if (auto it = centros.find(*id); it != centros.end()) centro = it->second;
        c.tx->executar(
            "INSERT INTO movimentos_tesouraria (data, data_hora, conta_id, tipo, valor, descricao, "
            "centro_custo_id, "
            "documento, utilizador_id, id_origem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            data, data_hora, *conta, tv->first, tv->second,
            coluna_origem(l, {"Desc_Geral", "Descricao", "Historico", "Observacao", "Desc_CCusto"})
                .value_or("Movimento importado do SARDUP"),
            centro, coluna_origem(l, {"RefDocumento", "Documento", "NumDocumento"}),
            utilizador_de(c, l, {"IdUsuario"}), marca);
        ++n_movimentos;
    }
    if (!movimentos.empty()) {
        contar_importados(c.rel.contagens, "Movimentos do fluxo de caixa", n_movimentos);
        if (sem_conta > 0)
            c.rel.avisos.push_back(
                std::to_string(sem_conta) +
                " movimento(s) do fluxo de caixa sem conta conhecida não foram importados.");
    }

    // Closed cash sessions.
    const auto& fechos = c.conjuntos["caixa_fechos"];
    int64_t n_fechos = 0;
    for (const auto& l : fechos) {
        auto aberta = data_hora_origem(l, {"DataAbertura"});
        // When only a date can be read, the opening is put at the start of the day and the closing
        // below at its last second, so a session within one day does not end before it begins.
        if (!aberta)
            if (auto d = data_origem(l, {"DataAbertura"})) aberta = *d + "T00:00:00";
        if (!aberta) continue;
        // Without a reference or id the opening time is the key, so of two such sessions opened at
        // the same moment only the first is stored.
        const std::string marca = coluna_origem(l, {"Referencia", "Id", "ID"}).value_or(*aberta);
        if (c.tx->valor<int64_t>("SELECT id FROM caixa_sessoes WHERE id_origem = ?", marca)) continue;
        auto fechada = data_hora_origem(l, {"DataFecho"});
        if (!fechada)
            if (auto d = data_origem(l, {"DataFecho"})) fechada = *d + "T23:59:59";
        // Every imported session is stored as closed and without a workstation. A missing closing
        // time is replaced by the opening time.
        c.tx->executar(
            "INSERT INTO caixa_sessoes (posto_id, utilizador_id, aberta_em, fechada_em, valor_inicial, "
            "valor_contado, estado, id_origem) VALUES (NULL, ?, ?, ?, ?, ?, 'FECHADA', ?)",
            utilizador_de(c, l, {"IdUsusario", "IdUsuario"}), *aberta, fechada.value_or(*aberta),
            centimos_origem(numero_origem(l, {"Saldo_Inicial", "SaldoInicial"}).value_or(0.0)),
            centimos_origem(numero_origem(l, {"SaldoFinal", "Saldo_Final"}).value_or(0.0)), marca);
        ++n_fechos;
    }
    if (!fechos.empty()) contar_importados(c.rel.contagens, "Fechos de caixa (histórico)", n_fechos);

    // Currencies (the kwanza is never imported).
    const auto& moedas = c.conjuntos["moedas"];
    int64_t n_moedas = 0;
    for (const auto& l : moedas) {
        const auto simbolo = coluna_origem(l, {"Simbolo"});
        const auto descricao = coluna_origem(l, {"Descricao"});
        auto codigo = codigo_moeda(minusculas_unicode(simbolo.value_or("") + " " + descricao.value_or("")));
        // Rows whose currency is not recognised are dropped together with the kwanza.
        if (!codigo || *codigo == "AOA") continue;
        // ?4 is numbered because the rate is used three times. A missing or unreadable rate
        // arrives as 0 and leaves the stored rate of an existing currency untouched. The update
        // also reactivates the currency but keeps its description and symbol.
        c.tx->executar(
            "INSERT INTO moedas (codigo, descricao, simbolo, cambio) VALUES (?1, ?2, ?3, ?4) "
            "ON CONFLICT(codigo) DO UPDATE SET cambio = CASE WHEN ?4 > 0 THEN ?4 ELSE cambio END, ativo = 1",
            *codigo, descricao.value_or(*codigo), simbolo.value_or(*codigo),
            numero_origem(l, {"Cambio", "Taxa"}).value_or(0.0));
        ++n_moedas;
    }
    if (!moedas.empty()) contar_importados(c.rel.contagens, "Moedas e câmbios", n_moedas);

    // Payment terms, matched by their number of days.
    const auto& prazos = c.conjuntos["prazos"];
    int64_t n_prazos = 0;
    for (const auto& l : prazos) {
        auto descricao = coluna_origem(l, {"Descricao"});
        auto dias = inteiro_origem(l, {"Dias"});
        if (!descricao || !dias) continue;
        // The rows added by this loop are seen too, so of two new source terms of 30 days the
        // first gives the description.
        if (c.tx->valor<int64_t>("SELECT COUNT(*) FROM prazos_pagamento WHERE dias = ?", *dias).value_or(0) >
            0)
            continue;
        // A 45-day term gets the code Q45. OR IGNORE makes SQLite skip a row that breaks a
        // uniqueness constraint instead of failing the statement.
        c.tx->executar("INSERT OR IGNORE INTO prazos_pagamento (codigo, descricao, dias) VALUES (?, ?, ?)",
                       "Q" + std::to_string(*dias), *descricao, *dias);
        ++n_prazos;
    }
    if (!prazos.empty()) contar_importados(c.rel.contagens, "Prazos de pagamento novos", n_prazos);
}

// ---------------------------------------------------------------------------------------------------------
// Verification line 7: every source movement counts, also those the stage did not import.

std::optional<json> conferir_tesouraria(Transacao& tx, const Opcoes& o, const MapasImportacao&,
                                        const ConjuntosLidos& cj) {
    // No line is produced when the treasury option is off or the source has no movements.
    if (!o.tesouraria.valor || cj["tes_movimentos"].empty()) return std::nullopt;
    int64_t saldo = 0;
    for (const auto& l : cj["tes_movimentos"])
        if (auto tv = tipo_valor_movimento(l))
            saldo = tv->first == "ENTRADA" ? somar_saturado(saldo, tv->second)
                                           : subtrair_saturado(saldo, tv->second);
    // The database side adds up the marked movements that are not cancelled, from earlier runs as
    // well. A row skipped for its unknown account therefore shows as a difference: 5000 in on a
    // known account and 2000 out on an unknown one give 3000 from the source against 5000 here.
    return linha_conferencia(
        "Saldo das contas de tesouraria", "kz", saldo,
        consulta_inteira(tx,
                         "SELECT SUM(CASE WHEN tipo = 'ENTRADA' THEN valor ELSE -valor END) "
                         "FROM movimentos_tesouraria WHERE id_origem IS NOT NULL AND "
                         "anulado = 0"));
}

}  // namespace vormali
