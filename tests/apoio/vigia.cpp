// A case that has not ended in its time (VORMALI_TESTE_SEGUNDOS, 10 minutes by default) ends the test process
// with its name and the stacks of every thread, of this process and of the programs it started, so a slice
// that hangs says where rather than running silently into the slice's own time-out. The stacks come from gdb
// where it is installed; without it the name and the started programs' command lines are still printed.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apoio/apoio.hpp"

namespace vormali_vigia {

using Relogio = std::chrono::steady_clock;

std::chrono::seconds limite_por_caso() {
    const char* v = std::getenv("VORMALI_TESTE_SEGUNDOS");
    const int segundos = v ? std::atoi(v) : 0;
    return std::chrono::seconds(segundos > 0 ? segundos : 600);
}

// The programs this process started that are still running: each is the child of the thread that forked it.
std::vector<pid_t> processos_filhos() {
    std::vector<pid_t> r;
    std::error_code ec;
    for (const auto& fio : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(fio.path() / "children");
        for (pid_t pid; in >> pid;)
            r.push_back(pid);
    }
    return r;
}

// gdb's stacks of every thread of a process, written to the standard error; false where gdb cannot run.
bool pilhas(pid_t pid) {
    const std::string alvo = std::to_string(pid);
    const pid_t gdb = ::fork();
    if (gdb < 0) return false;
    if (gdb == 0) {
        ::dup2(2, 1);
        ::execlp("gdb", "gdb", "-nx", "-batch", "-p", alvo.c_str(), "-ex", "thread apply all bt", nullptr);
        ::_exit(127);
    }
    int estado = 0;
    ::waitpid(gdb, &estado, 0);
    return WIFEXITED(estado) && WEXITSTATUS(estado) != 127;
}

class Vigia : public testing::EmptyTestEventListener {
  public:
    // gtest deletes its listeners when the process ends: the thread is stopped and joined before then.
    ~Vigia() override { parar(); }

    void OnTestStart(const testing::TestInfo& caso) override {
        std::lock_guard l(m_);
        nome_ = std::string(caso.test_suite_name()) + "." + caso.name();
        inicio_ = Relogio::now();
        a_correr_ = true;
        if (!fio_.joinable()) {
            dono_ = ::getpid();
            fio_ = std::thread([this] { vigiar(); });
        }
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::lock_guard l(m_);
        a_correr_ = false;
    }
    void OnTestProgramEnd(const testing::UnitTest&) override { parar(); }

  private:
    void parar() {
        {
            std::lock_guard l(m_);
            parar_ = true;
        }
        cv_.notify_all();
        // A forked copy of this process has no such thread to wait for.
        if (fio_.joinable() && ::getpid() == dono_) fio_.join();
    }

    void vigiar() {
        const auto limite = limite_por_caso();
        std::unique_lock l(m_);
        for (;;) {
            if (cv_.wait_for(l, std::min<std::chrono::seconds>(limite, std::chrono::seconds(5)),
                             [this] { return parar_; }))
                return;
            if (a_correr_ && Relogio::now() - inicio_ > limite) break;
        }
        const std::string nome = nome_;
        l.unlock();
        std::fprintf(stderr, "\n[ VIGIA ] %s não acabou em %lld segundos. Pilhas de cada fio:\n",
                     nome.c_str(), static_cast<long long>(limite.count()));
        std::fflush(stderr);
        // gdb attaches to this process from a child of it: allowed whatever the system's ptrace rule.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const bool com_gdb = pilhas(::getpid());
        if (!com_gdb) std::fprintf(stderr, "[ VIGIA ] (sem gdb, sem pilhas)\n");
        for (pid_t filho : processos_filhos()) {
            std::string linha = vormali::teste::ler_ficheiro("/proc/" + std::to_string(filho) + "/cmdline");
            for (char& c : linha)
                if (c == '\0') c = ' ';
            std::fprintf(stderr, "\n[ VIGIA ] Programa iniciado pelo caso, processo %d: %s\n", filho,
                         linha.c_str());
            std::fflush(stderr);
            if (com_gdb) pilhas(filho);
            ::kill(filho, SIGKILL);
        }
        // Said again last: the end of a long log is what is read first.
        std::fprintf(stderr, "\n[ VIGIA ] Parado em %s.\n", nome.c_str());
        std::fflush(stderr);
        std::_Exit(3);
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::string nome_;
    Relogio::time_point inicio_;
    bool a_correr_ = false;
    bool parar_ = false;
    std::thread fio_;
    pid_t dono_ = 0;
};

// Registered before main runs (gtest_main's main then reads the command line and runs the cases).
const bool registado = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Vigia);
    return true;
}();

}  // namespace vormali_vigia
