#!/usr/bin/env bash
# Builds Vormali (release) and runs it. Arguments go to the program, e.g. --consola or --dados DIR.
# Standard output belongs to the program (the console's replies): what the setup and the build print goes to
# standard error.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
"$raiz/scripts/preparar.sh" >&2
"$raiz/scripts/construir_versao.sh" >&2
exec "$raiz/build-versao/vormali" "$@"
