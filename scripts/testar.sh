#!/usr/bin/env bash
# Builds Vormali with AddressSanitizer and UndefinedBehaviorSanitizer and runs the whole test suite; builds the
# release program too, where the optimiser finds warnings of its own (there a warning fails the build; the
# tests are built and run once, in the sanitizer build).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/preparar.sh"
# Cache hits across checkouts in other folders (a CI clone reuses what an earlier build compiled).
export CCACHE_BASEDIR="$raiz" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
build="$raiz/build-testes"
# The sanitizer build is compiled by clang: it compiles these sources in little more than half the time g++
# takes with the sanitizers, and its warnings add to those of g++, which compiles the release program. A folder
# configured with another compiler is configured anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$build/CMakeCache.txt"; then
    rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORMALI_SANITIZAR=ON -DVORMALI_BENCH=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# The release program, in the folder the run command uses too (scripts/executar.sh then compiles nothing), and
# the benchmarks (only compiled here, once the sanitizer build is done: one folder builds one thing at a time)
# are built at a lower priority, from now on: they take the processor time the sanitizer build and then the
# tests leave (the build waits on its precompiled headers, the front end and its links; many tests wait on
# sockets, child programs and the browser). A failure or a warning there still fails this command.
# The front end first: the release program's folder then takes it as built (cmake/frontend_construir.cmake)
# rather than waiting, at its lower priority, for its own.
cmake --build "$build" --target gerado/frontend_embutido.cpp
versao_log="$build/versao.log"
bench_log="$build/bench.log"
nice -n 10 "$raiz/scripts/construir_versao.sh" >"$versao_log" 2>&1 &
versao=$!
bench=""
trap 'kill "$versao" $bench 2>/dev/null || true' EXIT
cmake --build "$build"
nice -n 10 cmake --build "$build" --target vormali_bench >"$bench_log" 2>&1 &
bench=$!
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
# The cases run in slices of one process each (label "fatia"); the single cases (label "caso") are for
# `ctest -R Name` while developing.
rc=0
ctest -j"$(nproc)" -LE caso --output-on-failure --timeout 600 || rc=$?
rc_versao=0
wait "$versao" || rc_versao=$?
rc_bench=0
wait "$bench" || rc_bench=$?
trap - EXIT
if [ "$rc_bench" -ne 0 ]; then
    cat "$bench_log"
    echo "A compilação dos testes de desempenho falhou (código $rc_bench)." >&2
    exit "$rc_bench"
fi
if [ "$rc_versao" -ne 0 ]; then
    cat "$versao_log"
    echo "A compilação da versão falhou (código $rc_versao)." >&2
    exit "$rc_versao"
fi
echo "Versão compilada: $raiz/build-versao/vormali"
exit "$rc"
