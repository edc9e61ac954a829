#!/usr/bin/env bash
# Builds Vormali (release) and runs it. Arguments go to the program, e.g. --consola or --dados DIR.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/preparar.sh"
cmake -S "$raiz" -B "$raiz/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORMALI_TESTES=OFF -DVORMALI_BENCH=OFF >/dev/null
cmake --build "$raiz/build" --target vormali
exec "$raiz/build/vormali" "$@"
