// Software updates: the version rule, the origin and its manifest, the settings methods and the check, the
// download with its SHA-256 and signature checks (signatures made by minisign, in tests/fixtures/atualizacao,
// and by libsodium here), and the checks before an installer is opened. Origins are a folder or the local
// HTTPS stand-in; the installer is "opened" by a stand-in xdg-open on PATH that only reports its argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "apoio/apoio.hpp"
#include "apoio/caminhos.hpp"
#include "apoio/linhas.hpp"
#include "apoio/metodos.hpp"
#include "core/cripto.hpp"
#include "core/papel_rede.hpp"
#include "core/texto.hpp"
#include "services/atualizacao/atualizacao.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/origem_atualizacoes.hpp"

using namespace vormali;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VORMALI_FONTES) / "tests" / "fixtures" / "atualizacao";
const std::string kNaoConfere =
    "A assinatura do pacote não confere com a chave pública: actualização recusada.";

std::string fixture(const std::string& nome) {
    return teste::ler_ficheiro(kFixtures / nome);
}

// The parts of the version this build is (the project version of the top CMakeLists.txt).
std::tuple<int, int, int> versao_em_uso() {
    // Start at 0 because sscanf leaves a part untouched when the text ends before it.
    int maior = 0, menor = 0, revisao = 0;
    std::sscanf(VORMALI_VERSAO, "%d.%d.%d", &maior, &menor, &revisao);
    return {maior, menor, revisao};
}

// A number above n whose text sorts below n's ("10" for 2): the parts are compared as numbers.
std::string acima_no_numero(int n) {
    // Has one digit more than n, so it is greater: 7 gives 10 and 42 gives 100.
    return "1" + std::string(std::to_string(n).size(), '0');
}

// A version newer than this build's, published by the update tests.
const std::string kNova = [] {
    // Raises the last part of the running version by one, which keeps the tests valid when the
    // project version changes.
    const auto [maior, menor, revisao] = versao_em_uso();
    return std::to_string(maior) + "." + std::to_string(menor) + "." + std::to_string(revisao + 1);
}();

// A minisign key pair made with libsodium from a fixed seed, and its signatures.
struct ChaveTeste {
    std::array<unsigned char, 32> publica{};
    std::array<unsigned char, 64> secreta{};
    // The 8 bytes that a minisign signature and its key share to show that they belong together.
    // They prove nothing by themselves: the signature also has to verify.
    std::string id;

    // The id comes from its own argument and not from the seed, so two different keys can carry
    // the same id, as in the signature test. The same seed gives the same pair on each run.
    ChaveTeste(unsigned char semente, char id_byte) : id(8, id_byte) {
        // sodium_init must come before the other libsodium calls. It returns 1 when the library is
        // already initialised, so 0 or more is success.
        EXPECT_GE(sodium_init(), 0);
        std::array<unsigned char, 32> s{};
        s.fill(semente);
        crypto_sign_seed_keypair(publica.data(), secreta.data(), s.data());
    }
    std::string chave() const {
        // The minisign key layout: two letters for the algorithm, 8 bytes of id and the 32 bytes
        // of the key, 42 in all before Base64.
        return base64_codificar("Ed" + id + std::string(reinterpret_cast<const char*>(publica.data()), 32));
    }
    std::string assinar_bytes(std::string_view m) const {
        std::array<unsigned char, 64> a{};
        crypto_sign_detached(a.data(), nullptr, reinterpret_cast<const unsigned char*>(m.data()), m.size(),
                             secreta.data());
        return std::string(reinterpret_cast<const char*>(a.data()), 64);
    }
    // A signature file; `sobre_o_ficheiro` makes the older kind, over the bytes themselves.
    std::string assinar(std::string_view bytes, bool sobre_o_ficheiro = false) const {
        std::string alvo(bytes);
        // The default signs the 64-byte BLAKE2b digest of the package and is marked ED below;
        // signing the bytes themselves is marked Ed. The mark and what was signed must agree, or a
        // reader would verify the wrong message.
        if (!sobre_o_ficheiro) {
            std::array<unsigned char, 64> h{};
            crypto_generichash(h.data(), 64, reinterpret_cast<const unsigned char*>(bytes.data()),
                               bytes.size(), nullptr, 0);
            alvo.assign(reinterpret_cast<const char*>(h.data()), 64);
        }
        // sig covers the package. The second signature further down covers sig followed by the
        // trusted comment, so changing the comment breaks it. The untrusted line is covered by
        // neither.
        const std::string sig = assinar_bytes(alvo);
        const std::string comentario = "timestamp:1 file:pacote";
        return "untrusted comment: teste\n" +
               base64_codificar(std::string(sobre_o_ficheiro ? "Ed" : "ED") + id + sig) +
               "\ntrusted comment: " + comentario + "\n" + base64_codificar(assinar_bytes(sig + comentario)) +
               "\n";
    }
};

// Gives each test an installation and an origin folder of its own, with an administrator signed
// in. A test publishes a manifest with publicar, points the installation at it with usar_origem
// and then calls the update methods by name.
struct Atualizacoes : testing::Test {
    // Declared first so that the environment is taken over before the installation is built and
    // released after it is gone. A proxy or origin variable of the machine could otherwise change
    // where the tests look.
    teste::Ambiente amb{{"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                         "NO_PROXY", "no_proxy", "VORMALI_SITE", "VORMALI_ORIGEM_ATUALIZACOES"}};
    teste::Instalacao inst;
    teste::PastaTemporaria origem;
    // The file name is fixed while the published version is usually kNova. The two need not agree,
    // because the version comes from the manifest.
    const std::string pacote = fixture("vormali-1.4.3.run");

    void SetUp() override { teste::entrar(e(), teste::sessao_administrador()); }
    Estado& e() { return inst.estado(); }
    fs::path pasta_atualizacoes() { return inst.pasta() / "atualizacoes"; }

    // Publishes in the folder origin a manifest with this platform's package.
    void publicar(const std::optional<std::string>& assinatura, std::string versao = kNova,
                  std::string sha = "") {
        // Calling it again replaces the package and the manifest, so one test can try several in a
        // row. An empty sha stands for the true digest, and a missing signature leaves the field
        // out, which is a different case from a blank one.
        teste::escrever_ficheiro(origem / "vormali-1.4.3.run", pacote);
        json p{{"ficheiro", "vormali-1.4.3.run"},
               {"sha256", sha.empty() ? hex_minusculo(sha256(pacote)) : sha}};
        if (assinatura) p["assinatura"] = *assinatura;
        teste::escrever_ficheiro(origem / "vormali-atualizacao.json",
                                 json{{"versao", versao}, {"pacotes", {{kPlataforma, p}}}}.dump());
    }
    // Goes through the method and not straight to the file, so the same validation and audit
    // apply. A null key leaves the stored one as it is.
    void usar_origem(const std::string& fonte, json chave = nullptr) {
        teste::chamar(e(), "atualizacao.guardar", {{"fonte", fonte}, {"chave_publica", chave}});
    }
};

}  // namespace

TEST(VersaoAtualizacao, ComparaAsTresPrimeirasPartesComAVersaoEmUso) {
    const auto [maior, menor, revisao] = versao_em_uso();
    const std::string mm = std::to_string(maior) + "." + std::to_string(menor);
    const std::string seguinte = mm + "." + std::to_string(revisao + 1);
    // Read against the running version: an ending such as -rc1 or a fourth part changes nothing,
    // spaces and small v letters in front are dropped, and a version with a capital V does not
    // count as newer. Because a part is compared as a number, 10 is above 9. A text with an empty
    // part or a number too long to hold is not newer either.
    const std::vector<std::pair<std::string, bool>> casos = {
        {VORMALI_VERSAO, false},
        {mm, false},
        {"v" + mm, false},
        {VORMALI_VERSAO ".9", false},
        {VORMALI_VERSAO "-rc1", false},
        {"V99.0", false},
        {seguinte + "-beta", true},
        {std::to_string(maior) + "." + std::to_string(menor + 1), true},
        {"v" + seguinte, true},
        {" vv" + seguinte + " ", true},
        {mm + "." + acima_no_numero(revisao), true},
        {std::to_string(maior) + "." + acima_no_numero(menor), true},
        {std::to_string(maior + 1) + ".0-x", true},
        {"1..9", false},
        {"99999999999999999999.0", false},
    };
    for (const auto& [versao, mais_recente] : casos)
        EXPECT_EQ(versao_mais_recente(versao), mais_recente) << versao;
}

TEST(OrigemAtualizacao, OrigemEfectivaELocalizacaoDosPacotes) {
    teste::Ambiente amb({"VORMALI_SITE", "VORMALI_ORIGEM_ATUALIZACOES"});
    EXPECT_EQ(origem_oficial(), "https://www.sardup.ao/actualizacoes");
    EXPECT_EQ(origem_atualizacoes("  https://a.ao/canal//  "), "https://a.ao/canal");
    EXPECT_EQ(origem_atualizacoes("\\\\srv\\partilha\\"), "\\\\srv\\partilha");
    EXPECT_EQ(origem_atualizacoes("HTTPS://GITHUB.com/Sardup/Vormali/Releases/latest"), origem_oficial());
    amb.definir("VORMALI_SITE", "https://localhost:1/");
    EXPECT_EQ(origem_oficial(), "https://localhost:1/actualizacoes");
    // Overrides VORMALI_SITE, which is still set here, and is taken as the full origin: nothing is
    // added, though the final slash goes.
    amb.definir("VORMALI_ORIGEM_ATUALIZACOES", "/mnt/canal/");
    EXPECT_EQ(origem_oficial(), "/mnt/canal");

    // A relative name is joined to the origin, while a full path or address is kept as it is. This
    // step just resolves the name; refusing a package outside a web origin belongs to the
    // download.
    EXPECT_EQ(localizacao_pacote("https://a.ao/c", "pkg.run"), "https://a.ao/c/pkg.run");
    EXPECT_EQ(localizacao_pacote("https://a.ao/c", "/tmp/pkg.run"), "/tmp/pkg.run");
    EXPECT_EQ(localizacao_pacote("/mnt/c", "sub/pkg.run"), "/mnt/c/sub/pkg.run");
    EXPECT_EQ(localizacao_pacote("/mnt/c", "https://b.ao/pkg.run"), "https://b.ao/pkg.run");
}

TEST(ManifestoAtualizacao, RecusaChavesRepetidasTiposErradosEVersoesImpropriasParaNomes) {
    atualizacao::Manifesto m = ler_manifesto(R"({"versao": "1.4.3", "notas": null, "outra": 1})");
    EXPECT_EQ(m.versao, "1.4.3");
    EXPECT_TRUE(m.pacotes.empty());

    const std::string prefixo = "O ficheiro vormali-atualizacao.json é inválido: ";
    // Among the rules tested are a repeated key at the top and inside a package, a version
    // missing, empty or not text, a package without its digest, packages given as a list, and text
    // after the closing brace.
    for (const char* texto : {
             R"({"versao": "1.4.3", "versao": "9.0"})",
             R"({"versao": "1.4.3", "pacotes": {"x": {"ficheiro": "a", "sha256": "b", "sha256": "c"}}})",
             R"({"notas": "sem versão"})",
             R"({"versao": 143})",
             R"({"versao": "1.4.3", "pacotes": {"x": {"ficheiro": "a"}}})",
             R"({"versao": "1.4.3", "pacotes": []})",
             R"({"versao": "../" + kNova})",
             R"({"versao": ""})",
             R"({"versao": "1.4.3"} lixo)",
         }) {
        try {
            ler_manifesto(texto);
            ADD_FAILURE() << texto;
        } catch (const Erro& e) {
            EXPECT_THAT(e.texto(), testing::StartsWith(prefixo)) << texto;
            EXPECT_GT(e.texto().size(), prefixo.size()) << texto;
        }
    }
}

TEST(AssinaturaAtualizacao, SoAceitaAAssinaturaPreviaDaChaveSobreOPacote) {
    const std::string pacote = "conteúdo do pacote";
    // mesmo_id has the id of chave but another key, so a matching id alone must not make a
    // signature pass.
    const ChaveTeste chave(7, 'k'), outra(8, 'o'), mesmo_id(9, 'k');
    const std::string boa = chave.assinar(pacote);
    EXPECT_NO_THROW(verificar_assinatura_pacote(chave.chave(), boa, pacote));
    // The key as a public-key file, and both texts given once more in Base64, with CRLF lines.
    std::string crlf = boa;
    // Steps by 2 because the inserted \r pushes the \n one place on; a smaller step would find the
    // same \n again and the loop would not end.
    for (size_t i = 0; (i = crlf.find('\n', i)) != std::string::npos; i += 2)
        crlf.insert(i, "\r");
    EXPECT_NO_THROW(
        verificar_assinatura_pacote(base64_codificar("untrusted comment: chave\n" + chave.chave() + "\n"),
                                    base64_codificar(crlf), pacote));

    std::string sem_prefixo = boa;
    // The search includes the line break because "untrusted comment: " on the first line ends with
    // the same words. The + 1 keeps the break, and 17 is the length of "trusted comment: ".
    sem_prefixo.replace(sem_prefixo.find("\ntrusted comment: ") + 1, 17, "trusted-comment: ");
    std::string comentario_alterado = boa;
    // Same length and still well formed, so what refuses it is the second signature, which covers
    // the comment.
    comentario_alterado.replace(comentario_alterado.find("timestamp:1"), 11, "timestamp:2");
    // A row gives its name, the key, the signature and the exact message. The algorithm row
    // carries 2 + 72 bytes, the right length for letters, id and signature, so the letters Xd are
    // what it is refused for. Bad encoding and a signature that does not match have separate
    // messages.
    const std::vector<std::tuple<std::string, std::string, std::string, std::string>> casos = {
        {"outro pacote", chave.chave(), boa, kNaoConfere},
        {"sobre o ficheiro", chave.chave(), chave.assinar(pacote, true), kNaoConfere},
        {"outra chave", outra.chave(), boa, kNaoConfere},
        {"mesmo id, outra chave", mesmo_id.chave(), boa, kNaoConfere},
        {"comentário alterado", chave.chave(), comentario_alterado, kNaoConfere},
        {"três linhas", chave.chave(), "untrusted comment: x\nRWQ=\ntrusted comment: x",
         "Assinatura do pacote inválida: os dados minisign não estão bem codificados"},
        {"sem prefixo", chave.chave(), sem_prefixo,
         "Assinatura do pacote inválida: os dados minisign não estão bem codificados"},
        {"algoritmo", chave.chave(),
         "c\n" + base64_codificar("Xd" + std::string(72, 'a')) + "\ntrusted comment: \n" +
             base64_codificar(std::string(64, 'b')),
         "Assinatura do pacote inválida: algoritmo de assinatura não suportado"},
        {"chave curta", base64_codificar("Ed123"), boa,
         "Chave pública de actualização inválida: os dados minisign não estão bem codificados"},
    };
    for (const auto& [caso, k, a, mensagem] : casos) {
        try {
            verificar_assinatura_pacote(k, a, caso == "outro pacote" ? "outro" : pacote);
            ADD_FAILURE() << caso;
        } catch (const Erro& e) {
            EXPECT_EQ(e.texto(), mensagem) << caso;
        }
    }
}

TEST_F(Atualizacoes, SemOrigemOEstadoMostraOsValoresPorOmissao) {
    // chave_publica tells whether a key is stored, chave_embutida whether the program carries one
    // of its own, so a fresh installation has the second without the first.
    EXPECT_EQ(teste::chamar(e(), "atualizacao.estado"),
              json({{"versao_atual", VORMALI_VERSAO},
                    {"plataforma", kPlataforma},
                    {"fonte", ""},
                    {"fonte_efectiva", nullptr},
                    {"origem_oficial", "https://www.sardup.ao/actualizacoes"},
                    {"chave_publica", false},
                    {"chave_embutida", true},
                    {"ultima_verificacao", nullptr}}));
    const std::string pede = "Indique primeiro a origem das actualizações (endereço ou pasta partilhada).";
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.verificar"), pede);
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.descarregar"), pede);
    EXPECT_FALSE(fs::exists(inst.pasta() / "atualizacao.json"));

    // Invalid JSON in the file reads as the defaults and is replaced by the next save.
    teste::escrever_ficheiro(inst.pasta() / "atualizacao.json", "{\"fonte\": ");
    EXPECT_EQ(teste::chamar(e(), "atualizacao.estado")["fonte"], "");
    // The spaces are dropped but the final slash stays in the file as typed; it is removed when
    // the effective origin is worked out.
    usar_origem("  " + origem.caminho().string() + "/ ");
    EXPECT_EQ(teste::ler_ficheiro(inst.pasta() / "atualizacao.json"),
              "{\n  \"fonte\": \"" + origem.caminho().string() +
                  "/\",\n  \"chave_publica\": \"\",\n  \"ultima_verificacao\": null\n}");
}

TEST_F(Atualizacoes, GuardarValidaAOrigemEAChaveEGuardaAChaveComoFoiDada) {
    const std::string pub = fixture("editor-teste.pub");
    usar_origem("/mnt/canal", pub);
    auto lido = ler_config_atualizacao(inst.pasta());
    // Kept as given apart from the trimmed ends. The state below reports its presence and not its
    // text.
    EXPECT_EQ(lido.chave_publica, aparar(pub));
    EXPECT_TRUE(teste::chamar(e(), "atualizacao.estado")["chave_publica"].get<bool>());

    // Absent or null keeps the key; a Base64 line alone is accepted; blank removes it.
    teste::chamar(e(), "atualizacao.guardar", {{"fonte", "/mnt/outro"}});
    EXPECT_EQ(ler_config_atualizacao(inst.pasta()).chave_publica, aparar(pub));
    usar_origem("/mnt/outro", ChaveTeste(3, 'x').chave());
    EXPECT_EQ(ler_config_atualizacao(inst.pasta()).chave_publica, ChaveTeste(3, 'x').chave());
    // Blank means remove, while null or no field means keep; mixing the two up would drop a key on
    // an ordinary save.
    usar_origem("/mnt/outro", "   ");
    EXPECT_EQ(ler_config_atualizacao(inst.pasta()).chave_publica, "");

    const std::string antes = teste::ler_ficheiro(inst.pasta() / "atualizacao.json");
    // The key in the second row has the right 42 bytes, 2 + 40, and is refused for its first two
    // letters.
    for (const auto& [fonte, chave, mensagem] : std::vector<std::tuple<std::string, json, std::string>>{
             {"/mnt/x", "RWQ não é base64", "A chave pública não é uma chave minisign válida."},
             {"/mnt/x", base64_codificar("Xd" + std::string(40, 'a')),
              "A chave pública não é uma chave minisign válida."},
             {"http://actualizacoes.lan", nullptr,
              "A origem das actualizações tem de ser um endereço https:// ou uma pasta."},
         })
        EXPECT_EQ(teste::erro_de(e(), "atualizacao.guardar", {{"fonte", fonte}, {"chave_publica", chave}}),
                  mensagem);
    EXPECT_EQ(teste::ler_ficheiro(inst.pasta() / "atualizacao.json"), antes);

    teste::entrar(e(), teste::sessao_teste({"sistema.backup"}));
    for (const char* m : {"atualizacao.guardar", "atualizacao.descarregar", "atualizacao.instalar"})
        EXPECT_THAT(teste::erro_de(e(), m, {{"fonte", "/x"}, {"ficheiro", "/x"}}),
                    testing::Eq("Sem permissão para esta operação."))
            << m;
    EXPECT_FALSE(teste::chamar(e(), "atualizacao.estado").is_null());
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.verificar"), "Sessão inválida. Inicie sessão novamente.");
}

// Where updates come from and the key that vouches for them change only with an audit row naming the origin
// before and after and what became of the key, never the key's text; a save whose file cannot be written
// leaves neither the file nor a row.
TEST_F(Atualizacoes, GuardarRegistaAOrigemEAChaveNaAuditoria) {
    auto linhas = [&] {
        auto c = inst.pool().obter();
        return teste::linhas_texto(
            *c, "SELECT utilizador_id, detalhe FROM auditoria WHERE acao = 'ATUALIZACAO' ORDER BY id");
    };
    const std::string pub = fixture("editor-teste.pub");
    const std::string outra = ChaveTeste(3, 'x').chave();
    // The order of these five saves matters, because an audit row names the origin left by the
    // save before. Saving the same origin still writes a row, and giving the stored key again
    // counts as no change.
    usar_origem("/mnt/canal", pub);
    usar_origem(" /mnt/outro ");
    usar_origem("/mnt/outro", pub);
    usar_origem("/mnt/outro", outra);
    usar_origem("https://actualizacoes.exemplo.ao", "  ");
    EXPECT_THAT(
        linhas(),
        testing::ElementsAre(
            "1|Origem das actualizações: (nenhuma) → «/mnt/canal»; chave pública acrescentada",
            "1|Origem das actualizações: «/mnt/canal» → «/mnt/outro»; chave pública sem alteração",
            "1|Origem das actualizações: «/mnt/outro» → «/mnt/outro»; chave pública sem alteração",
            "1|Origem das actualizações: «/mnt/outro» → «/mnt/outro»; chave pública alterada",
            "1|Origem das actualizações: «/mnt/outro» → «https://actualizacoes.exemplo.ao»; chave pública "
            "removida"));
    for (const std::string& l : linhas()) {
        EXPECT_EQ(l.find("RWQsoI5o"), std::string::npos) << l;
        EXPECT_EQ(l.find(outra.substr(0, 12)), std::string::npos) << l;
    }

    const std::string ficheiro = (inst.pasta() / "atualizacao.json").string();
    // A directory with the file's name makes the write fail whatever the user's rights, even for
    // root.
    fs::remove(ficheiro);
    fs::create_directory(ficheiro);
    EXPECT_THAT(teste::erro_de(e(), "atualizacao.guardar", {{"fonte", "/mnt/nova"}}),
                testing::StartsWith("Não foi possível gravar a configuração: "));
    EXPECT_EQ(linhas().size(), 5u);
    EXPECT_TRUE(fs::is_directory(ficheiro));
}

TEST_F(Atualizacoes, VerificarNumaPastaLeOManifestoEGuardaAData) {
    // The v is given back as published but ignored in the comparison. A missing signature does not
    // stop a check; it is the download that asks for one.
    publicar(std::nullopt, "v" + kNova);
    usar_origem("file://" + origem.caminho().string());
    json r = teste::chamar(e(), "atualizacao.verificar");
    EXPECT_EQ(
        r, json({{"versao_atual", VORMALI_VERSAO},
                 {"versao", "v" + kNova},
                 {"data", nullptr},
                 {"notas", nullptr},
                 {"disponivel", true},
                 {"pacote", (fs::path("file://" + origem.caminho().string()) / "vormali-1.4.3.run").string()},
                 {"plataforma", kPlataforma}}));
    EXPECT_FALSE(teste::chamar(e(), "atualizacao.estado")["ultima_verificacao"].is_null());

    // A fonte naming the manifest itself, in any case of ".json"; a manifest without packages.
    fs::create_directories(origem / "canal");
    // Version 1.4 must not be above the running build's for disponivel to be false below. There is
    // no pacotes field, which gives a null package instead of an error.
    teste::escrever_ficheiro(origem / "canal" / "Manifest.JSON",
                             R"({"versao": "1.4", "data": "2026-01-01", "notas": "Correcções"})");
    usar_origem(origem.caminho().string() + "/canal/Manifest.JSON");
    r = teste::chamar(e(), "atualizacao.verificar");
    EXPECT_EQ(r["disponivel"], false);
    EXPECT_EQ(r["pacote"], nullptr);
    EXPECT_EQ(r["notas"], "Correcções");

    // A failed check leaves the file untouched.
    const std::string antes = teste::ler_ficheiro(inst.pasta() / "atualizacao.json");
    usar_origem((origem / "nada").string());
    EXPECT_THAT(teste::erro_de(e(), "atualizacao.verificar"),
                testing::StartsWith("Não foi possível ler " +
                                    (origem / "nada" / "vormali-atualizacao.json").string() + ": "));
}

TEST_F(Atualizacoes, DescarregarSoAceitaPacotesAssinadosComAChaveDoEditor) {
    usar_origem(origem.caminho().string());
    const std::string minisign = fixture("vormali-1.4.3.run.minisig");
    // The expected message may be just its beginning, because the manifest error goes on to a
    // reason. The version with a path and the equal version carry a good signature, so it is the
    // version that stops them.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string, std::string>> recusas =
        {
            {"sem assinatura", std::nullopt, kNova,
             "O pacote não está assinado e esta instalação exige assinatura."},
            {"assinatura em branco", " ", kNova,
             "O pacote não está assinado e esta instalação exige assinatura."},
            {"assinatura antiga", fixture("vormali-1.4.3.run.legado.minisig"), kNova, kNaoConfere},
            {"outra chave", ChaveTeste(5, 'z').assinar(pacote), kNova, kNaoConfere},
            {"versão com caminho", minisign, "../" + kNova,
             "O ficheiro vormali-atualizacao.json é inválido: "},
            {"mesma versão", minisign, VORMALI_VERSAO,
             std::string("Já tem a versão mais recente (") + VORMALI_VERSAO + ")."},
        };
    for (const auto& [caso, assinatura, versao, mensagem] : recusas) {
        publicar(assinatura, versao);
        EXPECT_THAT(teste::erro_de(e(), "atualizacao.descarregar"), testing::StartsWith(mensagem)) << caso;
    }
    // Signature and version are good here, so the digest check is the one that refuses.
    publicar(minisign, kNova, std::string(64, '0'));
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.descarregar"),
              "O pacote descarregado não confere com o SHA-256 do manifesto: actualização recusada.");
    teste::escrever_ficheiro(origem / "vormali-atualizacao.json", json{{"versao", kNova}}.dump());
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.descarregar"),
              std::string("A versão " + kNova + " não tem pacote para este sistema (") + kPlataforma + ").");
    // Looked at after the refusals and before the first success: none of them may leave the
    // download folder or a database copy behind.
    EXPECT_FALSE(fs::exists(pasta_atualizacoes()));
    EXPECT_FALSE(fs::exists(inst.pasta() / "copias" / ("vormali-antes-de-" + kNova + ".db")));

    // Signed by the publisher's key (minisign), the digest in capitals with spaces around it.
    publicar(minisign, kNova, "  " + maiusculas_unicode(hex_minusculo(sha256(pacote))) + " ");
    json r = teste::chamar(e(), "atualizacao.descarregar");
    const fs::path instalador = pasta_atualizacoes() / "vormali-1.4.3.run";
    // The safety copy takes the new version's number in its file name, which is why a version must
    // not hold a path.
    const fs::path copia = inst.pasta() / "copias" / ("vormali-antes-de-" + kNova + ".db");
    EXPECT_EQ(r, json({{"ficheiro", instalador.string()}, {"versao", kNova}, {"copia", copia.string()}}));
    EXPECT_EQ(teste::ler_ficheiro(instalador), pacote);
    // Written in small letters and without a line break, although the manifest gave capitals and
    // spaces. The check before installing tells capitals from small letters, so this form matters.
    EXPECT_EQ(teste::ler_ficheiro(instalador.string() + ".sha256"), hex_minusculo(sha256(pacote)));
    EXPECT_EQ(teste::ler_ficheiro(instalador.string() + ".minisig"), minisign);
    EXPECT_TRUE(fs::exists(copia));
}

TEST_F(Atualizacoes, UmaChaveGuardadaJuntaSeAChaveDoEditor) {
    const ChaveTeste propria(4, 'p');
    usar_origem(origem.caminho().string(), propria.chave());
    publicar(base64_codificar(propria.assinar(pacote)));
    EXPECT_EQ(teste::chamar(e(), "atualizacao.descarregar")["versao"], kNova);
    // With a key of its own stored, the installation still accepts the publisher's signature: the
    // stored key is added and does not replace the built-in one.
    publicar(fixture("vormali-1.4.3.run.minisig"));
    EXPECT_EQ(teste::chamar(e(), "atualizacao.descarregar")["versao"], kNova);

    // On a client station there is no safety copy.
    Config cliente;
    cliente.modo = "cliente";
    cliente.servidor = "192.168.1.10";
    definir_config_rede(e(), cliente);
    json r = teste::chamar(e(), "atualizacao.descarregar");
    EXPECT_EQ(r["copia"], nullptr);
}

TEST_F(Atualizacoes, OrigemNaWebSoPorHttpsESoParaPacotesDaPropriaOrigem) {
    teste::AutoridadeTeste ac;
    ac.confiar();
    teste::OrigemAtualizacoesTeste web(ac);
    const std::string minisign = fixture("vormali-1.4.3.run.minisig");
    // Digest and signature are right in each manifest, so the location given in ficheiro is what
    // decides.
    auto manifesto = [&](const std::string& ficheiro) {
        web.publicar("/canal/vormali-atualizacao.json", json{{"versao", kNova},
                                                             {"pacotes",
                                                              {{kPlataforma,
                                                                {{"ficheiro", ficheiro},
                                                                 {"sha256", hex_minusculo(sha256(pacote))},
                                                                 {"assinatura", minisign}}}}}}
                                                            .dump());
    };
    web.publicar("/canal/pkg/vormali-1.4.3.run", pacote);
    // Exists and matches the manifest, so its refusal is due to where it is and not to a missing
    // file.
    teste::escrever_ficheiro(origem / "vormali-1.4.3.run", pacote);

    usar_origem(" " + web.url("/canal/") + " ");
    for (const std::string& ficheiro : {(origem / "vormali-1.4.3.run").string(),
                                        std::string("https://127.0.0.1:1/pkg/vormali-1.4.3.run")}) {
        manifesto(ficheiro);
        EXPECT_EQ(teste::erro_de(e(), "atualizacao.descarregar"),
                  "O manifesto aponta para fora da origem das actualizações: actualização recusada.")
            << ficheiro;
    }
    manifesto("pkg/vormali-1.4.3.run");
    json v = teste::chamar(e(), "atualizacao.verificar");
    EXPECT_EQ(v["pacote"], web.url("/canal/pkg/vormali-1.4.3.run"));
    // The pkg/ part of the name is dropped, so the file lands directly in the downloads folder.
    EXPECT_EQ(teste::chamar(e(), "atualizacao.descarregar")["ficheiro"],
              (pasta_atualizacoes() / "vormali-1.4.3.run").string());
    // The last request was for the package, which shows that the bytes came from the web origin
    // and not from the equal file in the folder.
    EXPECT_EQ(web.pedidos().back(), "/canal/pkg/vormali-1.4.3.run");

    usar_origem(web.url("/outro"));
    EXPECT_EQ(
        teste::erro_de(e(), "atualizacao.verificar"),
        "O servidor de actualizações respondeu 404 para " + web.url("/outro/vormali-atualizacao.json") + ".");
    // A settings file written by hand with a plain-HTTP origin is refused at the check.
    gravar_config_atualizacao(inst.pasta(), {"http://127.0.0.1:1/canal", "", std::nullopt});
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.verificar"),
              "A origem das actualizações tem de ser um endereço https:// ou uma pasta.");
}

TEST_F(Atualizacoes, InstalarSoAbreUmInstaladorDescarregadoEIntacto) {
    // Before any download the answer asks for one, where the same path further down, after a
    // download, is called an invalid installer.
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", "/etc/hosts"}}),
              "Descarregue primeiro a actualização.");
    usar_origem(origem.caminho().string());
    publicar(fixture("vormali-1.4.3.run.minisig"));
    const std::string instalador = teste::chamar(e(), "atualizacao.descarregar")["ficheiro"];

    // A stand-in xdg-open that writes its argument into a pipe the test reads (the read waits for it).
    teste::PastaTemporaria bin;
    const fs::path recebido = bin / "recebido";
    ASSERT_EQ(::mkfifo(recebido.c_str(), 0600), 0);
    teste::escrever_ficheiro(bin / "xdg-open",
                             "#!/bin/sh\nprintf '%s' \"$1\" > '" + recebido.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    amb.definir("PATH", bin.caminho().string() + ":" + (path ? path : "/usr/bin:/bin"));

    // Reached through a symbolic link from elsewhere: the resolved path is opened.
    fs::create_symlink(pasta_atualizacoes(), bin / "atalho");
    EXPECT_EQ(teste::chamar(e(), "atualizacao.instalar",
                            {{"ficheiro", (bin / "atalho" / "vormali-1.4.3.run").string()}}),
              nullptr);
    // Compared with the canonical path because the temporary folder may itself be reached through
    // a link.
    EXPECT_EQ(teste::ler_ficheiro(recebido), fs::canonical(instalador).string());

    const std::string lado = instalador + ".sha256";
    const std::string digest = teste::ler_ficheiro(lado);
    const std::string alterado =
        "O instalador foi alterado depois de descarregado: actualização recusada. "
        "Descarregue-a de novo.";
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", "/etc/hosts"}}),
              "Instalador inválido.");
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador + ".x"}}),
              "O instalador já não existe.");
    // The digest is compared as text, so the same digest in capitals is refused.
    teste::escrever_ficheiro(lado, maiusculas_unicode(digest));
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}), alterado);
    teste::escrever_ficheiro(lado, digest + "\n");
    std::string mudado = pacote;
    // Flips one bit and keeps the size, so it takes the digest to notice the change.
    mudado[0] ^= 1;
    teste::escrever_ficheiro(instalador, mudado);
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}), alterado);
    // Without the digest file the installer cannot be checked, and it is refused with a request to
    // download again.
    fs::remove(lado);
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}),
              "Descarregue de novo a actualização.");

    // Another installer put in place with a digest side file to match: its kept signature is checked again
    // and refuses it; without the kept signature nothing is opened either.
    teste::escrever_ficheiro(lado, hex_minusculo(sha256(mudado)));
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}), kNaoConfere);
    // Signs the changed installer correctly, but with a key that is neither built in nor stored
    // here.
    const ChaveTeste intrusa(9, 'i');
    teste::escrever_ficheiro(instalador + ".minisig", intrusa.assinar(mudado));
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}), kNaoConfere);
    fs::remove(instalador + ".minisig");
    // Package and digest are put back, so the missing signature is the sole reason left to refuse.
    teste::escrever_ficheiro(instalador, pacote);
    teste::escrever_ficheiro(lado, digest);
    EXPECT_EQ(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}),
              "Descarregue de novo a actualização.");
    // Everything is in order again, so the next call passes the checks and fails at the opening.
    teste::escrever_ficheiro(instalador + ".minisig", fixture("vormali-1.4.3.run.minisig"));

    // Without an xdg-open on PATH.
    teste::PastaTemporaria vazia;
    amb.definir("PATH", vazia.caminho().string());
    EXPECT_THAT(teste::erro_de(e(), "atualizacao.instalar", {{"ficheiro", instalador}}),
                testing::StartsWith("Não foi possível abrir o instalador: "));
}
