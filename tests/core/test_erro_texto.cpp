/*
 * Checks the exact wording of errors and the text helpers for money, trimming, integers, letter
 * case and dates. Most tests walk a table of inputs and expected texts, so a new rule usually
 * means a new row. Errors are followed from their source, whether a SQLite code, a thrown
 * exception, an errno or a network code, to the Portuguese sentence shown. Two tests replace
 * shared state, ICU's default locale and the clock, and put it back at their end so that later
 * tests do not inherit it.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unicode/locid.h>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/texto.hpp"

using namespace vormali;

TEST(Erro, TextosDeCadaTipo) {
    // Each error is rendered twice: texto for the user, debug with the kind and the raw detail.
    // The code picks the wording, not the detail: "database is locked" stays English without a
    // code and turns Portuguese with SQLITE_BUSY. Extended codes share the text of their primary
    // code, which SQLite keeps in the low byte, so SQLITE_LOCKED_SHAREDCACHE reads like
    // SQLITE_LOCKED.
    struct Caso {
        Erro erro;
        const char* texto;
        const char* debug;
    } casos[] = {
        {erro_msg("Mês inválido."), "Mês inválido.", "Msg(\"Mês inválido.\")"},
        {erro_msg(""), "", "Msg(\"\")"},
        {Erro::nao_autenticado(), "Sessão inválida. Inicie sessão novamente.", "NaoAutenticado"},
        {Erro::sem_permissao(), "Sem permissão para esta operação.", "SemPermissao"},
        {Erro::nao_encontrado(), "Registo não encontrado.", "NaoEncontrado"},
        {Erro::db(""), "Erro de base de dados: ", "Db()"},
        {Erro::db("database is locked"), "Erro de base de dados: database is locked",
         "Db(database is locked)"},
        // SQLite's common failures read in Portuguese, by their code; the English detail stays in the debug
        // form, and a code without a text of its own shows SQLite's text.
        {Erro::db("database disk image is malformed", SQLITE_CORRUPT),
         "Erro de base de dados: a base de dados está danificada. Restaure uma cópia de segurança.",
         "Db(database disk image is malformed)"},
        {Erro::db("file is not a database", SQLITE_NOTADB),
         "Erro de base de dados: o ficheiro não é uma base de dados válida (danificado ou de outro "
         "programa). "
         "Restaure uma cópia de segurança.",
         "Db(file is not a database)"},
        {Erro::db("attempt to write a readonly database", SQLITE_READONLY_DBMOVED),
         "Erro de base de dados: a base de dados só pode ser lida. Verifique as permissões do ficheiro e da "
         "pasta de dados.",
         "Db(attempt to write a readonly database)"},
        {Erro::db("database or disk is full", SQLITE_FULL),
         "Erro de base de dados: o disco está cheio. Liberte espaço e tente de novo.",
         "Db(database or disk is full)"},
        {Erro::db("unable to open database file", SQLITE_CANTOPEN),
         "Erro de base de dados: não foi possível abrir ou criar o ficheiro. Verifique a pasta e as suas "
         "permissões.",
         "Db(unable to open database file)"},
        {Erro::db("disk I/O error", SQLITE_IOERR_WRITE),
         "Erro de base de dados: erro de leitura ou escrita no disco. Verifique o disco e tente de novo.",
         "Db(disk I/O error)"},
        {Erro::db("database is locked", SQLITE_BUSY),
         "Erro de base de dados: a base de dados está ocupada por outra operação. Tente de novo.",
         "Db(database is locked)"},
        {Erro::db("database table is locked", SQLITE_LOCKED_SHAREDCACHE),
         "Erro de base de dados: a base de dados está ocupada por outra operação. Tente de novo.",
         "Db(database table is locked)"},
        {Erro::db("no such table: x", SQLITE_ERROR), "Erro de base de dados: no such table: x",
         "Db(no such table: x)"},
        {Erro::migracao("x"), "Erro de migração: x", "Migracao(x)"},
        {Erro::json("falta o campo id"), "Parâmetros inválidos: falta o campo id", "Json(falta o campo id)"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(erro_texto(c.erro), c.texto);
        EXPECT_EQ(erro_debug(c.erro), c.debug);
    }
}

TEST(Erro, ExcecoesEstranhasViramErroSemDerrubarNada) {
    // Runs the given function and converts whatever it throws. The conversion has to happen inside
    // the handler, since std::current_exception returns null once no exception is being handled.
    // Both returns must yield the same type, as the lambda's return type is deduced.
    auto de = [](auto lancar) {
        try {
            lancar();
        } catch (...) {
            return erro_de_excecao(std::current_exception());
        }
        return erro_msg("nada");
    };
    // An Erro passes through with its own kind; it is not wrapped as an internal error.
    EXPECT_EQ(de([] { throw Erro::nao_encontrado(); }).tipo(), Erro::Tipo::NaoEncontrado);
    // The unfinished object makes the JSON library throw its own exception, which must arrive as
    // the Json kind and not as a plain message.
    EXPECT_EQ(de([] {
                  auto j = nlohmann::json::parse("{");
                  (void)j;
              }).tipo(),
              Erro::Tipo::Json);
    EXPECT_EQ(de([] { throw std::runtime_error("x"); }).tipo(), Erro::Tipo::Msg);
    // An int does not derive from std::exception, so a conversion that only knew that base class
    // would let it escape.
    EXPECT_EQ(de([] { throw 42; }).tipo(), Erro::Tipo::Msg);
    // A file-system failure no caller worded is said in Portuguese, with its path.
    EXPECT_EQ(de([] { std::filesystem::copy_file("/nao/existe/a.db", "/nao/existe/b.db"); }).texto(),
              "Erro interno: o ficheiro ou a pasta não existe (/nao/existe/a.db)");
}

// The system's error texts reach the user in Portuguese, whatever the machine's language; an error code of
// a library's own category keeps its message.
TEST(ErroSistema, TextosEmPortugues) {
    // The last row stands for a number without a text of its own: 0x7fff is 32767, and the
    // fallback quotes that number in decimal.
    const std::pair<int, const char*> casos[] = {
        {ENOTDIR, "não é uma pasta"},          {ENOENT, "o ficheiro ou a pasta não existe"},
        {EACCES, "permissão negada"},          {ENOSPC, "o disco está cheio"},
        {EROFS, "o disco só permite leitura"}, {EIO, "erro de leitura ou escrita no disco"},
        {0x7fff, "erro do sistema n.º 32767"},
    };
    for (const auto& [numero, texto] : casos) {
        // The same number goes in three ways, as a bare errno and under the generic and system
        // categories, and must give one text.
        EXPECT_EQ(texto_erro_sistema(numero), texto);
        EXPECT_EQ(texto_erro_sistema(std::error_code(numero, std::generic_category())), texto);
        EXPECT_EQ(texto_erro_sistema(std::error_code(numero, std::system_category())), texto);
    }
    // Numbers are only meaningful within their category, so a future_errc value must not be looked
    // up as if it were an errno.
    EXPECT_EQ(texto_erro_sistema(std::make_error_code(std::future_errc::no_state)),
              std::make_error_code(std::future_errc::no_state).message());
}

// The network's failures as the connection libraries give them, in the same table: the system's codes, the
// resolver's, the end of a stream and a time-out of Beast. A code of another library keeps its message.
TEST(ErroSistema, TextosDaRedeEmPortugues) {
    namespace erro = boost::asio::error;
    // The enumerators convert to error_code and bring their own categories, so this table mixes
    // several. Different sources may share a sentence: the system's time-out and Beast's read
    // alike, as do broken_pipe and eof.
    const std::pair<boost::system::error_code, const char*> casos[] = {
        {erro::connection_refused, "ligação recusada"},
        {erro::timed_out, "o tempo de espera esgotou-se"},
        {boost::beast::error::timeout, "o tempo de espera esgotou-se"},
        {erro::host_unreachable, "o endereço não está acessível na rede"},
        {erro::network_unreachable, "a rede não está acessível"},
        {erro::host_not_found, "o nome não foi encontrado"},
        {erro::host_not_found_try_again,
         "o nome não foi encontrado (o servidor de nomes não respondeu; tente de novo)"},
        {erro::connection_reset, "a ligação foi interrompida pelo outro lado"},
        {erro::connection_aborted, "a ligação foi interrompida"},
        {erro::broken_pipe, "o outro lado fechou a ligação"},
        {erro::eof, "o outro lado fechou a ligação"},
        {erro::address_in_use, "a porta já está a ser usada por outro programa"},
        {boost::asio::ssl::error::stream_truncated, "a ligação segura foi cortada a meio"},
    };
    for (const auto& [codigo, texto] : casos)
        EXPECT_EQ(texto_erro_sistema(codigo), texto) << codigo.message();
    // already_open belongs to the same Asio category as eof, so the translation has to go by the
    // single code; knowing the category is not enough.
    const boost::system::error_code alheio = erro::already_open;
    EXPECT_EQ(texto_erro_sistema(alheio), alheio.message());
}

TEST(Texto, FormatarCentimos) {
    // 12345 splits into 123 and 45. For -5 the whole part is 0, which carries no sign, so the
    // minus has to be written separately. INT64_MIN has no positive counterpart in int64_t, and
    // plainly negating it would overflow.
    std::pair<int64_t, const char*> casos[] = {
        {0, "0.00"},
        {5, "0.05"},
        {100, "1.00"},
        {12345, "123.45"},
        {-5, "-0.05"},
        {-100, "-1.00"},
        {123456789, "1234567.89"},
        {INT64_MIN, "-92233720368547758.08"},
    };
    for (auto [v, t] : casos)
        EXPECT_EQ(formatar_centimos(v), t) << v;
}

TEST(Texto, FormatarKwanzas) {
    // The same cents with a decimal comma, a space between groups of three and the currency at the
    // end: 1084262 becomes 10 842,62 Kz. 99900 and 100000 sit on either side of the first group
    // separator.
    std::pair<int64_t, const char*> casos[] = {
        {0, "0,00 Kz"},
        {5, "0,05 Kz"},
        {99900, "999,00 Kz"},
        {100000, "1 000,00 Kz"},
        {1084262, "10 842,62 Kz"},
        {-1250, "-12,50 Kz"},
        {123456789, "1 234 567,89 Kz"},
        {INT64_MIN, "-92 233 720 368 547 758,08 Kz"},
    };
    for (auto [v, t] : casos)
        EXPECT_EQ(formatar_kwanzas(v), t) << v;
}

TEST(Texto, HexAparadoEArredondamento) {
    EXPECT_EQ(hex_minusculo(std::string_view()), "");
    // The length is given explicitly because the first byte is zero; built from the bare literal,
    // the view would end there and be empty.
    EXPECT_EQ(hex_minusculo(std::string_view("\x00\xff", 2)), "00ff");

    EXPECT_EQ(texto_aparado_opcional(std::nullopt), std::nullopt);
    // Text made up of white space alone counts as no text, the same result as an absent one.
    EXPECT_EQ(texto_aparado_opcional(" \n\t\r\n "), std::nullopt);
    EXPECT_EQ(texto_aparado_opcional("  a  b  "), "a  b");
    // Unicode white space (no-break space, ideographic space) counts too.
    EXPECT_EQ(texto_aparado_opcional("\xc2\xa0"
                                     "Luanda\xe3\x80\x80"),
              "Luanda");
    // The first letter takes two bytes in UTF-8, and trimming must not cut into it.
    EXPECT_EQ(texto_aparado_opcional("ção"), "ção");

    // Halves go away from zero on both sides; rounding to even would give 2 and -2 here.
    EXPECT_EQ(arredondar(2.5), 3);
    EXPECT_EQ(arredondar(-2.5), -3);
    EXPECT_EQ(arredondar(2.4999), 2);
}

// One rule whatever the process's locale: the language-neutral mapping, full (one character may become
// several), with ill-formed UTF-8 replaced rather than passed through.
TEST(Texto, InteiroDecimal) {
    // The whole text must be ASCII digits with at most one sign in front: nothing is trimmed, and
    // a digit of another script is refused. Leading zeros do not mean octal, so 007 is 7. The
    // limits are uneven: 9223372036854775808 is out of range, yet the same digits with a minus are
    // INT64_MIN and must be accepted.
    const std::vector<std::pair<std::string, std::optional<int64_t>>> casos = {
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1.0", std::nullopt},
        {"+-1", std::nullopt},
        {"0x1", std::nullopt},
        {"١", std::nullopt},
    };
    for (const auto& [texto, esperado] : casos)
        EXPECT_EQ(inteiro_decimal(texto), esperado) << texto;
}

TEST(Texto, MaiusculasEMinusculasUnicode) {
    struct Caso {
        const char* texto;
        const char* maiusculas;
        const char* minusculas;
    };
    // Results can be longer than the input: the small i with its combining dot takes three bytes
    // where the capital took two. A stray 0xff byte becomes U+FFFD, the bytes ef bf bd, in both
    // directions.
    const Caso casos[] = {
        {"ab1ção", "AB1ÇÃO", "ab1ção"},
        {"straße", "STRASSE", "straße"},  // one character becomes two
        {"COR_Ã", "COR_Ã", "cor_ã"},
        {"idade \xc4\xb0", "IDADE \xc4\xb0", "idade i\xcc\x87"},  // capital I with dot: root keeps the dot
        {"", "", ""},
        {"a\xff", "A\xef\xbf\xbd", "a\xef\xbf\xbd"},
    };
    const icu::Locale antes = icu::Locale::getDefault();
    // Turkish rules turn i into a dotted capital, so "idade" would not give "IDADE" under tr_TR if
    // the mapping followed the default locale.
    for (const char* local : {"pt_AO", "tr_TR"}) {
        // ICU calls do nothing when handed a status that already holds a failure, so each round
        // starts from U_ZERO_ERROR.
        UErrorCode st = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(local), st);
        ASSERT_TRUE(U_SUCCESS(st));
        for (const auto& c : casos) {
            EXPECT_EQ(maiusculas_unicode(c.texto), c.maiusculas) << local << " " << c.texto;
            EXPECT_EQ(minusculas_unicode(c.texto), c.minusculas) << local << " " << c.texto;
        }
    }
    UErrorCode st = U_ZERO_ERROR;
    icu::Locale::setDefault(antes, st);
}

TEST(Texto, DatasComORelogioSubstituido) {
    using namespace std::chrono;
    // Noon avoids any time-zone doubt about the local date.
    auto em = [](int a, unsigned m, unsigned d) {
        // std::tm counts years from 1900 and months from 0, so 1 March 2028 is stored as 128, 2
        // and 1.
        std::tm tm{};
        tm.tm_year = a - 1900;
        tm.tm_mon = static_cast<int>(m) - 1;
        tm.tm_mday = static_cast<int>(d);
        tm.tm_hour = 12;
        // -1 leaves mktime to find out whether summer time applies; a fixed 0 could shift the hour
        // in some zones, and agora_iso would no longer say 12:00:00.
        tm.tm_isdst = -1;
        return system_clock::from_time_t(std::mktime(&tm));
    };
    definir_relogio([&] { return em(2028, 3, 1); });
    EXPECT_EQ(hoje_iso(), "2028-03-01");
    EXPECT_EQ(agora_iso(), "2028-03-01T12:00:00");
    // 2028 is a leap year, so the day before 1 March is the 29th.
    EXPECT_EQ(ontem_iso(), "2028-02-29");
    // The first of January checks that stepping back one day also changes month and year.
    definir_relogio([&] { return em(2027, 1, 1); });
    EXPECT_EQ(ontem_iso(), "2026-12-31");
    // The clock lambdas refer to the local em, so they must be taken out before this test returns.
    definir_relogio({});
    // Month and day are padded to two digits, which keeps such dates in order when compared as
    // text.
    EXPECT_EQ(data_iso(year{2027} / January / 5), "2027-01-05");
}
