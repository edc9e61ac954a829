// The station server's call path, piece by piece: the wrong-key lockout on its own clock, the memory of seen
// request ids and their turns, and the files a device may fetch.
#include "shell/chamada_rede.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "apoio/apoio.hpp"

using namespace vormali;
using Relogio = std::chrono::steady_clock;
using std::chrono::seconds;

TEST(ChamadaRede, BloqueioPorChaveErrada) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    const auto t0 = Relogio::now();
    // Nine wrong keys within ten minutes do not lock; the tenth does, until ten minutes after the last one.
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(registar_chave_errada(e, "10.0.0.1", t0 + seconds(i * 60)));
    EXPECT_FALSE(endereco_bloqueado(e, "10.0.0.1", t0 + seconds(540)));
    EXPECT_TRUE(registar_chave_errada(e, "10.0.0.1", t0 + seconds(600)));  // exactly 600 s: same window
    EXPECT_TRUE(endereco_bloqueado(e, "10.0.0.1", t0 + seconds(1199)));
    EXPECT_FALSE(endereco_bloqueado(e, "10.0.0.2", t0 + seconds(700)));
    // The end of the lockout removes the record: the count starts again from nothing.
    EXPECT_FALSE(endereco_bloqueado(e, "10.0.0.1", t0 + seconds(1200)));
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(registar_chave_errada(e, "10.0.0.1", t0 + seconds(1201 + i)));

    // Wrong keys spread more than 600 s apart never lock.
    for (int i = 0; i < 30; ++i)
        EXPECT_FALSE(registar_chave_errada(e, "10.0.0.3", t0 + seconds(i * 601)));
    EXPECT_FALSE(endereco_bloqueado(e, "10.0.0.3", t0 + seconds(30 * 601)));
}

TEST(ChamadaRede, PedidosVistos) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    const int64_t t0 = 1'900'000'000'000;
    auto toma = [&](const std::string& id, int64_t t, int64_t agora) {
        return tomar_vez_pedido(e, id, t, agora).has_value();
    };
    // The same request again is refused, and so is a copy older than one that came; a copy with a later
    // stamp (its client sending it again) gets its turn.
    EXPECT_TRUE(toma("a", t0, t0));
    EXPECT_FALSE(toma("a", t0, t0 + 1));
    EXPECT_TRUE(toma("a", t0 + 5, t0 + 5));
    EXPECT_FALSE(toma("a", t0 + 2, t0 + 6));
    for (int i = 0; i < 50000; ++i)
        toma("id-" + std::to_string(i), t0, t0);
    // Past 50000 ids, an id is forgotten only once strictly older than 30 minutes: up to then the clock check
    // (15 minutes either way) would not stop its replay.
    EXPECT_FALSE(toma("id-1", t0, t0 + 1800000));
    EXPECT_TRUE(toma("novo", t0, t0 + 1800000));
    EXPECT_TRUE(toma("id-2", t0, t0 + 1800001));
}

// A copy sent again while the first still holds the request's turn waits for it to be given back.
TEST(ChamadaRede, CopiaEsperaAVezDoPedido) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    const int64_t t0 = 1'900'000'000'000;
    std::optional<VezPedido> primeira = tomar_vez_pedido(e, "p", t0, t0);
    ASSERT_TRUE(primeira);
    auto copia = std::async(std::launch::async, [&] { return tomar_vez_pedido(e, "p", t0 + 1, t0 + 1); });
    // Another request is not held up meanwhile.
    EXPECT_TRUE(tomar_vez_pedido(e, "outro", t0, t0));
    EXPECT_EQ(copia.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    primeira.reset();
    EXPECT_TRUE(copia.get());
}

namespace {

void ficheiro_com_tamanho(const std::filesystem::path& p, uintmax_t n) {
    std::ofstream(p).close();
    std::filesystem::resize_file(p, n);
}

}  // namespace

TEST(ChamadaRede, FicheirosParaDescarregar) {
    teste::Instalacao inst;
    Estado& e = inst.estado();
    teste::PastaTemporaria exportacoes;
    e.pasta_exportacoes = exportacoes.caminho();
    const auto agora = Relogio::now();
    auto pedir = [&](const std::string& token, const std::filesystem::path& f, Relogio::time_point quando) {
        return descarregar_ficheiro(e, token, {{"ficheiro", f.string()}}, quando);
    };
    const json indisponivel = {{"ok", false}, {"erro", "Ficheiro indisponível: gere-o de novo neste posto."}};

    const auto mapa = exportacoes / "mapa.csv";
    teste::escrever_ficheiro(mapa, "a;b\n1;2\n");
    ASSERT_TRUE(registar_ficheiro_descarga(e, "tok", mapa.string(), agora));
    EXPECT_EQ(pedir("tok", mapa, agora + seconds(3599)),
              (json{{"ok", true}, {"dados", {{"nome", "mapa.csv"}, {"base64", "YTtiCjE7Mgo="}}}}));
    EXPECT_EQ(pedir("outro", mapa, agora), indisponivel);
    EXPECT_EQ(pedir("tok", mapa, agora + seconds(3600)), indisponivel);
    EXPECT_EQ(descarregar_ficheiro(e, "tok", nullptr, agora), indisponivel);

    // Only regular files whose real path is in the exports folder and outside the data folder are recorded.
    const auto fora = inst.pasta() / "sardup.db";
    const auto ligacao = exportacoes / "ligacao.db";
    std::filesystem::create_symlink(fora, ligacao);
    std::filesystem::create_directories(exportacoes / "pasta");
    for (const auto& p : {fora, ligacao, exportacoes / "pasta", exportacoes / "nao-existe.csv",
                          std::filesystem::path("/etc/hostname")}) {
        EXPECT_FALSE(registar_ficheiro_descarga(e, "tok", p.string(), agora)) << p;
        EXPECT_EQ(pedir("tok", p, agora), indisponivel) << p;
    }
    e.pasta_exportacoes = inst.pasta();  // an exports folder inside the data folder serves nothing
    EXPECT_FALSE(registar_ficheiro_descarga(e, "tok", fora.string(), agora));
    e.pasta_exportacoes = exportacoes.caminho();

    // Checked again when read: a recorded path that now leads out of the folder is not served.
    const auto trocado = exportacoes / "trocado.csv";
    teste::escrever_ficheiro(trocado, "x");
    ASSERT_TRUE(registar_ficheiro_descarga(e, "tok", trocado.string(), agora));
    std::filesystem::remove(trocado);
    std::filesystem::create_symlink(fora, trocado);
    EXPECT_EQ(pedir("tok", trocado, agora), indisponivel);

    // At most 64 MiB.
    const auto grande = exportacoes / "grande.bin";
    ficheiro_com_tamanho(grande, 64ull * 1024 * 1024 + 1);
    ASSERT_TRUE(registar_ficheiro_descarga(e, "tok", grande.string(), agora));
    EXPECT_EQ(pedir("tok", grande, agora)["erro"],
              "O ficheiro tem 64 MB: é grande demais para levar pelo browser. Copie-o do servidor: " +
                  grande.string());
    std::filesystem::resize_file(grande, 64ull * 1024 * 1024);
    json maximo = pedir("tok", grande, agora);
    EXPECT_EQ(maximo["ok"], true);
    EXPECT_EQ(maximo["dados"]["base64"].get_ref<const std::string&>().size(), 4 * ((64ull << 20) + 2) / 3);
}
