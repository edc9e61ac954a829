// Article photos: the picture check on its own (form, media type, size before decoding, strict Base64, first
// bytes) and the "fotos." methods through the method layer's prefix route.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apoio/erros.hpp"
#include "apoio/imagens.hpp"
#include "core/cripto.hpp"
#include "services/configuracao/apoio_configuracao.hpp"
#include "services/fotos/fotos.hpp"
#include "services/fotos/imagem.hpp"

using namespace vormali;
using teste_cfg::InstalacaoAdmin;

namespace {

// A data URL of `n` bytes of the given content start.
std::string url(const std::string& tipo, const std::string& inicio, size_t n = 0) {
    // `n` is a minimum length, not an exact one: shorter content is padded with 'x' and longer
    // content is kept whole, so a call without `n` encodes exactly the bytes given.
    std::string bytes = inicio;
    if (bytes.size() < n) bytes.resize(n, 'x');
    return "data:" + tipo + ";base64," + base64_codificar(bytes);
}

// Each constant holds nothing more than the helper's default picture of that type. The tests pad,
// cut or relabel copies of them, so a change to the helpers' defaults reaches nearly every case
// below.
const std::string kPng = teste::png_teste();
const std::string kJpeg = teste::jpeg_teste();
const std::string kWebp = teste::webp_teste();

// Turns the outcome of the check into one comparable text: the message of the error thrown, or
// "(aceite)" when nothing was thrown. Tables can then list accepted and refused inputs side by
// side. The thumbnail limit is the default because it is the smaller of the two.
std::string erro_imagem(const std::string& texto, int64_t limite = kLimiteMiniatura) {
    return teste::texto_erro([&] { imagem_valida(texto, limite); }, "(aceite)");
}

}  // namespace

TEST(ImagemValida, FormaTipoTamanhoEConteudo) {
    // The padding makes 50000 bytes of which only the start is a real picture, so acceptance shows
    // that the content test looks at the leading bytes and that the whole decoded content is
    // returned, not just the header.
    auto [tipo, bytes] = imagem_valida(url("image/png", kPng, 50000), kLimiteMiniatura);
    EXPECT_EQ(tipo, "image/png");
    EXPECT_EQ(bytes.size(), 50000u);
    EXPECT_EQ(imagem_valida(url("image/jpeg", kJpeg), kLimiteMiniatura).first, "image/jpeg");
    EXPECT_EQ(imagem_valida(url("image/webp", kWebp), kLimiteMiniatura).first, "image/webp");
    // The integration API's limit never refuses on size.
    EXPECT_EQ(imagem_valida(url("image/png", kPng, 700000), INT64_MAX).second.size(), 700000u);

    // Taking 60 KB as 61440 bytes, the Base64 text is 61440 / 3 * 4 = 81920 characters. The two
    // rows of repeated 'A' sit just above that: 81924 characters pass the size test and 81925 do
    // not.
    const std::string grande = "A fotografia é grande demais (máximo 60 KB).";
    struct Caso {
        std::string texto;
        std::string erro;
    };
    // The message expected in each row also fixes the order of the checks. 81925 characters are
    // not a multiple of four, yet the answer is the size message, so size comes before Base64.
    // 81924 characters decode to zero bytes and fail only on content. The text between "data:" and
    // ";base64," is compared whole and case-sensitively, so capitals, an added parameter and an
    // empty type all get the type message, while a missing "data:", ";base64" or comma is an error
    // of form.
    const std::vector<Caso> casos = {
        {url("image/png", kPng, 70000), grande},
        {"data:image/png;base64," + std::string(81925, 'A'), grande},
        {"data:image/png;base64," + std::string(81924, 'A'), "O conteúdo não é uma imagem válida."},
        {url("image/gif", "GIF89a"), "A fotografia tem de ser WebP, JPEG ou PNG."},
        {url("IMAGE/PNG", kPng), "A fotografia tem de ser WebP, JPEG ou PNG."},
        {url("image/png; x=1", kPng), "A fotografia tem de ser WebP, JPEG ou PNG."},
        {"data:;base64," + base64_codificar(kPng), "A fotografia tem de ser WebP, JPEG ou PNG."},
        {"image/png;base64," + base64_codificar(kPng), "Imagem inválida."},
        {"data:image/png," + base64_codificar(kPng), "Imagem inválida."},
        {"data:image/png;base64" + base64_codificar(kPng), "Imagem inválida."},
        {"data:image/png;base64,iVBORw0KGgo", "Imagem inválida."},  // the final "=" missing
        {"data:image/png;base64,iVBO Rw0KGgo=", "Imagem inválida."},
        {url("image/png", kJpeg), "O conteúdo não é uma imagem válida."},
        {url("image/webp", kWebp.substr(0, 12)), "O conteúdo não é uma imagem válida."},
        {url("image/jpeg", "\xFF\xD8"), "O conteúdo não é uma imagem válida."},
    };
    // The start of the text is enough to identify a failing row; printing it whole would put some
    // 80000 characters in the log.
    for (const auto& c : casos)
        EXPECT_EQ(erro_imagem(c.texto), c.erro) << c.texto.substr(0, 60);
    // The message names the limit that was passed in: the same check answers 60 KB for a thumbnail
    // and 600 KB here.
    EXPECT_EQ(erro_imagem(url("image/png", kPng, 700000), kLimiteImagem),
              "A fotografia é grande demais (máximo 600 KB).");
    // White space around the data is allowed, not before the head.
    EXPECT_EQ(erro_imagem(" " + url("image/png", kPng)), "Imagem inválida.");
    // One space before the data and a line break after it are dropped before the strict decoding,
    // whereas the space inside the data in the table above is refused.
    EXPECT_EQ(erro_imagem("data:image/png;base64, " + base64_codificar(kPng) + "\n"), "(aceite)");
}

// The header of the declared type is read: a few hundred bytes declaring a huge picture, a header of another
// type or a header cut short are refused; every kind of WebP header is read.
TEST(ImagemValida, CabecalhoEDimensoes) {
    // Two different refusals: dimensions that were read but exceed the limit, and a header from
    // which no usable dimensions could be read.
    const std::string grandes = "A fotografia tem dimensões grandes demais (máximo 4096 × 4096 píxeis).";
    const std::string invalido = "O conteúdo não é uma imagem válida.";
    // WebP lossless (14 bits each of width - 1 and height - 1) and extended (24 bits each of the canvas).
    const auto webp_l = [](uint32_t l, uint32_t a) {
        // The shift binds tighter than the OR, so the height lands above the 14 bits of the width.
        // For 4096 × 4096 both fields are 4095 and the value is 0x3FFCFFF, written below as FF CF
        // FF 03.
        const uint32_t bits = (l - 1) | (a - 1) << 14;
        // The explicit length of 21 is required because the literal contains zero bytes; without
        // it the string would end at the first one, right after "RIFF" and one size byte.
        std::string s("RIFF\x0d\0\0\0WEBPVP8L\x05\0\0\0\x2f", 21);
        // Lowest byte first, as the WebP format stores its numbers.
        for (int k = 0; k < 4; ++k)
            s += static_cast<char>(bits >> (8 * k) & 0xFF);
        return s;
    };
    // The extended header carries the canvas size in two separate three-byte fields, so unlike the
    // lossless one nothing is packed across bytes.
    const auto webp_x = [](uint32_t l, uint32_t a) {
        std::string s("RIFF\x16\0\0\0WEBPVP8X\x0a\0\0\0\x10\0\0\0", 24);
        // Width first, then height, each lowest byte first: 4096 is stored as 4095, the bytes FF
        // 0F 00. The largest case, 16000000 - 1, still fits in 24 bits (at most 16777215).
        for (uint32_t v : {l - 1, a - 1})
            for (int k = 0; k < 3; ++k)
                s += static_cast<char>(v >> (8 * k) & 0xFF);
        return s;
    };
    // The eight signature bytes and the four-byte chunk length come before the chunk name, so
    // offset 12 replaces the name alone. The dimensions stay where they were, and the refusal can
    // only come from checking that the first chunk is IHDR.
    std::string png_sem_ihdr = teste::png_teste();
    png_sem_ihdr.replace(12, 4, "IDAT");
    // A scan begins before any frame is declared.
    const std::string jpeg_sem_quadro = std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + std::string(20, '\0');
    struct Caso {
        std::string tipo;
        std::string bytes;
        std::string erro;  // "" = accepted
    };
    // The limit is inclusive and applies to each side separately: 4096 × 4096 passes, 4097 × 1
    // does not. A width of zero counts as invalid content rather than as a size problem. The PNG
    // cut to 23 bytes lacks just the last byte of the height, which ends at byte 24.
    const std::vector<Caso> casos = {
        {"image/png", teste::png_teste(4096, 4096), ""},
        {"image/png", teste::png_teste(20000, 20000, 389), grandes},
        {"image/png", teste::png_teste(4097, 1), grandes},
        {"image/png", teste::png_teste(0, 10), invalido},
        {"image/png", png_sem_ihdr, invalido},
        {"image/png", teste::png_teste().substr(0, 23), invalido},
        {"image/jpeg", teste::jpeg_teste(800, 600), ""},
        {"image/jpeg", teste::jpeg_teste(10, 5000), grandes},
        {"image/jpeg", jpeg_sem_quadro, invalido},
        {"image/jpeg", teste::jpeg_teste().substr(0, 24), invalido},
        {"image/webp", teste::webp_teste(4096, 1), ""},
        {"image/webp", teste::webp_teste(16383, 16383), grandes},
        {"image/webp", webp_l(4096, 4096), ""},
        {"image/webp", webp_l(4097, 2), grandes},
        {"image/webp", webp_x(1, 4096), ""},
        {"image/webp", webp_x(16'000'000, 1), grandes},
        {"image/webp", teste::webp_teste().substr(0, 29), invalido},
        // A header of another type than the one declared.
        {"image/png", teste::jpeg_teste(), invalido},
        {"image/webp", teste::png_teste(), invalido},
    };
    // INT64_MAX takes the byte limit out of play, so each result depends on the header alone. An
    // empty expected text is translated to the "(aceite)" that the helper returns.
    for (const auto& c : casos)
        EXPECT_EQ(erro_imagem(url(c.tipo, c.bytes), INT64_MAX), c.erro.empty() ? "(aceite)" : c.erro)
            << c.tipo << " " << c.bytes.size();
}

// Follows one article's photo through its life: absent, saved, replaced, listed as a thumbnail and
// deleted. The steps share one installation, so each relies on the state left by the one before.
TEST(Fotos, GuardarObterMiniaturasApagar) {
    InstalacaoAdmin i;
    int64_t a = i.chamar("artigos.guardar", {{"descricao", "A"}, {"taxa_iva_id", 1}, {"preco1", 1}})["id"];
    // An old, fixed change time makes the later comparison certain. Without it, creating the
    // article and saving its photo could fall in the same instant and look like no change.
    i.pool().executar("UPDATE artigos SET alterado_em = '2000-01-01T00:00:00'");
    const std::string mini = url("image/webp", kWebp), img = url("image/jpeg", kJpeg, 1000);

    // An article without a photo is an ordinary answer with a null picture, not an error.
    EXPECT_EQ(i.chamar("fotos.obter", {{"artigo_id", a}}), (json{{"imagem", nullptr}}));
    EXPECT_EQ(i.chamar("fotos.guardar", {{"artigo_id", a}, {"miniatura", mini}, {"imagem", img}}),
              (json{{"ok", true}}));
    // The picture comes back as exactly the data URL that was sent, media type included.
    EXPECT_EQ(i.chamar("fotos.obter", {{"artigo_id", a}}), (json{{"imagem", img}}));
    EXPECT_NE(*i.pool().valor<std::string>("SELECT alterado_em FROM artigos WHERE id = ?", a),
              "2000-01-01T00:00:00");
    const std::string foto1 = *i.pool().valor<std::string>("SELECT alterado_em FROM artigo_fotos");
    // The article does not carry the picture itself: its `foto` field is the time of the photo's
    // last change, which differs from the article's own `alterado_em`.
    EXPECT_EQ(i.chamar("artigos.obter", {{"id", a}})["foto"], foto1);

    // A second save keeps one row with the new pictures.
    const std::string img2 = url("image/png", kPng, 10);
    i.chamar("fotos.guardar", {{"artigo_id", a}, {"miniatura", mini}, {"imagem", img2}});
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigo_fotos"), 1);
    EXPECT_EQ(i.chamar("fotos.obter", {{"artigo_id", a}})["imagem"], img2);
    // Greater or equal, because both saves may get the same time. Comparing as text works since
    // ISO dates sort in time order.
    EXPECT_GE(*i.pool().valor<std::string>("SELECT alterado_em FROM artigo_fotos"), foto1);

    // 350 entries, all the unknown id 999 but one. With the real id at index 0 it is answered
    // once, keyed by the id as text, and the unknown ids are left out silently. With the real id
    // at index 320 nothing comes back, so only an initial part of a long list is looked up.
    std::vector<int64_t> ids(350, 999);
    ids[0] = a;
    EXPECT_EQ(i.chamar("fotos.miniaturas", {{"ids", ids}}), (json{{std::to_string(a), mini}}));
    ids[0] = 999;
    ids[320] = a;
    EXPECT_EQ(i.chamar("fotos.miniaturas", {{"ids", ids}}), json::object());
    // An empty list still gives an object, so a caller can look up ids without testing the type
    // first.
    EXPECT_EQ(i.chamar("fotos.miniaturas", {{"ids", json::array()}}), json::object());

    // Back to the old time, so that the check after the deletion measures the deletion and not the
    // earlier saves.
    i.pool().executar("UPDATE artigos SET alterado_em = '2000-01-01T00:00:00'");
    EXPECT_EQ(i.chamar("fotos.apagar", {{"artigo_id", a}}), (json{{"ok", true}}));
    EXPECT_EQ(i.chamar("fotos.obter", {{"artigo_id", a}}), (json{{"imagem", nullptr}}));
    EXPECT_NE(*i.pool().valor<std::string>("SELECT alterado_em FROM artigos WHERE id = ?", a),
              "2000-01-01T00:00:00");
    // Deleting is repeatable: nothing to delete, even for an article that does not exist, is still
    // a success.
    EXPECT_EQ(i.chamar("fotos.apagar", {{"artigo_id", 999}}), (json{{"ok", true}}));
    // None of these methods writes an audit row of its own.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM auditoria WHERE entidade = 'artigo_fotos'"), 0);
}

TEST(Fotos, RecusasPermissoesERota) {
    InstalacaoAdmin i;
    int64_t a = i.chamar("artigos.guardar", {{"descricao", "A"}, {"taxa_iva_id", 1}, {"preco1", 1}})["id"];
    const std::string boa = url("image/png", kPng);
    // Both pictures are valid here, so the missing article is the only thing left to refuse.
    EXPECT_EQ(i.erro("fotos.guardar", {{"artigo_id", 999}, {"miniatura", boa}, {"imagem", boa}}),
              teste_cfg::kNaoEncontrado);
    // Three things are wrong at once, and the answer shows the order: the thumbnail is checked
    // before the picture, and both before the article is looked up.
    EXPECT_EQ(
        i.erro("fotos.guardar", {{"artigo_id", 999}, {"miniatura", "x"}, {"imagem", url("image/gif", "G")}}),
        "Imagem inválida.");
    EXPECT_EQ(
        i.erro("fotos.guardar", {{"artigo_id", a}, {"miniatura", boa}, {"imagem", url("image/gif", "G")}}),
        "A fotografia tem de ser WebP, JPEG ou PNG.");
    // A thumbnail is at most 512 pixels a side (the picture 4096).
    const std::string grande = url("image/png", teste::png_teste(4096, 4096));
    // The same file is used for both fields. It is refused as a thumbnail here and accepted as the
    // picture in the save further down.
    EXPECT_EQ(i.erro("fotos.guardar", {{"artigo_id", a}, {"miniatura", grande}, {"imagem", grande}}),
              "A fotografia tem dimensões grandes demais (máximo 512 × 512 píxeis).");
    // One side over the limit is enough: 16 × 513 fails on the height alone.
    EXPECT_EQ(i.erro("fotos.guardar", {{"artigo_id", a},
                                       {"miniatura", url("image/webp", teste::webp_teste(16, 513))},
                                       {"imagem", boa}}),
              "A fotografia tem dimensões grandes demais (máximo 512 × 512 píxeis).");
    // None of the refusals above left a row behind.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigo_fotos"), 0);
    EXPECT_EQ(i.chamar("fotos.guardar", {{"artigo_id", a},
                                         {"miniatura", url("image/jpeg", teste::jpeg_teste(512, 512))},
                                         {"imagem", grande}}),
              (json{{"ok", true}}));
    // The table must be empty again, or the count of 0 after the failed save below would prove
    // nothing.
    i.chamar("fotos.apagar", {{"artigo_id", a}});

    // The prefix alone does not make a method: an unknown name after "fotos.", or none at all,
    // gets the ordinary unknown-method message with the full name.
    EXPECT_EQ(i.erro("fotos.listar"), "Método desconhecido: fotos.listar");
    EXPECT_EQ(i.erro("fotos."), "Método desconhecido: fotos.");
    EXPECT_THAT(i.erro("fotos.obter", {{"id", a}}), testing::HasSubstr("missing field `artigo_id`"));

    // The photo and the article's change time are one write: when marking the article fails, no photo stays.
    i.pool().executar(
        "CREATE TRIGGER falha_alterado BEFORE UPDATE OF alterado_em ON artigos BEGIN SELECT RAISE(ABORT, "
        "'falhou'); "
        "END");
    // The trigger aborts the update of the article's `alterado_em`, which is part of the save, so
    // the whole save must be undone along with it.
    EXPECT_THAT(i.erro("fotos.guardar", {{"artigo_id", a}, {"miniatura", boa}, {"imagem", boa}}),
                testing::HasSubstr("falhou"));
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigo_fotos"), 0);
    // The trigger has to go while a photo is stored, then comes back so that the deletion meets
    // the same failure.
    i.pool().executar("DROP TRIGGER falha_alterado");
    i.chamar("fotos.guardar", {{"artigo_id", a}, {"miniatura", boa}, {"imagem", boa}});
    i.pool().executar(
        "CREATE TRIGGER falha_alterado BEFORE UPDATE OF alterado_em ON artigos BEGIN SELECT RAISE(ABORT, "
        "'falhou'); "
        "END");
    EXPECT_THAT(i.erro("fotos.apagar", {{"artigo_id", a}}), testing::HasSubstr("falhou"));
    // The deletion was undone too: the photo is still there.
    EXPECT_EQ(*i.pool().valor<int64_t>("SELECT COUNT(*) FROM artigo_fotos"), 1);

    teste_cfg::entrar_como(i.estado(), "CAIXA");
    // With no permission left, what still works needs a session and nothing more: both reading
    // methods pass, and saving and deleting are refused.
    i.estado().sessao->permissoes.clear();
    EXPECT_NO_THROW(i.chamar("fotos.obter", {{"artigo_id", a}}));
    EXPECT_NO_THROW(i.chamar("fotos.miniaturas", {{"ids", {a}}}));
    EXPECT_EQ(i.erro("fotos.guardar", {{"artigo_id", a}, {"miniatura", boa}, {"imagem", boa}}),
              teste_cfg::kSemPermissao);
    EXPECT_EQ(i.erro("fotos.apagar", {{"artigo_id", a}}), teste_cfg::kSemPermissao);
    // Without a session even reading is refused, with a message different from the one for a
    // missing permission.
    definir_sessao(i.estado(), std::nullopt);
    EXPECT_EQ(i.erro("fotos.obter", {{"artigo_id", a}}), teste_cfg::kSemSessao);
}
