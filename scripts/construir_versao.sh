#!/usr/bin/env bash
# Builds the release program into build-versao/. The test command and the run command both call this, with the
# same configuration, so that running the program after the tests compiles nothing. A warning fails this build:
# the optimiser finds some of its own.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
# Cache hits across checkouts in other folders (a CI clone reuses what an earlier build compiled).
export CCACHE_BASEDIR="$raiz" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S "$raiz" -B "$raiz/build-versao" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DVORMALI_TESTES=OFF -DVORMALI_BENCH=OFF >/dev/null
cmake --build "$raiz/build-versao" --target vormali
