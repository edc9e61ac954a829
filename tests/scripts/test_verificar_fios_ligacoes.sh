#!/usr/bin/env bash
# The check of threads and connections (scripts/verificar_fios_ligacoes.sh) over a small source tree made here,
# one line per case: every way of starting a thread or opening a SQLite connection outside the files that own
# them is caught, and what is allowed passes (the helper, the pool, a thread's id, a comment).
set -uo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
script="$raiz/scripts/verificar_fios_ligacoes.sh"
pasta="$(mktemp -d)"
trap 'rm -rf "$pasta"' EXIT
falhas=0
passados=0

# caso FICHEIRO TEXTO esperado(0 = passa | 1 = recusado) [line named in the refusal, 1 by default]
caso() {
    local arvore="$pasta/caso$((passados + falhas))"
    mkdir -p "$(dirname "$arvore/src/$1")"
    printf '%s\n' "$2" >"$arvore/src/$1"
    local saida codigo
    saida="$("$script" "$arvore/src" 2>&1)"
    codigo=$?
    if [ "$3" = 0 ] && [ "$codigo" -ne 0 ]; then
        echo "FALHOU: $1 com «$2» devia passar; saiu $codigo: $saida"
        falhas=$((falhas + 1))
    elif [ "$3" = 1 ] && { [ "$codigo" -eq 0 ] || ! grep -qF "$1:${4:-1}:" <<<"$saida"; }; then
        echo "FALHOU: $1 com «$2» devia ser recusado; saiu $codigo: $saida"
        falhas=$((falhas + 1))
    else
        passados=$((passados + 1))
    fi
}

# Threads started by a body, in every form.
caso services/visor/a.cpp 'auto t = std::thread([] {});' 1
caso services/visor/a.cpp 'std::thread t(f);' 1
caso services/visor/a.cpp 'std::vector<std::thread> fios;' 1
caso services/visor/a.hpp 'std::jthread t(f);' 1
caso rede/a.cpp 'pthread_create(&t, nullptr, f, nullptr);' 1
caso agt/a.cc 'auto f = std::async(std::launch::async, g);' 1
caso core/a.cpp 'boost::thread t(f);' 1
caso metodos/a.cpp '    std::thread(f).detach();  // a comment' 1
caso services/visor/a.cpp 'std:: thread t(f);' 1
caso services/visor/a.cpp 'auto t = ::std :: thread(f);' 1
caso services/visor/a.cpp "$(printf 'auto t = std::\n    thread(f);')" 1
caso services/visor/a.cpp "$(printf 'namespace s = std;\nvoid g() { s::thread t(f); }')" 1 2
caso services/visor/a.cpp 'using Linha = std::thread;' 1
caso services/visor/a.cpp 'using std::thread;' 1
caso services/visor/a.cpp 'using namespace std;' 1
caso services/visor/a.cpp 'auto f = s::async(g);' 1
caso services/rh/a.cpp 'boost::asio::thread_pool pool(4);' 1
caso services/rh/a.cpp "$(printf 'namespace asio = boost::asio;\nasio::thread_pool p;')" 1 2
caso services/rh/a.cpp 'boost::asio::post(boost::asio::system_executor(), f);' 1
caso services/relatorios/a.cpp '#include <execution>' 1
caso services/relatorios/a.cpp 'std::sort(std::execution::par, v.begin(), v.end());' 1
caso services/relatorios/a.cpp 'std::for_each(std::execution::par_unseq, v.begin(), v.end(), f);' 1
caso services/relatorios/a.cpp "$(printf 'namespace ex = std::execution;\nstd::sort(ex::par, a, b);')" 1 2
caso services/sistema/a.cpp 'pid_t p = fork();' 1
# Forms the check once missed: code between two numbers with digit separators (read as a character literal),
# a name pasted by the preprocessor, std::async found through its arguments, Asio's thread classes, a timer
# or a notice that runs its function on a new thread.
caso services/relatorios/a.cpp "int a = 1'000; std::thread t(f); int b = 2'000;" 1
caso services/relatorios/a.cpp "auto x = 0x1'F; std::thread t(f); auto y = 1'0e+1'0;" 1
caso services/visor/a.cpp '#define FIO std::th##read' 1
caso services/visor/a.cpp '#define FIO std::thr %:%: ead' 1
caso services/visor/a.cpp 'void correr(std::launch modo) { auto f = async(modo, g); }' 1
caso services/visor/a.cpp 'auto f = async(std::function<void()>(g));' 1
caso services/rh/a.cpp 'boost::asio::detail::posix_thread t(f);' 1
caso services/rh/a.cpp 'boost::thread_group grupo;' 1
caso services/rh/a.cpp "$(printf 'sigevent sev{};\nsev.sigev_notify = SIGEV_THREAD;\ntimer_create(CLOCK_REALTIME, &sev, &t);')" 1 2
caso services/sistema/a.cpp 'if (::vfork() == 0) execvp(a, v);' 1
# Connections opened outside the pool.
caso services/copias/a.cpp 'sqlite3_open_v2(f, &db, SQLITE_OPEN_READWRITE, nullptr);' 1
caso auditoria/a.cpp 'sqlite3_open("x.db", &db);' 1
# Allowed: the helper, the runtime and the pool; a thread's id or the number of cores; the current thread's
# pause; a comment, a text or a raw string that names them.
caso core/fio.hpp 'return Fio(std::thread(f));' 0
caso core/execucao.cpp 'pthread_create(&fio, &attr, correr_fio, inicio);' 0
caso core/db.cpp 'sqlite3_open_v2(f, &db, SQLITE_OPEN_READWRITE, nullptr);' 0
caso services/sistema/copias.cpp 'sqlite3_open_v2(destino, &db, SQLITE_OPEN_READWRITE, nullptr);' 0
caso shell/arranque.cpp 'fio_ = std::thread(f);' 0
caso services/relatorios/a.cpp 'return std::thread::hardware_concurrency();' 0
caso services/relatorios/a.cpp 'std::thread::id dono;' 0
caso services/visor/a.cpp '// never std::thread(f): iniciar_fio' 0
caso services/visor/a.cpp 'Fio f = iniciar_fio("vormali-visor", g);' 0
caso services/visor/a.cpp 'std::this_thread::sleep_for(std::chrono::milliseconds(1));' 0
caso services/visor/a.cpp 'using namespace std::chrono;' 0
caso services/visor/a.cpp "$(printf '/* std::thread t(f);\n   fork(); */ int x = 1;')" 0
caso services/visor/a.cpp 'throw Erro::msg("std::thread e fork() não são para aqui");' 0
caso services/visor/a.cpp 'auto sql = R"sql(SELECT "std::thread" FROM t)sql";' 0
caso services/relatorios/a.cpp 'std::sort(v.begin(), v.end()); int n = 1'"'"'000'"'"'000;' 0
caso services/relatorios/a.cpp 'auto r = objecto.fork_id(); garfo->forkar();' 0
caso services/relatorios/a.cpp "char c = '1'; int n = 1'000, m = 2'000; auto s = u8'x';" 0
caso services/visor/a.cpp 's.async_read_some(b, h); asio::async_write(s, b, h); x.async(1); p->async(2);' 0
caso services/visor/a.cpp 'sev.sigev_notify = SIGEV_THREAD_ID; std::this_thread::yield();' 0
caso services/visor/a.cpp '#define JUNTAR(a, b) a##b' 0

echo "$passados casos passaram, $falhas falharam"
[ "$falhas" -eq 0 ]
