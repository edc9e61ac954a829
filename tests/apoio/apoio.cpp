#include "apoio/apoio.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "shell/arranque.hpp"

namespace vormali::teste {

PastaTemporaria::PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "vormali-teste-XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou");
    caminho_ = modelo;
}

PastaTemporaria::~PastaTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
}

Instalacao::Instalacao() {
    estado_ = arrancar(OpcoesArranque{.pasta_dados = pasta_.caminho()});
}

std::vector<std::string> ResultadoProcesso::linhas() const {
    std::vector<std::string> r;
    std::istringstream in(saida);
    for (std::string l; std::getline(in, l);)
        r.push_back(l);
    return r;
}

ResultadoProcesso correr_vormali(const std::vector<std::string>& argumentos, const std::string& entrada) {
    std::vector<std::string> argv{VORMALI_BIN};
    argv.insert(argv.end(), argumentos.begin(), argumentos.end());
    return correr_programa(argv, entrada);
}

ResultadoProcesso correr_programa(const std::vector<std::string>& argv_programa, const std::string& entrada) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe falhou");
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork falhou");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        std::vector<std::string> copia = argv_programa;
        std::vector<char*> argv;
        for (auto& a : copia)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ResultadoProcesso r;
    size_t enviado = 0;
    if (entrada.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    bool out_aberto = true, err_aberto = true;
    while (out_aberto || err_aberto) {
        pollfd fds[3];
        int n = 0;
        int i_out = -1, i_err = -1, i_in = -1;
        if (out_aberto) fds[i_out = n++] = {out[0], POLLIN, 0};
        if (err_aberto) fds[i_err = n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[i_in = n++] = {in[1], POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) continue;
        char buf[4096];
        if (i_out >= 0 && fds[i_out].revents) {
            ssize_t k = ::read(out[0], buf, sizeof buf);
            if (k <= 0)
                out_aberto = false;
            else
                r.saida.append(buf, k);
        }
        if (i_err >= 0 && fds[i_err].revents) {
            ssize_t k = ::read(err[0], buf, sizeof buf);
            if (k <= 0)
                err_aberto = false;
            else
                r.erros.append(buf, k);
        }
        if (i_in >= 0 && fds[i_in].revents) {
            ssize_t k = ::write(in[1], entrada.data() + enviado, entrada.size() - enviado);
            if (k > 0) enviado += k;
            if (k <= 0 || enviado == entrada.size()) {
                ::close(in[1]);
                in[1] = -1;
            }
        }
    }
    if (in[1] >= 0) ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    r.codigo_saida = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
    return r;
}

std::vector<json> chamadas_consola(const std::filesystem::path& dados, const std::vector<json>& pedidos) {
    std::string entrada;
    for (const auto& p : pedidos)
        entrada += p.dump() + "\n";
    auto r = correr_vormali({"--consola", "--dados", dados.string()}, entrada);
    std::vector<json> respostas;
    for (const auto& l : r.linhas())
        respostas.push_back(json::parse(l));
    return respostas;
}

}  // namespace vormali::teste
