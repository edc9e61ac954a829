/*
 * Checks how secret settings are enciphered, stored and read back, and how the key file behind
 * them is made and loaded. The key is state shared by the whole process: carregar_chave_instalacao
 * replaces it, and cifrar, or decifrar on a prefixed value, needs one loaded first. decifrar hands
 * back either a text or a reason, and ler_segredo turns that reason into an exception naming the
 * setting. Values without the "qxs1:" prefix pass through as plain text, which lets
 * migrar_segredos encipher older ones in place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "core/config.hpp"
#include "core/cripto.hpp"
#include "core/segredos.hpp"

using namespace vormali;
using teste::Instalacao;
using teste::PastaTemporaria;

TEST(Segredos, CifraEDecifraOValor) {
    Instalacao inst;
    std::string vazio = cifrar("");
    // Enciphering adds 28 bytes to the text. For empty text those 28 bytes make 10 Base64 groups,
    // 40 characters, and with the 5 of the prefix 45; one byte is left over in the last group,
    // hence the "==".
    EXPECT_EQ(vazio.size(), 45u);
    EXPECT_TRUE(vazio.ends_with("=="));
    EXPECT_EQ(decifrar(vazio).texto, "");

    // The same text enciphered twice gives different values, so stored values cannot be compared
    // to find out whether two secrets are equal.
    std::string a = cifrar("senha ção"), b = cifrar("senha ção");
    EXPECT_NE(a, b);
    EXPECT_EQ(decifrar(a).texto, "senha ção");
    EXPECT_EQ(decifrar(b).texto, "senha ção");
    // For "abc" this is 31 bytes, rounded up to 11 groups: 5 + 44 = 49 characters.
    EXPECT_EQ(cifrar("abc").size(), 5 + 4 * ((3 + 28 + 2) / 3));
    // White space at the two ends of the Base64 text is dropped.
    EXPECT_EQ(decifrar("qxs1: " + a.substr(5) + "\n").texto, "senha ção");
}

// An unreadable value is reported in erro with no texto, and nothing is thrown. The prefix must
// match exactly, colon and case included: "QXS1:" or "qxs1" without the colon makes the value
// plain text, returned as it is.
TEST(Segredos, ValoresQueDecifrarNaoConsegueLer) {
    Instalacao inst;
    std::string v = cifrar("abc");
    std::string b64 = v.substr(5);
    std::string sem_enchimento = cifrar("a").substr(5);  // 29 bytes: ends in "="
    ASSERT_TRUE(sem_enchimento.ends_with("="));
    sem_enchimento.pop_back();
    // 27 bytes are fewer than the 28 that even empty text needs, so the value is incomplete; 28
    // are long enough but do not match the key, which is read as another installation's. The
    // Base64 is read strictly: missing padding, a line break inside or unused bits that are not
    // zero are refused. The last case swaps the "==" of a 31-byte value for "B=", which keeps the
    // length right but sets such a bit.
    struct Caso {
        std::string valor;
        const char* erro;
    } casos[] = {
        {"qxs1:", "valor cifrado incompleto"},
        {"qxs1:" + base64_codificar(std::string(27, 'x')), "valor cifrado incompleto"},
        {"qxs1:" + base64_codificar(std::string(28, 'x')),
         "foi cifrado noutra instalação (outra chave mestra)"},
        {"qxs1:" + sem_enchimento, "valor cifrado ilegível"},
        {"qxs1:" + b64.substr(0, 8) + "\n" + b64.substr(8), "valor cifrado ilegível"},
        {"qxs1:" + b64.substr(0, b64.size() - 2) + "B=", "valor cifrado ilegível"},  // non-zero trailing bits
    };
    for (const auto& c : casos) {
        auto d = decifrar(c.valor);
        EXPECT_FALSE(d.texto.has_value()) << c.valor;
        EXPECT_EQ(d.erro, c.erro) << c.valor;
    }
    // Plain texts come back unchanged.
    for (const std::string& plano : std::vector<std::string>{"", "qxs1", "abc", "QXS1:" + b64, "qxs1" + b64})
        EXPECT_EQ(decifrar(plano).texto, plano);
}

TEST(Segredos, LerGuardarEMigrar) {
    Instalacao inst;
    auto& pool = inst.pool();
    // A secret never stored is an empty optional, not an error.
    EXPECT_EQ(ler_segredo(pool, "fe.senha"), std::nullopt);
    EXPECT_EQ(migrar_segredos(pool), 0);

    config_guardar(pool, "fe.senha", "plana1");
    config_guardar(pool, "email.senha", "plana2");
    config_guardar(pool, "web.token", "");
    config_guardar(pool, "fe.chave_software", "qxs1:nao-e-cifrado");
    // Of the four values only the two plain ones are counted: the empty one stays empty and the
    // prefixed one is passed over. The second run below finds nothing left to do, so migrating
    // again does no harm.
    EXPECT_EQ(migrar_segredos(pool), 2);
    EXPECT_TRUE(esta_cifrado(*config_ler(pool, "fe.senha")));
    EXPECT_EQ(ler_segredo(pool, "fe.senha"), "plana1");
    EXPECT_EQ(ler_segredo(pool, "email.senha"), "plana2");
    EXPECT_EQ(config_ler(pool, "web.token"), "");
    EXPECT_EQ(migrar_segredos(pool), 0);
    // A plain value that begins with the prefix is taken as enciphered, and cannot be read.
    EXPECT_EQ(teste::texto_erro([&] { ler_segredo(pool, "fe.chave_software"); }),
              "O segredo «fe.chave_software» não pode ser lido nesta máquina (valor cifrado ilegível). "
              "Volte a introduzi-lo nas configurações.");

    guardar_segredo(pool, "fe.senha", "nova");
    EXPECT_EQ(ler_segredo(pool, "fe.senha"), "nova");
    {
        // The block ends without a commit, so the write is undone. guardar_segredo_tx works on the
        // caller's connection and therefore shares the fate of its transaction.
        auto tx = iniciar_transacao(pool);
        guardar_segredo_tx(tx.conexao(), "fe.senha", "desfeita");
    }
    EXPECT_EQ(ler_segredo(pool, "fe.senha"), "nova");

    config_guardar(pool, "x.vazio", "");
    // config_valor treats a stored empty text as not set, whereas config_ler returns it as it is.
    EXPECT_EQ(config_valor(inst.estado(), "x.vazio"), std::nullopt);
    EXPECT_EQ(config_ler(pool, "x.vazio"), "");
    EXPECT_FALSE(interruptor_ligado(std::string("sim")));
    EXPECT_TRUE(interruptor_ligado(std::string("1")));
    // This switch is on when the setting is absent, so turning it off takes an explicit "0".
    EXPECT_TRUE(interruptor_api_rede(std::nullopt));
    EXPECT_FALSE(interruptor_api_rede(std::string("0")));
}

TEST(Segredos, BaseCopiadaParaOutraInstalacao) {
    Instalacao inst;
    guardar_segredo(inst.pool(), "fe.senha", "segredo");
    PastaTemporaria outra;
    // Loading another folder's key takes the place of the first, as when a database is copied to a
    // machine without its key file. The stored secret is then unreadable, but saving it again
    // enciphers it with the key now loaded.
    carregar_chave_instalacao(outra.caminho());
    EXPECT_EQ(
        teste::texto_erro([&] { ler_segredo(inst.pool(), "fe.senha"); }),
        "O segredo «fe.senha» não pode ser lido nesta máquina (foi cifrado noutra instalação (outra chave "
        "mestra)). Volte a introduzi-lo nas configurações.");
    guardar_segredo(inst.pool(), "fe.senha", "de novo");
    EXPECT_EQ(ler_segredo(inst.pool(), "fe.senha"), "de novo");
}

// A failed load leaves no key at all, not the one loaded before: nothing is enciphered with another folder's.
TEST(Segredos, SemChaveCarregadaFalhaEmVezDeInventarUma) {
    PastaTemporaria p;
    carregar_chave_instalacao(p.caminho());
    ASSERT_TRUE(chave_mestra_carregada());
    teste::sem_chave_instalacao();
    const std::string kSemChave =
        "A chave desta instalação ainda não foi carregada; os segredos não podem ser usados.";
    EXPECT_EQ(teste::texto_erro([] { cifrar("x"); }), kSemChave);
    // A missing key throws, unlike a value that cannot be read, whose reason comes back in erro:
    // the fault lies in the program's state and not in the value.
    EXPECT_EQ(teste::texto_erro([] { decifrar("qxs1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"); }),
              kSemChave);
    EXPECT_EQ(decifrar("claro").texto, "claro");  // a plain value needs no key
    EXPECT_FALSE(chave_mestra_carregada());
}

TEST(ChaveInstalacao, CriadaComModo0600ELidaNoArranqueSeguinte) {
    PastaTemporaria p;
    ::umask(0077);  // even a strict umask must leave exactly owner read and write
    carregar_chave_instalacao(p.caminho());
    ::umask(0022);
    struct stat st {};
    ASSERT_EQ(::stat((p / "vormali.chave").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // Enciphered before the key is replaced, this shows at the end that the second load read the
    // existing file and did not make a new key.
    std::string cifrado = cifrar("fica");
    PastaTemporaria outra;
    carregar_chave_instalacao(outra.caminho());  // another folder's key takes its place...
    EXPECT_FALSE(decifrar(cifrado).texto);
    carregar_chave_instalacao(p.caminho());  // ...until the first folder is started again
    EXPECT_EQ(decifrar(cifrado).texto, "fica");
}

// Only a file of exactly 32 bytes is taken as a key. Any other size stops the start and leaves the
// file as it was, because a new key in its place would make every secret enciphered with the old
// one unreadable for good.
TEST(ChaveInstalacao, FicheiroDanificadoOuIlegivelParaOArranque) {
    for (size_t n : {0, 31, 33}) {
        PastaTemporaria p;
        std::string conteudo(n, 'k');
        std::ofstream(p / "vormali.chave", std::ios::binary) << conteudo;
        // The size alone would not show a rewrite with the same number of bytes, so the time of
        // the last write is compared as well.
        auto antes = std::filesystem::last_write_time(p / "vormali.chave");
        auto r =
            teste::correr_vormali({"--consola", "--dados", p.caminho().string()}, "{\"method\":\"x\"}\n");
        EXPECT_EQ(r.codigo_saida, 1);
        EXPECT_THAT(r.erros,
                    testing::HasSubstr("O ficheiro " + (p / "vormali.chave").string() + " está danificado."));
        // A request was waiting on standard input, yet nothing is answered: the program ends
        // before serving any.
        EXPECT_EQ(r.saida, "");
        EXPECT_EQ(std::filesystem::file_size(p / "vormali.chave"), n);
        EXPECT_EQ(std::filesystem::last_write_time(p / "vormali.chave"), antes);
        // With no database made, the key is shown to be checked before the data is touched.
        EXPECT_FALSE(std::filesystem::exists(p / "sardup.db"));
    }
    PastaTemporaria p;
    std::filesystem::create_directory(p / "vormali.chave");  // a folder in its place cannot be read
    // Only the start of the message is fixed, since the reason after the colon is not part of what
    // is checked here.
    EXPECT_THAT(teste::texto_erro([&] { carregar_chave_instalacao(p.caminho()); }),
                testing::StartsWith("Não foi possível ler " + (p / "vormali.chave").string() + ": "));
}
