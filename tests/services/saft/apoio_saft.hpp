// Test support for the SAF-T files: validation of a text against the official SAF-T (AO) schema with
// libxml2, and an installation holding one period of every kind of document the files carry.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "services/documentos/apoio_emissao.hpp"

namespace vormali::teste {

// The schema's complaints about the text, one per line; empty when the text is valid.
inline std::string erros_do_esquema(const std::string& xml) {
    // The official schema, kept with the test fixtures (with its licence).
    static const std::string esquema =
        (std::filesystem::path(VORMALI_FONTES) / "tests/fixtures/saft-ao/SAFTAO1.01_01.xsd").string();
    std::string erros;
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(esquema.c_str());
    xmlSchemaPtr s = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    if (!s) return "esquema ilegível: " + esquema;
    xmlDocPtr doc =
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "saft.xml", nullptr, XML_PARSE_NONET);
    if (!doc) {
        xmlSchemaFree(s);
        return "XML mal formado";
    }
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidStructuredErrors(
        vc,
        [](void* ctx, xmlErrorPtr err) {
            auto* r = static_cast<std::string*>(ctx);
            *r += "linha " + std::to_string(err->line) + ": " + (err->message ? err->message : "?");
        },
        &erros);
    const int r = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    xmlSchemaFree(s);
    if (r != 0 && erros.empty()) erros = "inválido (" + std::to_string(r) + ")";
    return erros;
}

// An installation with the exports folder inside its data folder (each file left there is checked against
// the schema when the test ends) and, with `preencher`, one period (this year) holding: an FT on account with
// a 0 % line, a paid FR, a cancelled FR, an NC of the FT, a GT with its transport record, a PP invoiced by an
// FT, an RC of the first FT with a withholding, an FC in dollars, a VNC of that FC and an AF.
class SaftTeste : public EmissaoTeste {
  protected:
    // Longer than the 50 characters a cancellation reason may have in the files.
    static constexpr const char* kMotivoLongo =
        "Erro de digitação no preço unitário e na quantidade do artigo vendido";

    void SetUp() override {
        EmissaoTeste::SetUp();
        exportacoes = inst.pasta() / "exportacoes";
        std::filesystem::create_directories(exportacoes);
        e().pasta_exportacoes = exportacoes;
        de = ano + "-01-01";
        ate = ano + "-12-31";
    }

    // Every SAF-T file the test left in the exports folder must pass the schema, whatever the test itself
    // looked at; the line printed ("[saft] ...") lets a run add up the files written and those valid.
    void TearDown() override {
        int ficheiros = 0, validos = 0;
        for (const std::string& nome : nomes_na_pasta(exportacoes)) {
            if (!nome.ends_with(".xml")) continue;
            ++ficheiros;
            const std::string erros = erros_do_esquema(ler_ficheiro(exportacoes / nome));
            if (erros.empty())
                ++validos;
            else
                ADD_FAILURE() << nome << " não passa o esquema: " << erros;
        }
        std::printf("[saft] %d ficheiros escritos, %d válidos pelo esquema\n", ficheiros, validos);
        EmissaoTeste::TearDown();
    }

    // `estado`: the customer is a State body from the start (its documents go to the State's file).
    void preencher(bool estado = false) {
        cli = cliente("Cliente & Filhos");
        if (estado) pool().executar("UPDATE entidades SET estado = 1 WHERE id = ?", cli);
        arroz = produto("Arroz");
        livro = produto("Livro");
        servico = criar_artigo(
            pool(),
            {.referencia = "SRV", .descricao = "Serviço", .tipo = "S", .controla_stock = 0, .preco1 = 50000});
        pool().executar("UPDATE artigos SET permite_negativo = 1");
        pool().executar("UPDATE artigos SET taxa_iva_id = 2 WHERE id = ?", livro);

        ft = emitir({{"tipo", "FT"},
                     {"entidade_id", cli},
                     {"linhas", {linha(arroz, 2), linha(livro, 1)}}})["documento"];
        fr_pago = emitir(fr(json::array({linha(arroz, 1)}), 1140))["documento"];
        fr_anulado = emitir(fr(json::array({linha(arroz, 3)}), 3420))["documento"];
        chamar(e(), "documentos.anular", {{"id", fr_anulado["id"]}, {"motivo", kMotivoLongo}});
        nc = emitir({{"tipo", "NC"},
                     {"entidade_id", cli},
                     {"doc_origem_id", ft["id"]},
                     {"motivo", "Devolução"},
                     {"linhas", {linha(arroz, 1)}}})["documento"];
        gt = emitir({{"tipo", "GT"},
                     {"entidade_id", cli},
                     {"transporte",
                      {{"carga_local", "Armazém Central"},
                       {"descarga_local", "Loja do Cliente"},
                       {"carga_data", de + "T08:30:00"}}},
                     {"linhas", {linha(arroz, 4)}}})["documento"];
        pp = emitir({{"tipo", "PP"}, {"entidade_id", cli}, {"linhas", {linha(servico, 1)}}})["documento"];
        ft_pp = emitir({{"tipo", "FT"},
                        {"entidade_id", cli},
                        {"doc_origem_id", pp["id"]},
                        {"linhas", {linha(servico, 1)}}})["documento"];
        rc = emitir({{"tipo", "RC"},
                     {"entidade_id", cli},
                     {"liquidar", {{{"documento_id", ft_pp["id"]}, {"valor", 57000}}}},
                     {"retencoes", {{{"codigo", "IRT"}, {"valor", 3250}}}},
                     {"pagamentos", {{{"modo", "NU"}, {"valor", 53750}}}}})["documento"];

        forn = fornecedor("Importadora");
        fc = emitir({{"tipo", "FC"},
                     {"entidade_id", forn},
                     {"doc_externo", "FT EXT/77"},
                     {"doc_externo_hash", "AbCd"},
                     {"doc_externo_data", de},
                     {"moeda", "USD"},
                     {"cambio", 415.25},
                     {"linhas", {compra(arroz, 10, 2000), compra(servico, 1, 30000)}}})["documento"];
        vnc = emitir({{"tipo", "VNC"},
                      {"entidade_id", forn},
                      {"doc_externo", "NC EXT/5"},
                      {"motivo", "Avaria"},
                      {"doc_origem_id", fc["id"]},
                      {"linhas", {compra(arroz, 1, 2000)}}})["documento"];
        af = emitir({{"tipo", "AF"},
                     {"entidade_id", forn},
                     {"linhas", {compra(servico, 1, 40000)}},
                     {"pagamentos", {{{"modo", "TB"}, {"valor", 45600}}}}})["documento"];
    }

    static json compra(int64_t artigo, double quantidade, int64_t preco) {
        json l = linha(artigo, quantidade);
        l["preco_unitario"] = preco;
        return l;
    }

    json exportar(const std::string& metodo) { return chamar(e(), metodo, {{"de", de}, {"ate", ate}}); }

    std::filesystem::path exportacoes;
    std::string de, ate;
    int64_t cli = 0, forn = 0, arroz = 0, livro = 0, servico = 0;
    json ft, fr_pago, fr_anulado, nc, gt, pp, ft_pp, rc, fc, vnc, af;
};

}  // namespace vormali::teste
