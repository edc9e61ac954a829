// One small seeded set of sales for the report tests: two months of documents across two stations, two stores
// and two operators, with a credit note, a debit note without station or store, an annulled invoice, a
// receipt, a sale made through the integration API, imported history and a free-text line.
//
//   D1 FT 2026-03-02  Ana, posto 1, loja 1, Vera, "Cliente Alfa": Água 10 (10000 + 1400, cost 600 each),
//                      Pão 5 (5000, exempt M11)
//   D2 FR 2026-03-02  Bruno, "Caixa 2", "Loja Sul", by API, final consumer: Água 2 (2000 + 280); paid NU 2280
//   D3 NC 2026-03-03  Ana, posto 1, loja 1, Vera, "Cliente Alfa": Água 1 (1000 + 140); paid NU 1140
//   D4 FT 2026-03-03  annulled: Água 100 (100000 + 14000); paid MB 114000
//   D5 ND 2026-03-04  Ana, no station, no store, "Cliente Alfa Lda": Pão 0.5 (500, exempt M11)
//   D6 RC 2026-03-04  receipt of 3000 paid TB
//   D7 FT 2026-02-10  imported history, "Cliente Alfa": Água 3 (3000 + 420)
//   D8 FT 2026-02-11  final consumer: free line "Serviço" (10000 + 1400)
//   D9 FT 2025-03-15  imported history: free line (1000)
#pragma once

#include "services/relatorios/apoio_relatorios.hpp"

namespace vormali::teste {

class ConjuntoVendas : public EmissaoTeste {
  protected:
    void SetUp() override {
        EmissaoTeste::SetUp();
        Pool& p = pool();
        inserir_comuns(p);
        p.executar("INSERT INTO postos (id, descricao, armazem_id) VALUES (2, 'Caixa 2', 2)");
        agua = criar_artigo(p, {.referencia = "AGU", .descricao = "Água", .familia_id = 2});
        pao = criar_artigo(p, {.referencia = "PAO", .descricao = "Pão", .familia_id = 1});
        alfa = cliente("Cliente Alfa");
        const int64_t chave = inserir_chave_api(p);

        const auto l_agua = [&](double q) {
            const auto v = static_cast<int64_t>(q * 1000);
            return LinhaVenda{agua, "AGU", "Água", q, 14, std::nullopt, v, v * 14 / 100, v * 114 / 100, 600};
        };
        const auto l_pao = [&](double q) {
            const auto v = static_cast<int64_t>(q * 1000);
            return LinhaVenda{pao, "PAO", "Pão", q, 0, "M11", v, 0, v, 0};
        };

        // A document of the customer "Cliente Alfa", under the name it was issued with.
        const auto de_alfa = [&](DocVenda d, const std::string& nome = "Cliente Alfa") {
            d.entidade_id = alfa;
            d.entidade_nome = nome;
            d.entidade_nif = "5000000001";
            return inserir_venda(p, d);
        };

        d1 = de_alfa({.data = "2026-03-02", .liquido = 15000, .iva = 1400, .total = 16400, .vendedor_id = 1});
        inserir_linha_venda(p, d1, l_agua(10));
        inserir_linha_venda(p, d1, l_pao(5));

        d2 = inserir_venda(p, {.tipo = "FR",
                               .data = "2026-03-02",
                               .liquido = 2000,
                               .iva = 280,
                               .total = 2280,
                               .utilizador_id = 2,
                               .posto_id = 2,
                               .armazem_id = 2,
                               .api_chave_id = chave});
        inserir_linha_venda(p, d2, l_agua(2));
        inserir_pagamento(p, d2, "NU", 2280);

        d3 = de_alfa({.tipo = "NC",
                      .data = "2026-03-03",
                      .liquido = 1000,
                      .iva = 140,
                      .total = 1140,
                      .vendedor_id = 1,
                      .doc_origem_id = d1});
        inserir_linha_venda(p, d3, l_agua(1));
        inserir_pagamento(p, d3, "NU", 1140);

        d4 = de_alfa({.data = "2026-03-03", .liquido = 100000, .iva = 14000, .total = 114000, .estado = "A"});
        inserir_linha_venda(p, d4, l_agua(100));
        inserir_pagamento(p, d4, "MB", 114000);

        d5 = de_alfa({.tipo = "ND",
                      .data = "2026-03-04",
                      .liquido = 500,
                      .total = 500,
                      .posto_id = std::nullopt,
                      .armazem_id = std::nullopt},
                     "Cliente Alfa Lda");
        inserir_linha_venda(p, d5, l_pao(0.5));

        d6 = de_alfa({.tipo = "RC", .data = "2026-03-04", .total = 3000});
        inserir_pagamento(p, d6, "TB", 3000);

        d7 = de_alfa({.data = "2026-02-10", .liquido = 3000, .iva = 420, .total = 3420, .importado = 1});
        inserir_linha_venda(p, d7, l_agua(3));

        d8 = inserir_venda(p, {.data = "2026-02-11", .liquido = 10000, .iva = 1400, .total = 11400});
        inserir_linha_venda(p, d8,
                            {std::nullopt, "SERV", "Serviço", 1, 14, std::nullopt, 10000, 1400, 11400, 0});

        d9 = inserir_venda(p, {.data = "2025-03-15", .liquido = 1000, .total = 1000, .importado = 1});
        inserir_linha_venda(p, d9, {std::nullopt, "SERV", "Serviço", 1, 0, "M11", 1000, 0, 1000, 0});
    }

    json vendas(const std::string& agrupar, json extra = json::object()) {
        extra["de"] = "2026-02-01";
        extra["ate"] = "2026-03-31";
        extra["agrupar"] = agrupar;
        return chamar(e(), "relatorios.vendas", extra);
    }

    int64_t agua = 0, pao = 0, alfa = 0;
    int64_t d1 = 0, d2 = 0, d3 = 0, d4 = 0, d5 = 0, d6 = 0, d7 = 0, d8 = 0, d9 = 0;
};

}  // namespace vormali::teste
