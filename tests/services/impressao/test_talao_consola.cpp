// Receipts from end to end through `vormali --consola`: an invoice-receipt paid in cash printed in four
// copies to a spool file with the drawer pulse after the last cut; the same sale paid by card leaves the
// drawer shut; printing switched off is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "apoio/apoio.hpp"
#include "services/documentos/apoio_emissao.hpp"

using namespace vormali;
using namespace std::string_literals;
using teste::pedido;
using teste::pedido_login;

namespace {

// The s suffix keeps the whole eight bytes: the sequence holds a zero byte, and a string built
// from a plain literal would stop there, after four.
const std::string kInicio = "\x1b\x40\x1b\x4d\x00\x1b\x74\x02"s;

// Sets only the escpos key of till 1 and keeps its other options. json(?) stores the settings as
// an object; the bare parameter would go in as quoted text.
void escpos(teste::Instalacao& inst, const json& config) {
    inst.pool().executar(
        "UPDATE postos SET opcoes = json_set(COALESCE(opcoes, '{}'), '$.escpos', json(?)) WHERE id = 1",
        config.dump());
}

// The pieces of the job that start with the printer's start sequence.
std::vector<std::string> partes(const std::string& job) {
    std::vector<std::string> r;
    // Bytes before the first start sequence are dropped, and a job without one gives an empty
    // list.
    for (size_t i = job.find(kInicio); i != std::string::npos;) {
        // Searching from i + 1 skips the start just found; without it the loop would find the same
        // one again.
        const size_t j = job.find(kInicio, i + 1);
        r.push_back(job.substr(i, j == std::string::npos ? std::string::npos : j - i));
        i = j;
    }
    return r;
}

}  // namespace

TEST(TalaoConsola, QuatroViasEAGavetaNumSoTrabalho) {
    teste::OficinaNaConsola oficina;
    teste::Instalacao& inst = oficina.inst;
    json cartao = oficina.fr;
    cartao["pagamentos"][0]["modo"] = "MB";
    auto r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "segredo-1"), pedido("documentos.emitir", oficina.fr),
                       pedido("documentos.emitir", cartao)});
    ASSERT_EQ(r.size(), 3u);
    // Reply 0 belongs to the login, so the two documents are in replies 1 and 2.
    const int64_t numerario = r[1]["ok"]["documento"]["id"];
    const int64_t pago_cartao = r[2]["ok"]["documento"]["id"];

    teste::PastaTemporaria pasta;
    const auto spool = pasta / "talao.bin";
    json config = {{"ativo", true}, {"ligacao", "ficheiro"}, {"destino", spool.string()},
                   {"colunas", 42}, {"gaveta", "numerario"}, {"pino", 5}};
    escpos(inst, config);
    // Nine copies are asked for and four are printed: the count is capped.
    r = teste::chamadas_consola(inst.pasta(), {pedido_login("admin", "segredo-1"),
                                               pedido("impressao.talao", {{"id", numerario}, {"vias", 9}})});
    EXPECT_EQ(r.at(1), (json{{"ok", {{"vias", 4}, {"gaveta", true}}}}));
    const std::string job = teste::ler_ficheiro(spool);
    EXPECT_TRUE(job.starts_with(kInicio));
    const auto p = partes(job);
    ASSERT_EQ(p.size(), 5u);  // four receipts, then the drawer's own start and pulse
    // The first copy has no label to look for; the word "Original" must not appear in any of them.
    const char* rotulos[] = {nullptr, "Duplicado", "Triplicado", "Quadruplicado"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(p[i].find("FR "), std::string::npos);
        EXPECT_EQ(p[i].find("Original"), std::string::npos);
        if (rotulos[i]) {
            // The label is right-aligned over the 42 columns: "Duplicado" has 9 letters, so 33
            // spaces come before it.
            EXPECT_NE(p[i].find("\x1b\x45\x00"s + std::string(42 - std::strlen(rotulos[i]), ' ') +
                                rotulos[i] + "\n"),
                      std::string::npos);
        }
        // Each receipt must end with its own cut, so the pulse in the fifth piece can only come
        // after the last one.
        EXPECT_TRUE(p[i].ends_with("\x1b\x61\x00\x1b\x64\x04\x1d\x56\x01"s));
    }
    // Pin 5 of the settings becomes the byte 1 after ESC p; nothing may follow the pulse.
    EXPECT_EQ(p[4], kInicio + "\x1b\x70\x01\x19\xfa"s);

    // Removed so that the count below is of the card receipt alone.
    std::filesystem::remove(spool);
    r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "segredo-1"), pedido("impressao.talao", {{"id", pago_cartao}})});
    EXPECT_EQ(r.at(1), (json{{"ok", {{"vias", 1}, {"gaveta", false}}}}));
    // A single piece means no second start sequence, which is how a drawer pulse would show.
    EXPECT_EQ(partes(teste::ler_ficheiro(spool)).size(), 1u);

    // Removed again so that the last check proves the refused call wrote nothing.
    std::filesystem::remove(spool);
    config["ativo"] = false;
    escpos(inst, config);
    r = teste::chamadas_consola(
        inst.pasta(), {pedido_login("admin", "segredo-1"), pedido("impressao.talao", {{"id", numerario}})});
    EXPECT_EQ(r.at(1), (json{{"erro",
                              "A impressão directa (ESC/POS) não está activada neste posto. Active-a em "
                              "Configurações → Impressora térmica."}}));
    EXPECT_FALSE(std::filesystem::exists(spool));
}
