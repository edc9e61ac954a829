// Test support of the receipt-printer tests: a readable dump of ESC/POS bytes, stand-in "lp" and "lpstat"
// programs on PATH, and a loopback listener that takes jobs like a network printer's port 9100.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apoio/apoio.hpp"
#include "substitutos/ambiente.hpp"

namespace vormali::teste_impressao {

// ESC/POS bytes as readable text: every command in brackets with its meaning, text decoded from code page
// 850, and each LF shown as "|" at the end of its line (so trailing blanks stay visible).
std::string despejo_escpos(std::string_view bytes);

using teste::ler_ficheiro;

// A folder holding stand-in "lp" and "lpstat" programs, put first on PATH while the object lives (PATH holds
// only this folder and /bin:/usr/bin, for the stand-ins' own shell). The stand-in "lp" records its arguments
// (one per line) in `argumentos()` and its input in `entrada()`, and then does what `modo` says:
//   "aceitar"  reads everything and exits with status 0;
//   "recusar"  reads everything, writes `mensagem` to its standard error and exits with status 1;
//   "sair"     exits with status 0 without reading anything.
// The stand-in "lpstat" writes `lpstat_saida` to its standard output (and records its arguments in
// `argumentos_lpstat()`).
class FilaSubstituta {
  public:
    FilaSubstituta(std::string modo = "aceitar", std::string mensagem = {}, std::string lpstat_saida = {},
                   bool com_lp = true, bool com_lpstat = true);
    std::string argumentos() const { return ler_ficheiro(pasta_ / "argumentos"); }
    std::string entrada() const { return ler_ficheiro(pasta_ / "entrada"); }
    std::string argumentos_lpstat() const { return ler_ficheiro(pasta_ / "argumentos-lpstat"); }
    bool entrada_existe() const { return std::filesystem::exists(pasta_ / "entrada"); }

  private:
    teste::PastaTemporaria tmp_;
    std::filesystem::path pasta_;
    teste::Ambiente ambiente_{{"PATH"}};
};

// A listener on 127.0.0.1 (a free port, or the one asked for) that accepts connections one after the other
// and keeps what each sent until it closed. Joined on destruction.
class EscutaImpressora {
  public:
    // Throws std::runtime_error when the port cannot be taken.
    explicit EscutaImpressora(uint16_t porta = 0);
    ~EscutaImpressora();
    EscutaImpressora(const EscutaImpressora&) = delete;
    EscutaImpressora& operator=(const EscutaImpressora&) = delete;
    uint16_t porta() const { return porta_; }
    // Waits until `n` connections have closed and returns what each sent.
    std::vector<std::string> trabalhos(size_t n);

  private:
    int escuta_ = -1;
    uint16_t porta_ = 0;
    std::atomic<bool> parar_{false};
    std::thread fio_;
    std::mutex mutex_;
    std::vector<std::string> recebidos_;
};

}  // namespace vormali::teste_impressao
