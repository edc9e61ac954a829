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
cmake -S "$raiz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORMALI_SANITIZAR=ON >/dev/null
cmake --build "$build"
# The release program, in the folder the run command uses too (scripts/executar.sh then compiles nothing).
"$raiz/scripts/construir_versao.sh"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
# The cases run in slices of one process each (label "fatia"); the single cases (label "caso") are for
# `ctest -R Name` while developing.
ctest -j"$(nproc)" -LE caso --output-on-failure --timeout 600
