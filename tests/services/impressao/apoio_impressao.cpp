#include "services/impressao/apoio_impressao.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace vormali::teste_impressao {

namespace {

// The text of one code-page-850 byte.
std::string cp850(unsigned char b) {
    // Below 0x80 the code page agrees with ASCII, so the converter is needed only for the upper
    // half, such as 0x87 for "ç".
    if (b < 0x80) return std::string(1, static_cast<char>(b));
    // Opened at the first upper-half byte and kept for later calls.
    static UConverter* conversor = [] {
        UErrorCode e = U_ZERO_ERROR;
        return ucnv_open("ibm-850", &e);
    }();
    // Starts clean for each call, because ICU functions do nothing when handed a status that
    // already holds a failure.
    UErrorCode e = U_ZERO_ERROR;
    // Ample room: a single code page 850 character takes at most three bytes in UTF-8.
    char utf8[8];
    const char byte = static_cast<char>(b);
    int32_t n = ucnv_toAlgorithmic(UCNV_UTF8, conversor, utf8, sizeof utf8, &byte, 1, &e);
    if (U_FAILURE(e)) return "\\x??";
    return std::string(utf8, static_cast<size_t>(n));
}

std::string hex(unsigned char b) {
    char s[4];
    std::snprintf(s, sizeof s, "%02X", b);
    return s;
}

}  // namespace

// Walks the bytes once, and each branch must advance i by the full length of its command, or the
// parameters would be shown as printed text. A line feed becomes "|" and a line break, which makes
// trailing spaces visible in a comparison.
std::string despejo_escpos(std::string_view s) {
    std::string r;
    // Reads 0 past the end, so a command cut short shows zero parameters.
    const auto u = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = u(i);
        if (b == 0x0a) {
            r += "|\n";
            ++i;
        } else if (b == 0x1b && i + 1 < s.size()) {
            const unsigned char c = u(i + 1);
            const unsigned char n = u(i + 2);
            switch (c) {
                case 0x40:
                    r += "[ESC @ inicializar]";
                    i += 2;
                    break;
                case 0x4d:
                    r += n == 1 ? "[ESC M 1 fonte B]" : "[ESC M " + std::to_string(n) + " fonte A]";
                    i += 3;
                    break;
                case 0x74:
                    // The page is only reported. Text is decoded as code page 850 whatever number
                    // is selected here.
                    r += "[ESC t " + std::to_string(n) + (n == 2 ? " cp850]" : "]");
                    i += 3;
                    break;
                case 0x61:
                    r += n == 1 ? "[centro]" : n == 0 ? "[esquerda]" : "[ESC a " + std::to_string(n) + "]";
                    i += 3;
                    break;
                case 0x45:
                    r += n == 1 ? "[negrito]" : n == 0 ? "[normal]" : "[ESC E " + std::to_string(n) + "]";
                    i += 3;
                    break;
                case 0x64:
                    r += "[ESC d " + std::to_string(n) + " avançar]";
                    i += 3;
                    break;
                case 0x70:
                    r += "[ESC p " + hex(n) + " " + hex(u(i + 3)) + " " + hex(u(i + 4)) + " gaveta]";
                    i += 5;
                    break;
                default:
                    // The parameter count of an unknown command is not known, so only two bytes
                    // are skipped and whatever follows is shown as ordinary bytes.
                    r += "[ESC " + hex(c) + "]";
                    i += 2;
            }
        } else if (b == 0x1d && i + 1 < s.size()) {
            const unsigned char c = u(i + 1);
            if (c == 0x21) {
                const unsigned char n = u(i + 2);
                r += n == 0x11 ? "[GS ! 11 tamanho duplo]"
                     : n == 0  ? "[GS ! 00 tamanho normal]"
                               : "[GS ! " + hex(n) + "]";
                i += 3;
            } else if (c == 0x56) {
                r += "[GS V " + std::to_string(u(i + 2)) + " corte]";
                i += 3;
            } else if (c == 0x76 && u(i + 2) == 0x30) {
                // Sizes are 16-bit, low byte first: x is bytes per row and y is rows. With 01 00
                // 02 00 the image is 1 x 2, so 2 data bytes follow the 8-byte header and i moves
                // by 10.
                const size_t x = u(i + 4) | (u(i + 5) << 8);
                const size_t y = u(i + 6) | (u(i + 7) << 8);
                std::string dados;
                for (size_t k = 0; k < x * y && i + 8 + k < s.size(); ++k)
                    dados += hex(u(i + 8 + k));
                r += "[GS v 0 imagem " + std::to_string(x) + " bytes x " + std::to_string(y) +
                     " linhas: " + dados + "]";
                i += 8 + x * y;
            } else if (c == 0x28 && u(i + 2) == 0x6b) {
                // p counts what follows the 5-byte header, including the function bytes.
                const size_t p = u(i + 3) | (u(i + 4) << 8);
                const std::string_view corpo = s.substr(i + 5, p);
                // 31 50 30 stores the QR content. These three bytes are part of p, so 13 means 10
                // bytes of content. Other QR functions are shown in hex.
                if (corpo.size() >= 3 && corpo.substr(0, 3) == "\x31\x50\x30") {
                    r += "[QR guardar " + std::to_string(p - 3) + " bytes: " + std::string(corpo.substr(3)) +
                         "]";
                } else {
                    r += "[QR";
                    for (unsigned char k : corpo)
                        r += " " + hex(k);
                    r += "]";
                }
                i += 5 + p;
            } else {
                r += "[GS " + hex(c) + "]";
                i += 2;
            }
        } else if (b < 0x20) {
            r += "[" + hex(b) + "]";
            ++i;
        } else {
            r += cp850(b);
            ++i;
        }
    }
    return r;
}

FilaSubstituta::FilaSubstituta(std::string modo, std::string mensagem, std::string lpstat_saida, bool com_lp,
                               bool com_lpstat)
    : pasta_(tmp_.caminho()) {
    // Kept in files that the scripts print with cat, so quotes or dollar signs in the text never
    // pass through the shell.
    teste::escrever_ficheiro(pasta_ / "mensagem", mensagem);
    teste::escrever_ficheiro(pasta_ / "lpstat-saida", lpstat_saida);
    const std::string d = pasta_.string();
    std::string corpo;
    // "sair" ends without reading its input, "recusar" reads it all and then fails with the
    // message on stderr, and any other mode accepts the job.
    if (modo == "sair")
        corpo = "exit 0\n";
    else if (modo == "recusar")
        corpo = "/bin/cat > '" + d + "/entrada'\n/bin/cat '" + d + "/mensagem' >&2\nexit 1\n";
    else
        corpo = "/bin/cat > '" + d + "/entrada'\necho 'request id is Caixa-1 (1 file(s))'\nexit 0\n";
    // Each script first writes its arguments one per line, overwriting the record, so the file
    // shows the latest call only.
    const auto programa = [&](const std::string& nome, const std::string& registo, const std::string& resto) {
        const auto p = pasta_ / nome;
        teste::escrever_ficheiro(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + d +
                                        "/" + registo + "'\n" + resto);
        ::chmod(p.c_str(), 0755);
    };
    if (com_lp) programa("lp", "argumentos", corpo);
    // Prints its output and still ends with status 3, so a caller that looks only at the exit code
    // sees a failure.
    if (com_lpstat) programa("lpstat", "argumentos-lpstat", "/bin/cat '" + d + "/lpstat-saida'\nexit 3\n");
    // PATH holds this folder alone, so an lp left out by com_lp is not found even where the system
    // has one. It is also why the scripts call cat by its full path.
    ambiente_.definir("PATH", d);
}

EscutaImpressora::EscutaImpressora(uint16_t porta) {
    escuta_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (porta == 0) {
        int um = 1;
        ::setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(porta);
    // Closed by hand, because the destructor does not run when the constructor throws.
    if (::bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(escuta_, 16) != 0) {
        ::close(escuta_);
        throw std::runtime_error("porta ocupada");
    }
    // With port 0 the system picks a free one; this reads back the number actually bound.
    socklen_t n = sizeof a;
    ::getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
    porta_ = ntohs(a.sin_port);
    // Started last, once the socket is listening.
    fio_ = std::thread([this] {
        while (!parar_) {
            pollfd p{escuta_, POLLIN, 0};
            // The 50 ms limit lets the loop notice parar_ even when nobody connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(escuta_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::string recebido;
            char buf[65536];
            // A job ends when the sender closes, or on a read error, and what arrived until then
            // is kept. A connection that sends nothing still counts as an empty job.
            while (true) {
                ssize_t k = ::read(fd, buf, sizeof buf);
                if (k <= 0) break;
                recebido.append(buf, static_cast<size_t>(k));
            }
            ::close(fd);
            std::lock_guard l(mutex_);
            recebidos_.push_back(std::move(recebido));
        }
    });
}

EscutaImpressora::~EscutaImpressora() {
    // Flag, join, then close: the thread uses the socket until it ends. It must finish a
    // connection in progress first, so a client that stays open holds this up.
    parar_ = true;
    fio_.join();
    ::close(escuta_);
}

// Waits up to 20 seconds for at least n jobs and returns a copy of all received. After the limit
// it returns what there is, so the caller must check the size.
std::vector<std::string> EscutaImpressora::trabalhos(size_t n) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limite) {
        {
            std::lock_guard l(mutex_);
            if (recebidos_.size() >= n) return recebidos_;
        }
        // Sleeps with the mutex released, so the listener can add a job meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard l(mutex_);
    return recebidos_;
}

}  // namespace vormali::teste_impressao
