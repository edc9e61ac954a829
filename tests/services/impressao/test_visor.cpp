// The customer display: its settings and frames, and "impressao.visor" / "impressao.visorTeste" writing to
// a pseudo-terminal that stands for the serial port (its line speed read back with tcgetattr, its output
// suspended with tcflow to play a display that does not answer), and a regular file refused untouched.
#include "services/impressao/visor.hpp"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "apoio/apoio.hpp"
#include "apoio/metodos.hpp"

namespace vormali {
namespace {

using namespace std::string_literals;

// A pseudo-terminal in raw mode: the program writes to the slave's path, the test reads the master.
class Pseudoterminal {
  public:
    // Raw mode stops the terminal from translating line ends or echoing, so the master gets the
    // exact bytes written. The slave stays open here for the object's whole life: on Linux,
    // reading the master fails once the last slave descriptor closes.
    Pseudoterminal() {
        char nome[256];
        if (::openpty(&mestre_, &escravo_, nome, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        nome_ = nome;
        termios t{};
        ::tcgetattr(escravo_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(escravo_, TCSANOW, &t);
    }
    ~Pseudoterminal() {
        ::close(escravo_);
        ::close(mestre_);
    }
    const std::string& nome() const { return nome_; }
    int escravo() const { return escravo_; }
    // The speed belongs to the terminal, not to a descriptor, so this sees what the program set
    // through its own opening of the path.
    speed_t velocidade() const {
        termios t{};
        ::tcgetattr(escravo_, &t);
        return ::cfgetospeed(&t);
    }
    void definir_velocidade(speed_t v) {
        termios t{};
        ::tcgetattr(escravo_, &t);
        ::cfsetspeed(&t, v);
        ::tcsetattr(escravo_, TCSANOW, &t);
    }
    // Reads until `n` bytes came or 10 s went by without any.
    std::string ler(size_t n) {
        std::string r;
        while (r.size() < n) {
            pollfd p{mestre_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            char b[256];
            // Never takes more than is still wanted, so bytes of a later frame wait for the next
            // call.
            const ssize_t k = ::read(mestre_, b, std::min(sizeof b, n - r.size()));
            if (k <= 0) break;
            r.append(b, static_cast<size_t>(k));
        }
        return r;
    }

  private:
    int mestre_ = -1, escravo_ = -1;
    std::string nome_;
};

TEST(Visor, Configuracao) {
    struct Caso {
        json visor;
        std::string modo, porta;
        unsigned velocidade, colunas;
        std::string protocolo;
    };
    // Settings that are not an object, or values of the wrong type, give the defaults. A positive
    // integer width is brought into 16 to 40 (10 gives 16, 99 gives 40), while -30 and 30.5 fall
    // back to 20. A speed such as 14400 falls back to 9600, and the port loses its outer spaces.
    const Caso casos[] = {
        {nullptr, "nenhum", "", 9600, 20, "cd5220"},
        {"serie", "nenhum", "", 9600, 20, "cd5220"},
        {{{"modo", "serie"},
          {"porta", " /dev/ttyUSB0 "},
          {"velocidade", 115200},
          {"colunas", 40},
          {"protocolo", "escpos"}},
         "serie",
         "/dev/ttyUSB0",
         115200,
         40,
         "escpos"},
        {{{"velocidade", 14400}, {"colunas", 10}}, "nenhum", "", 9600, 16, "cd5220"},
        {{{"velocidade", 2400}, {"colunas", 99}}, "nenhum", "", 2400, 40, "cd5220"},
        {{{"velocidade", -9600}, {"colunas", -30}}, "nenhum", "", 9600, 20, "cd5220"},
        {{{"velocidade", 4800.0}, {"colunas", 30.5}}, "nenhum", "", 9600, 20, "cd5220"},
        {{{"modo", 1}, {"porta", 3}, {"velocidade", "4800"}, {"colunas", "30"}, {"protocolo", true}},
         "nenhum",
         "",
         9600,
         20,
         "cd5220"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.visor.dump());
        const ConfigVisor v = config_visor_de({{"visor", c.visor}});
        EXPECT_EQ(v.modo, c.modo);
        EXPECT_EQ(v.porta, c.porta);
        EXPECT_EQ(v.velocidade, c.velocidade);
        EXPECT_EQ(v.colunas, c.colunas);
        EXPECT_EQ(v.protocolo, c.protocolo);
    }
    // Options that are not an object at all also give the defaults.
    EXPECT_EQ(config_visor_de(json::array()).colunas, 20u);
}

TEST(Visor, Quadros) {
    struct Caso {
        unsigned colunas;
        std::string protocolo, l1, l2, quadro;
    };
    // The literals are split after a hex escape because it takes in every hex digit that follows:
    // \x41 joined to "A" would be read as one escape. Padding counts the converted text: "Café €"
    // becomes "Cafe EUR", 8 columns, so 12 spaces fill the 20. Longer lines are cut, and tabs and
    // line breaks become spaces, so text cannot send control codes of that kind.
    const Caso casos[] = {
        {16, "cd5220", "A", "B",
         "\x1b\x51\x41"
         "A" +
             std::string(15, ' ') +
             "\r\x1b\x51\x42"
             "B" +
             std::string(15, ' ') + "\r"},
        {20, "CD5220", "Café €", "",
         "\x1b\x51\x41"
         "Cafe EUR" +
             std::string(12, ' ') + "\r\x1b\x51\x42" + std::string(20, ' ') + "\r"},
        {20, "escpos", "1234567890123456789012345", "abc",
         "\x0b"
         "12345678901234567890"
         "\x1f\x24\x01\x02"
         "abc" +
             std::string(17, ' ')},
        {16, "escpos", "a\tb\nc\rç", "Nº×?",
         "\x0b"
         "a b c c" +
             std::string(9, ' ') +
             "\x1f\x24\x01\x02"
             "Nox?" +
             std::string(12, ' ')},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.protocolo + " " + c.l1);
        EXPECT_EQ(quadro_visor(c.colunas, c.protocolo, c.l1, c.l2), c.quadro);
    }
}

class VisorTeste : public ::testing::Test {
  protected:
    void SetUp() override { teste::entrar(e(), teste::sessao_teste({"pos.config_posto"})); }
    Estado& e() { return inst.estado(); }
    // Replaces all the options of the till, so nothing set by an earlier call remains: a width
    // left out goes back to 20.
    void visor(json v) {
        Posto p = posto_atual(e());
        p.opcoes = {{"visor", std::move(v)}};
        definir_posto(e(), p);
    }
    teste::Instalacao inst;
};

TEST_F(VisorTeste, EscreveNaPortaSerie) {
    Pseudoterminal pt;
    visor({{"modo", "serie"}, {"porta", pt.nome()}, {"colunas", 16}});
    EXPECT_EQ(teste::chamar(e(), "impressao.visor", {{"linha1", "A"}, {"linha2", "B"}}),
              (json{{"visor", true}}));
    // Two lines of 16 columns, each with 3 bytes before and a carriage return after: 2 × 20 = 40.
    EXPECT_EQ(pt.ler(40),
              "\x1b\x51\x41"
              "A" +
                  std::string(15, ' ') +
                  "\r\x1b\x51\x42"
                  "B" +
                  std::string(15, ' ') + "\r");

    visor({{"modo", "serie"}, {"porta", pt.nome()}, {"protocolo", "escpos"}});
    EXPECT_EQ(teste::chamar(e(), "impressao.visorTeste"), (json{{"ok", true}}));
    // One byte, 20 columns, four bytes to move to the second line and 20 more columns: 45. The
    // width is 20 because the new settings leave it out.
    EXPECT_EQ(pt.ler(45),
              "\x0b"
              "12345678901234567890"
              "\x1f\x24\x01\x02"
              "Vormali - visor OK  ");

    // Lines left out are blank.
    EXPECT_EQ(teste::chamar(e(), "impressao.visor", json::object()), (json{{"visor", true}}));
    EXPECT_EQ(pt.ler(45), "\x0b" + std::string(20, ' ') + "\x1f\x24\x01\x02" + std::string(20, ' '));
    // Parameters of the wrong type are refused with an error, not turned into text or blank lines.
    EXPECT_NE(teste::erro_de(e(), "impressao.visor", {{"linha1", 5}}).find("integer `5`"), std::string::npos);
    EXPECT_NE(teste::erro_de(e(), "impressao.visor", 5).find("struct VisorIn"), std::string::npos);
}

// The speed is set once per port and speed: a speed changed behind the program's back stays until the
// settings ask for another one.
TEST_F(VisorTeste, VelocidadeUmaVezPorPortaEVelocidade) {
    Pseudoterminal pt;
    // Starts from a speed other than the 4800 asked for, so the check below proves that the call
    // changed it.
    pt.definir_velocidade(B9600);
    visor({{"modo", "serie"}, {"porta", pt.nome()}, {"velocidade", 4800}});
    teste::chamar(e(), "impressao.visor", {{"linha1", "um"}});
    EXPECT_EQ(pt.velocidade(), B4800);
    // A frame of 20 columns has 2 × (3 + 20 + 1) = 48 bytes. Reading it whole also empties the
    // terminal before the next call.
    EXPECT_EQ(pt.ler(48).size(), 48u);

    // With the same port and speed in the settings, the next call must leave this 1200 alone; 4800
    // here would mean the speed was set again.
    pt.definir_velocidade(B1200);
    teste::chamar(e(), "impressao.visor", {{"linha1", "dois"}});
    EXPECT_EQ(pt.velocidade(), B1200);
    EXPECT_EQ(pt.ler(48).size(), 48u);

    // A new speed on the same port is enough to have it set again.
    visor({{"modo", "serie"}, {"porta", pt.nome()}, {"velocidade", 19200}});
    teste::chamar(e(), "impressao.visor", {{"linha1", "tres"}});
    EXPECT_EQ(pt.velocidade(), B19200);
    EXPECT_EQ(pt.ler(48).size(), 48u);
}

// A display that takes nothing: the call gives up after about 2 seconds; the writer, left behind, ends once
// the port takes its bytes again.
TEST_F(VisorTeste, VisorQueNaoResponde) {
    Pseudoterminal pt;
    visor({{"modo", "serie"}, {"porta", pt.nome()}});
    // Output suspended on the slave holds back the program's write, since both use the same
    // terminal.
    ASSERT_EQ(::tcflow(pt.escravo(), TCOOFF), 0);
    const auto inicio = std::chrono::steady_clock::now();
    EXPECT_EQ(teste::erro_de(e(), "impressao.visor", {{"linha1", "parado"}}),
              "O visor de cliente em " + pt.nome() + " não respondeu.");
    // The lower bound proves that the call waited and did not fail at once; it leaves 100 ms of
    // slack under the 2 seconds.
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::chrono::milliseconds(1900));
    ASSERT_EQ(::tcflow(pt.escravo(), TCOON), 0);
    // The held frame still arrives: asking for all 48 bytes lets the writer finish before the
    // terminal is closed, and the first 9 are the 3 of the prefix and the 6 of "parado".
    EXPECT_EQ(pt.ler(48).substr(0, 9),
              "\x1b\x51\x41"
              "parado");
}

TEST_F(VisorTeste, PortasRecusadas) {
    teste::PastaTemporaria pasta;
    const auto ficheiro = pasta / "visor";
    teste::escrever_ficheiro(ficheiro, "conteúdo");
    // The path exists and could be written to, so only a check that it is a terminal keeps the
    // contents whole.
    visor({{"modo", "serie"}, {"porta", ficheiro.string()}});
    EXPECT_EQ(teste::erro_de(e(), "impressao.visor", {{"linha1", "x"}}),
              "Visor de cliente em " + ficheiro.string() + ": não é uma porta série.");
    EXPECT_EQ(teste::ler_ficheiro(ficheiro), "conteúdo");

    // A missing path must give an error and not be created as a new file.
    const auto falta = (pasta / "nao-existe").string();
    visor({{"modo", "serie"}, {"porta", falta}});
    EXPECT_EQ(teste::erro_de(e(), "impressao.visorTeste"),
              "Visor de cliente em " + falta + ": o ficheiro ou a pasta não existe");
    EXPECT_FALSE(std::filesystem::exists(falta));

    // The port is trimmed before it is checked, so spaces alone count as no port.
    visor({{"modo", "serie"}, {"porta", "  "}});
    EXPECT_EQ(teste::erro_de(e(), "impressao.visor"),
              "Indique a porta do visor de cliente (ex.: COM3 ou /dev/cu.usbserial).");

    // With the display off, the port is not looked at: a sale line gets a plain false, but the
    // test call is an error.
    visor({{"modo", "nenhum"}, {"porta", ficheiro.string()}});
    EXPECT_EQ(teste::chamar(e(), "impressao.visor", {{"linha1", "x"}}), (json{{"visor", false}}));
    EXPECT_EQ(teste::erro_de(e(), "impressao.visorTeste"),
              "Escolha «Visor de coluna (porta série)» e grave antes de testar.");

    // The mode is still "nenhum", so getting the permission message shows that permission is
    // checked before the settings.
    teste::entrar(e(), teste::sessao_teste({}));
    EXPECT_EQ(teste::erro_de(e(), "impressao.visorTeste"), "Sem permissão para esta operação.");
    // Likewise, a session is required before the mode is read; otherwise this call would answer
    // false.
    teste::sair(e());
    EXPECT_EQ(teste::erro_de(e(), "impressao.visor"), "Sessão inválida. Inicie sessão novamente.");
}

}  // namespace
}  // namespace vormali
