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

# caso FICHEIRO LINHA esperado(0 = passa | 1 = recusado)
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
    elif [ "$3" = 1 ] && { [ "$codigo" -eq 0 ] || ! grep -qF "$1:1:" <<<"$saida"; }; then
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
# Connections opened outside the pool.
caso services/copias/a.cpp 'sqlite3_open_v2(f, &db, SQLITE_OPEN_READWRITE, nullptr);' 1
caso auditoria/a.cpp 'sqlite3_open("x.db", &db);' 1
# Allowed: the helper, the runtime and the pool; a thread's id or the number of cores; a comment.
caso core/fio.hpp 'return Fio(std::thread(f));' 0
caso core/execucao.cpp 'pthread_create(&fio, &attr, correr_fio, inicio);' 0
caso core/db.cpp 'sqlite3_open_v2(f, &db, SQLITE_OPEN_READWRITE, nullptr);' 0
caso services/sistema/copias.cpp 'sqlite3_open_v2(destino, &db, SQLITE_OPEN_READWRITE, nullptr);' 0
caso shell/arranque.cpp 'fio_ = std::thread(f);' 0
caso services/relatorios/a.cpp 'return std::thread::hardware_concurrency();' 0
caso services/relatorios/a.cpp 'std::thread::id dono;' 0
caso services/visor/a.cpp '// never std::thread(f): iniciar_fio' 0
caso services/visor/a.cpp 'Fio f = iniciar_fio("vormali-visor", g);' 0

echo "$passados casos passaram, $falhas falharam"
[ "$falhas" -eq 0 ]
