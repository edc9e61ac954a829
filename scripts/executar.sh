#!/usr/bin/env bash
# Builds Vormali (release) and runs it. Arguments go to the program, e.g. --consola or --dados DIR.
# Standard output belongs to the program (the console's replies): what the setup and the build print goes to
# standard error.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/preparar.sh" >&2
# Cache hits across checkouts in other folders (a CI clone reuses what an earlier build compiled).
export CCACHE_BASEDIR="$raiz"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORMALI_TESTES=OFF -DVORMALI_BENCH=OFF >/dev/null
cmake --build "$raiz/build" --target vormali >&2
exec "$raiz/build/vormali" "$@"
