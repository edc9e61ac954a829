// The export file reader: plain and gzip content (several members, trailers checked), the header and the
// index of tables, the refusals, the rows of one set, and the private temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "apoio/apoio.hpp"
#include "apoio/erros.hpp"
#include "core/pedido_json.hpp"
#include "services/importar/exportacao_teste.hpp"
#include "services/importar/ficheiro.hpp"

using namespace vormali;
using teste::Exportacao;

namespace {

// Each test has its own folder, and the private folder is derived from it, so the temporary files
// counted are those of that test alone.
class ImportarFicheiro : public ::testing::Test {
  protected:
    // The caller owns the export, and its temporary file lasts as long as that object: a test that
    // counts temporary files must mind when the object goes out of scope.
    std::unique_ptr<FicheiroExportacao> abrir(const std::string& conteudo,
                                              const std::string& nome = "d.sardup") {
        teste::escrever_ficheiro(pasta / nome, conteudo);
        return abrir_exportacao((pasta / nome).string(), privada());
    }
    // The opened export is dropped inside the call, so no temporary file stays behind even when
    // the content is accepted.
    std::string erro(const std::string& conteudo) {
        return teste::texto_erro([&] { abrir(conteudo); });
    }
    std::filesystem::path privada() const { return pasta_temporaria_importacao(pasta.caminho()); }
    std::vector<std::string> temporarios() const { return teste::nomes_na_pasta(privada()); }
    teste::PastaTemporaria pasta;
};

// std::get throws when the value is not a text, so a value of the wrong kind fails the test
// instead of being converted.
std::string texto_de(const ValorOrigem& v) {
    return std::get<std::string>(v);
}

// Compared whole, since this refusal gives no cause; messages about damaged files are mostly
// compared by their start, because the rest depends on what went wrong.
const std::string kNaoExportacao =
    "Este ficheiro não é uma exportação do SARDUP (use o ExportarSARDUP no computador do SARDUP).";

// Two tables, the second without records, and the closing line that makes the export count as
// finished.
std::string exemplo() {
    return Exportacao("SRV\\SQL2008/BD")
        .tabela("tbArtigos", {"Codigo", "Descricao"}, {json{1, "Arroz"}, json{2, "Feijão"}})
        .tabela("tbVazia", {"x"})
        .concluido()
        .texto();
}

}  // namespace

TEST_F(ImportarFicheiro, PlanoEGzipAbremIgual) {
    const std::string plano = exemplo();
    // A byte order mark before the header and CRLF line ends; and the content split in two gzip members.
    std::string crlf = "\xEF\xBB\xBF";
    for (char c : plano)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The cut is made by bytes and not at a line end, so a line may begin in one gzip member and
    // end in the next.
    const size_t meio = plano.size() / 2;
    // The third form is the one with CRLF; the check of the temporary file below finds it by this
    // position.
    const std::string formas[] = {plano, teste::gzip(plano), teste::gzip(crlf),
                                  teste::gzip(plano.substr(0, meio)) + teste::gzip(plano.substr(meio))};
    for (const auto& conteudo : formas) {
        // Declared inside the loop so that each export is gone before the next is opened;
        // otherwise the count of one temporary file below would fail from the second turn on.
        auto f = abrir(conteudo);
        EXPECT_EQ(f->origem, "SRV\\SQL2008/BD");
        EXPECT_EQ(f->data, "2024-05-01");
        EXPECT_EQ(f->computador, "PC1");
        EXPECT_TRUE(f->concluido);
        ASSERT_EQ(f->indice.size(), 2u);
        EXPECT_EQ(f->indice[0].nome, "tbArtigos");
        EXPECT_EQ(f->indice[0].colunas, (std::vector<std::string>{"Codigo", "Descricao"}));
        EXPECT_EQ(f->indice[0].registos, 2);
        // A table without records still has its place in the index.
        EXPECT_EQ(f->indice[1].registos, 0);
        std::vector<std::string> avisos;
        // Sets are asked for by the program's own name, "artigos", which the map ties to a table
        // present in the file; the columns of the rows are then found in lower case.
        auto linhas = f->ler_conjunto("artigos", mapa_conjuntos(f->tabelas_presentes()), avisos);
        ASSERT_EQ(linhas.size(), 2u);
        // The kind is compared along with the value: 1 read as a floating-point number would not
        // be equal.
        EXPECT_EQ(linhas[0].at("codigo"), ValorOrigem(int64_t{1}));
        EXPECT_EQ(texto_de(linhas[1].at("descricao")), "Feijão");
        EXPECT_TRUE(avisos.empty());
        // The temporary file is an exact copy of the unpacked content, private to this user.
        EXPECT_EQ(teste::ler_ficheiro(f->temporario()), conteudo == formas[2] ? crlf : plano);
        struct stat st {};
        ASSERT_EQ(::stat(f->temporario().c_str(), &st), 0);
        // The mask leaves out the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(privada().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(temporarios().size(), 1u);
    }
    EXPECT_TRUE(temporarios().empty());
}

TEST_F(ImportarFicheiro, RecusaOQueNaoEExportacao) {
    std::string cabeca_estragada = teste::gzip(exemplo());
    cabeca_estragada[3] = '\xFF';  // reserved flag bits of the gzip header
    // The first line must be a JSON object whose "formato" is exactly "sardup-exportacao":
    // capitals, a list with the same words, a blank line before it or a byte that is not UTF-8 are
    // each enough for the refusal. Gzip of nothing and a broken gzip header get the same message,
    // since no first line can be read from them.
    const std::string casos[] = {
        "",
        "{",
        teste::gzip(""),
        cabeca_estragada,
        "{\"formato\":\"SARDUP-EXPORTACAO\"}\n{\"concluido\":true}\n",
        "[\"formato\",\"sardup-exportacao\"]\n",
        "\n{\"formato\":\"sardup-exportacao\"}\n",
        "{\"formato\":\"sardup-exportacao\xFF\"}\n",
        "texto qualquer\n",
    };
    for (const auto& c : casos)
        EXPECT_EQ(erro(c), kNaoExportacao) << c;
    EXPECT_TRUE(temporarios().empty());

    const std::string falta = (pasta / "nao-existe.sardup").string();
    // The blanks and quotes around the path are taken off before the file is looked for, and the
    // message shows the cleaned path.
    EXPECT_EQ(teste::texto_erro([&] { abrir_exportacao(" \"" + falta + "\" ", privada()); }),
              "Ficheiro não encontrado: " + falta);
    // A folder exists but is not a file to read, so it is reported as not found.
    EXPECT_EQ(teste::texto_erro([&] { abrir_exportacao(pasta.caminho().string(), privada()); }),
              "Ficheiro não encontrado: " + pasta.caminho().string());
}

TEST_F(ImportarFicheiro, ConteudoEstragadoDepoisDoCabecalho) {
    // Past 64 KiB of compressed bytes, so the failure shows after the first line was read.
    const std::string plano = teste::exportacao_grande();
    const std::string z = teste::gzip(plano);
    // If the sample ever compressed to less than this, the cases below could fail on the first
    // read and would no longer test a late failure.
    ASSERT_GT(z.size(), 65536u);

    // A gzip member ends with eight bytes, four of CRC-32 and four of unpacked length; without
    // them all the data unpacks, yet nothing confirms that it is whole.
    std::string sem_trailer = z.substr(0, z.size() - 8);
    std::string cortado = z.substr(0, z.size() * 3 / 4);
    std::string crc_errado = z;
    // Eight from the end is the first byte of the CRC; an XOR with a value other than zero is
    // certain to change it.
    crc_errado[crc_errado.size() - 8] ^= 0x55;
    std::string tamanho_errado = z;
    // The last byte is the highest of the length, so flipping its lowest bit puts the stated
    // length off by 16 MiB while the CRC stays right.
    tamanho_errado[tamanho_errado.size() - 1] ^= 0x01;
    // "lixo" after a complete member starts no further member, so bytes left at the end are an
    // error and not passed over.
    for (const auto& c : {sem_trailer, cortado, crc_errado, tamanho_errado, z + "lixo"})
        EXPECT_TRUE(erro(c).starts_with("O ficheiro está danificado ou incompleto: ")) << erro(c);
    // C3 opens a two-byte UTF-8 character and 28 cannot continue it; the check on text thus holds
    // past the header, and for plain files too.
    EXPECT_TRUE(erro(Exportacao().texto() + "[1]\n\xC3\x28\n")
                    .starts_with("O ficheiro está danificado ou incompleto: "));
    EXPECT_TRUE(temporarios().empty());

    // A line that opens an object must be one complete JSON object: here it is cut short, and in
    // the next case something follows it. Both stop the opening, whereas a line of plain words is
    // passed over, as the index test shows.
    EXPECT_TRUE(erro(Exportacao().linha("{\"tabela\": ").texto())
                    .starts_with("Linha de controlo inválida no ficheiro: "));
    EXPECT_TRUE(erro(Exportacao().linha("{\"fim\":\"x\"} {}").texto())
                    .starts_with("Linha de controlo inválida no ficheiro: "));
    EXPECT_TRUE(temporarios().empty());
}

// Generated bombs: a few KiB of gzip that unpack to one endless line or to far more than the file's size.
// Each is refused with the limit in its message, before it is held or copied whole.
TEST_F(ImportarFicheiro, BombasDeDescompressaoRecusadas) {
    const std::string cabecalho = Exportacao().texto();
    // 17 MiB of blanks, one more than the default limit for a line; repeated bytes are what lets
    // gzip make them so small.
    const std::string linha_longa(17u << 20, ' ');
    const std::string danificado = "O ficheiro está danificado ou incompleto: ";
    struct Caso {
        std::string conteudo;
        std::string mensagem;
    };
    // In the third case the long line comes before the header is known, so the answer is that this
    // is no export, without a word about the limit.
    const Caso linhas[] = {
        {teste::gzip(cabecalho + "[1," + linha_longa + "]\n{\"concluido\":true}\n"),
         danificado + "uma linha passa o limite de 16 MiB"},
        {teste::gzip(cabecalho + linha_longa), danificado + "uma linha passa o limite de 16 MiB"},
        {teste::gzip(linha_longa + cabecalho), kNaoExportacao},
    };
    for (const auto& c : linhas) {
        // Makes sure that the case is what it claims to be, a small file that unpacks to more than
        // 17 million bytes.
        ASSERT_LT(c.conteudo.size(), 100000u);
        EXPECT_EQ(erro(c.conteudo), c.mensagem);
    }
    EXPECT_TRUE(temporarios().empty());

    // 8 MiB of records: gzip shrinks them far below a hundredth; the same bytes plain, and a gzip file of
    // ordinary records, open under the same limits.
    std::string registos = Exportacao().texto() + "{\"tabela\":\"tbArtigos\",\"colunas\":[\"id\"]}\n";
    // Each record takes 4 bytes, so n ends a little below 8 MiB / 4 = 2097152; it is kept to check
    // the index of the plain file.
    int64_t n = 0;
    for (; registos.size() < (8u << 20); ++n)
        registos += "[0]\n";
    registos += "{\"fim\":\"tbArtigos\"}\n{\"concluido\":true}\n";
    // Limits smaller than the defaults, so 8 MiB is enough to pass them.
    const LimitesExportacao limites{.linha = 1u << 20, .minimo_descomprimido = 1u << 20, .razao = 100};
    const auto abrir_com = [&](const std::string& conteudo) {
        teste::escrever_ficheiro(pasta / "b.sardup", conteudo);
        return abrir_exportacao((pasta / "b.sardup").string(), privada(), limites);
    };
    const std::string bomba = teste::gzip(registos);
    // The limit is the larger of the floor and the ratio. A bomb of 8000 bytes would be allowed
    // 800000 by the ratio, less than the floor of 1048576, so the floor would hold.
    const uint64_t limite = std::max<uint64_t>(1u << 20, bomba.size() * 100);
    ASSERT_LT(limite, registos.size());
    // The message gives the limit in whole MiB, rounded down by the shift.
    EXPECT_EQ(teste::texto_erro([&] { abrir_com(bomba); }),
              danificado + "o conteúdo descomprimido passa o limite de " + std::to_string(limite >> 20) +
                  " MiB (100 vezes o tamanho do ficheiro comprimido, no mínimo 1 MiB)");
    EXPECT_TRUE(temporarios().empty());
    // The ratio concerns compressed files only: the same 8 MiB written plain open under these
    // limits, with every record counted.
    EXPECT_EQ(abrir_com(registos)->indice.at(0).registos, n);
    EXPECT_EQ(abrir_com(teste::gzip(teste::exportacao_grande()))->indice.at(0).registos, 3000);
}

TEST_F(ImportarFicheiro, IndiceDeTabelas) {
    // One line for each odd place the index can meet: records outside a table, a record too long
    // and one too short, a table with an error, an end line without its start, and a second table
    // whose name differs only in case.
    const std::string conteudo = Exportacao()
                                     .linha("[0]")  // before any table: not counted
                                     .tabela("TBARTIGOS", {"Nome", "NOME", "Preco"},
                                             {json{"a", "b", 1.5}, json{"c", "d", 2, "extra"}, json{"e"}})
                                     .linha("[9]")  // after the end line
                                     .linha("{\"tabela\":\"tbClientes\",\"colunas\":[\"Id\",7]}")
                                     .linha("[1,2]")
                                     .linha("{\"fim\":\"tbClientes\"}")
                                     .tabela("tbX", {"a"}, {}, "falhou")
                                     .linha("{\"fim\":\"tbY\"}")
                                     .tabela("tbArtigos", {"outra"}, {json{1}})
                                     .linha("{\"outra\":1}")
                                     .linha("qualquer coisa")
                                     .texto();
    auto f = abrir(conteudo);
    // Without the closing line the export still opens; it is only marked as not finished.
    EXPECT_FALSE(f->concluido);
    EXPECT_EQ(f->erros, (std::vector<std::string>{"tbX: falhou"}));
    const auto presentes = f->tabelas_presentes();
    // TBARTIGOS, tbClientes, tbX and tbArtigos: a table that failed at the source stays in the
    // index, while tbY, which has only an end line, does not enter it.
    ASSERT_EQ(presentes.size(), 4u);
    EXPECT_EQ(presentes[0].nome, "TBARTIGOS");
    EXPECT_EQ(presentes[0].registos, 3);
    EXPECT_EQ(presentes[3].nome, "tbArtigos");
    EXPECT_TRUE(f->indice[1].colunas.empty());  // one column name that is not a text

    const MapaConjuntos mapa = mapa_conjuntos(presentes);
    std::vector<std::string> avisos;
    // The set map names TBARTIGOS; the first table of that name is read.
    auto artigos = f->ler_conjunto("artigos", mapa, avisos);
    ASSERT_EQ(artigos.size(), 3u);
    EXPECT_EQ(texto_de(artigos[0].at("nome")), "b");  // Nome and NOME: the later column stands
    EXPECT_EQ(artigos[0].size(), 2u);
    EXPECT_EQ(artigos[1].at("preco"), ValorOrigem(int64_t{2}));  // the extra value dropped
    EXPECT_EQ(artigos[1].size(), 2u);
    EXPECT_EQ(artigos[2].size(), 1u);  // the missing columns are absent
    auto clientes = f->ler_conjunto("clientes", mapa, avisos);
    ASSERT_EQ(clientes.size(), 1u);
    // The record counts as a row even though the table has no usable column names, so its values
    // have nowhere to go.
    EXPECT_TRUE(clientes[0].empty());
    // A set with no table in the file gives no rows and no warning.
    EXPECT_TRUE(f->ler_conjunto("custos", mapa, avisos).empty());
    EXPECT_TRUE(avisos.empty());
}

TEST_F(ImportarFicheiro, LinhasEntreRegistos) {
    // A blank line between records is passed over; a line of another kind ends the rows, with a warning.
    const std::string conteudo = Exportacao()
                                     .linha("{\"tabela\":\"tbArtigos\",\"colunas\":[\"id\"]}")
                                     .linha("[1]")
                                     .linha("   ")
                                     .linha("\xEF\xBB\xBF[2]")
                                     .linha("# nota")
                                     .linha("[3]")
                                     .linha("{\"fim\":\"tbArtigos\"}")
                                     .linha("{\"tabela\":\"tbClientes\",\"colunas\":[\"id\"]}")
                                     .linha("[1]")
                                     .linha("[1,")
                                     .texto();
    // The cut record "[1," does not stop the opening: records are only counted at this point, and
    // parsed when their set is read.
    auto f = abrir(conteudo);
    const MapaConjuntos mapa = mapa_conjuntos(f->tabelas_presentes());
    std::vector<std::string> avisos;
    auto linhas = f->ler_conjunto("artigos", mapa, avisos);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[1].at("id"), ValorOrigem(int64_t{2}));
    // The index counted [1], [2] and [3], but reading stops at "# nota"; comparing the two counts
    // is what reveals the missing record.
    EXPECT_EQ(avisos, (std::vector<std::string>{"tbArtigos: só foram lidos 2 dos 3 registos do ficheiro."}));
    EXPECT_TRUE(teste::texto_erro([&] {
                    f->ler_conjunto("clientes", mapa, avisos);
                }).starts_with("tbClientes: registo inválido no ficheiro ("));
}

TEST_F(ImportarFicheiro, SoCabecalho) {
    // The only line has no line end and must still be read as the header; a source that is not a
    // text is taken as empty.
    auto f = abrir("{\"formato\":\"sardup-exportacao\",\"origem\":5}");
    EXPECT_TRUE(f->indice.empty());
    EXPECT_FALSE(f->concluido);
    EXPECT_EQ(f->origem, "");
}

// Blanks and any run of double quotes go from both ends, while the blank inside the path stays.
TEST(ImportarCaminho, LimpezaDoCaminho) {
    EXPECT_EQ(limpar_caminho("  \"/a/b c.sardup\"\n"), "/a/b c.sardup");
    EXPECT_EQ(limpar_caminho("\"\"/x\"\""), "/x");
    EXPECT_EQ(limpar_caminho("/x"), "/x");
}

TEST(ImportarValores, ValorDeUmRegistoDoFicheiro) {
    // The expected value fixes the kind as well. 9223372036854775807 is the last whole number kept
    // as an integer, and one more becomes a floating-point number. Base64 must be exact: "AAE="
    // gives the bytes 0 and 1, but without its padding or with a blank inside it gives null, while
    // an empty text gives empty bytes and not null.
    const struct {
        const char* json_texto;
        ValorOrigem esperado;
    } casos[] = {
        {"true", int64_t{1}},
        {"false", int64_t{0}},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", 9223372036854775808.0},
        {"-9223372036854775809", -9223372036854775809.0},
        {"18446744073709551616", 18446744073709551616.0},
        {"1.0", 1.0},
        {"1e2", 100.0},
        {"\" a \"", ValorOrigem(std::string(" a "))},
        {"null", Nulo{}},
        {"[1]", Nulo{}},
        {R"({"b64":"AAE="})", ValorOrigem(BytesOrigem{0, 1})},
        {R"({"b64":""})", ValorOrigem(BytesOrigem{})},
        {R"({"b64":"AAE"})", Nulo{}},
        {R"({"b64":"AA E="})", Nulo{}},
        {R"({"b64":5})", Nulo{}},
        {R"({"x":"AAE="})", Nulo{}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(valor_de_registo(json::parse(c.json_texto)), c.esperado) << c.json_texto;
}

// Record lines are read straight into their values where they are plain lists of texts, numbers and literals,
// and by the general reader otherwise: either way each value is what valor_de_registo makes of the parsed
// line, a line longer or shorter than the columns keeps what it has, and a line that is not JSON fails with
// the general reader's message.
TEST_F(ImportarFicheiro, RegistosLidosComoPeloLeitorGeral) {
    // Includes values at the edge of each kind: 1e-400 is too small for a double and is still
    // accepted, while 1e400 is among the invalid records below. The objects and inner lists are
    // for the general reader.
    const std::vector<std::string> registos = {
        R"([1, "Arroz", 2.5])",
        R"([-0, -0.0, 0])",
        " [ true ,false,null ] ",
        R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e7\ud83d\ude00", "Feijão"])",
        R"([9223372036854775807, -9223372036854775808, 9223372036854775808])",
        R"([-9223372036854775809, 18446744073709551616, 1e-400])",
        R"([1e2, 2E-2, -1.5e+2])",
        R"([{"b64":"AAE="}, [1], {"x":1}])",
        R"([1, 2, 3, 4, "a mais"])",
        R"([7])",
        R"([])",
        R"([""])",
    };
    Exportacao e;
    e.linha(R"({"tabela":"tbArtigos","colunas":["a","b","c"]})");
    for (const auto& r : registos)
        e.linha(r);
    e.linha(R"({"fim":"tbArtigos"})");
    auto f = abrir(e.texto());
    const MapaConjuntos mapa = mapa_conjuntos(f->tabelas_presentes());
    std::vector<std::string> avisos;
    const auto linhas = f->ler_conjunto("artigos", mapa, avisos);
    // Must hold before the loop indexes both lists together; it also shows that "[]" counts as a
    // row, one without columns.
    ASSERT_EQ(linhas.size(), registos.size());
    for (size_t i = 0; i < registos.size(); ++i) {
        SCOPED_TRACE(registos[i]);
        const json valores = json::parse(registos[i]);
        const char* colunas[] = {"a", "b", "c"};
        for (size_t k = 0; k < 3; ++k) {
            // A column that the record does not reach gives no pointer, while a null in the record
            // gives a pointer to a null value; the two must not be confused.
            const ValorOrigem* v = linhas[i].procurar(colunas[k]);
            if (k >= valores.size()) {
                EXPECT_EQ(v, nullptr);
                continue;
            }
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(*v, valor_de_registo(valores[k]));
        }
    }
    // Written out by hand, because the loop only shows that the two ways of reading agree, not
    // that the value is right.
    EXPECT_EQ(linhas[0].at("b"), ValorOrigem(std::string("Arroz")));
    EXPECT_EQ(linhas[4].at("c"), ValorOrigem(9223372036854775808.0));
    EXPECT_TRUE(avisos.empty());

    const std::string invalidos[] = {"[1,]",    "[01]",  "[1 2]", "[\"a\tb\"]",
                                     "[1e400]", "[tru]", "[1] x", "[+1]"};
    for (const auto& r : invalidos) {
        SCOPED_TRACE(r);
        std::string esperado;
        try {
            // The expected message is taken from the general reader's own error, so a change in
            // its wording does not break this test.
            ler_json_pedido(r, "o registo", ChavesRepetidas::ultima);
        } catch (const Erro& x) {
            esperado = "tbArtigos: registo inválido no ficheiro (" + x.texto() + ")";
        }
        // Another file name, because f is still open on the default one. The opening is outside
        // the checked call: it has to succeed, and the refusal may come only when the set is read.
        auto g = abrir(Exportacao()
                           .linha(R"({"tabela":"tbArtigos","colunas":["a"]})")
                           .linha(r)
                           .linha(R"({"fim":"tbArtigos"})")
                           .texto(),
                       "invalido.sardup");
        EXPECT_EQ(teste::texto_erro(
                      [&] { g->ler_conjunto("artigos", mapa_conjuntos(g->tabelas_presentes()), avisos); }),
                  esperado);
    }
}
