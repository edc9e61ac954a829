// The customer display: its settings, its frames, the writer thread of each frame and its two methods.
#include "services/impressao/visor.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/estado.hpp"
#include "core/fio.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/impressao/entrega.hpp"
#include "services/impressao/escpos.hpp"
#include "services/impressao/metodos.hpp"

namespace vormali {

namespace {

constexpr auto kEsperaVisor = std::chrono::seconds(2);

struct Velocidade {
    unsigned bits;
    speed_t termios;
};
constexpr Velocidade kVelocidades[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                                       {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

std::string descricao_erro(int e) {
    return texto_erro_sistema(e);
}

// The line folded to ASCII and cut or padded with blanks to `colunas` bytes.
std::string linha_visor(std::string_view texto, unsigned colunas) {
    std::string r = codificar_cp850(texto, false);
    r.resize(colunas, ' ');
    return r;
}

// The ports whose speed this installation set already, each as the port followed by the speed (a part of its
// Estado).
class PortasPreparadas {
  public:
    bool contem(const std::string& par) {
        std::lock_guard<std::mutex> l(m_);
        return pares_.contains(par);
    }
    void juntar(std::string par) {
        std::lock_guard<std::mutex> l(m_);
        pares_.insert(std::move(par));
    }

  private:
    std::mutex m_;
    std::set<std::string> pares_;  // GUARDED_BY(m_)
};

// Sets the line speed of a terminal, keeping its other settings. Failures are not reported: the frame then
// goes at the port's current speed. Opened without waiting for a carrier, so this never blocks.
void definir_velocidade(const std::string& porta, unsigned velocidade) {
    speed_t v = B9600;
    for (const auto& k : kVelocidades)
        if (k.bits == velocidade) v = k.termios;
    const int fd = ::open(porta.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    termios t{};
    if (::isatty(fd) && ::tcgetattr(fd, &t) == 0 && ::cfsetispeed(&t, v) == 0 && ::cfsetospeed(&t, v) == 0)
        ::tcsetattr(fd, TCSANOW, &t);
    ::close(fd);
}

// The writer of one frame: opens the port (never creating or truncating it), refuses anything that is no
// terminal, writes the whole frame and closes. Returns "" or the error's text.
std::string escrever_no_visor(const std::string& porta, const std::string& quadro) {
    int fd;
    do {
        // Opened without blocking so that a port waiting for its carrier cannot hold the open itself.
        fd = ::open(porta.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return descricao_erro(errno);
    if (!::isatty(fd)) {
        ::close(fd);
        return "não é uma porta série.";
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int e = errno;
        ::close(fd);
        return descricao_erro(e);
    }
    int e = escrever_tudo(fd, quadro, false);
    if (::close(fd) != 0 && e == 0 && errno != EINTR) e = errno;
    return e == 0 ? std::string() : descricao_erro(e);
}

void enviar_quadro_configurado(Estado& e, const ConfigVisor& c, std::string_view linha1,
                               std::string_view linha2) {
    enviar_ao_visor(e, c.porta, c.velocidade, quadro_visor(c.colunas, c.protocolo, linha1, linha2));
}

}  // namespace

ConfigVisor config_visor_de(const json& opcoes) {
    ConfigVisor c;
    const OpcaoPosto visor(opcoes, "visor");
    const auto ler = [&](std::string_view chave) { return visor.ler(chave); };
    if (auto v = ler("modo"); v && v->is_string()) c.modo = v->get<std::string>();
    if (auto v = ler("porta"); v && v->is_string()) c.porta = aparar(v->get_ref<const std::string&>());
    if (auto v = ler("velocidade")) {
        const auto n = natural_json(*v);
        if (n && std::any_of(std::begin(kVelocidades), std::end(kVelocidades),
                             [&](const Velocidade& k) { return k.bits == *n; }))
            c.velocidade = static_cast<unsigned>(*n);
    }
    if (auto v = ler("colunas")) {
        if (auto n = natural_json(*v)) c.colunas = static_cast<unsigned>(std::clamp<uint64_t>(*n, 16, 40));
    }
    if (auto v = ler("protocolo"); v && v->is_string()) c.protocolo = v->get<std::string>();
    return c;
}

ConfigVisor ler_config_visor(Estado& e) {
    return config_visor_de(posto_atual(e).opcoes);
}

std::string quadro_visor(unsigned colunas, std::string_view protocolo, std::string_view linha1,
                         std::string_view linha2) {
    const std::string l1 = linha_visor(linha1, colunas);
    const std::string l2 = linha_visor(linha2, colunas);
    if (protocolo == "escpos") return "\x0b" + l1 + "\x1f\x24\x01\x02" + l2;
    return "\x1b\x51\x41" + l1 + "\r\x1b\x51\x42" + l2 + "\r";
}

void enviar_ao_visor(Estado& e, const std::string& porta, unsigned velocidade, const std::string& quadro) {
    if (porta.empty())
        throw erro_msg("Indique a porta do visor de cliente (ex.: COM3 ou /dev/cu.usbserial).");

    // The lock is held to look the pair up and to add it, never while the port is being set: two first
    // frames racing may both set it.
    std::string par = porta + " " + std::to_string(velocidade);
    PortasPreparadas& preparadas = e.parte<PortasPreparadas>();
    if (!preparadas.contem(par)) {
        definir_velocidade(porta, velocidade);
        preparadas.juntar(std::move(par));
    }

    // The writer owns its copies of the port and the frame; when the caller stops waiting, the thread is
    // detached and whatever it sends later goes into a promise nobody reads.
    auto promessa = std::make_shared<std::promise<std::string>>();
    std::future<std::string> resultado = promessa->get_future();
    Fio escritor;
    try {
        escritor = iniciar_fio("vormali-visor", [promessa, porta, quadro] {
            promessa->set_value(escrever_no_visor(porta, quadro));
        });
    } catch (const std::system_error& x) {
        throw erro_msg("Visor de cliente em " + porta + ": " + texto_erro_sistema(x.code()));
    }
    if (resultado.wait_for(kEsperaVisor) != std::future_status::ready) {
        escritor.detach();
        throw erro_msg("O visor de cliente em " + porta + " não respondeu.");
    }
    escritor.join();
    const std::string falha = resultado.get();
    if (!falha.empty()) throw erro_msg("Visor de cliente em " + porta + ": " + falha);
}

json impressao_visor(Estado& e, const VisorIn& in) {
    exigir_posto_local();
    sessao_atual(e);
    const ConfigVisor c = ler_config_visor(e);
    if (c.modo != "serie") return json{{"visor", false}};
    enviar_quadro_configurado(e, c, in.linha1, in.linha2);
    return json{{"visor", true}};
}

json impressao_visor_teste(Estado& e) {
    exigir_posto_local();
    exigir_permissao(e, "pos.config_posto");
    const ConfigVisor c = ler_config_visor(e);
    if (c.modo != "serie") throw erro_msg("Escolha «Visor de coluna (porta série)» e grave antes de testar.");
    std::string regua;
    for (unsigned i = 1; i <= c.colunas; ++i)
        regua += static_cast<char>('0' + i % 10);
    enviar_quadro_configurado(e, c, regua, "Vormali - visor OK");
    return json{{"ok", true}};
}

}  // namespace vormali
