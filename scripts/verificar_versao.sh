#!/usr/bin/env bash
# The version is written in one place, the project version of the top CMakeLists.txt: the program takes it as
# VORMALI_VERSAO and the front end as src/versao.ts. Fails, naming each line, when a source, a test or a bench
# writes that version by hand. Usage: verificar_versao.sh [PROJECT_FOLDER]
set -euo pipefail
raiz="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
versao="$(sed -nE 's/^project\([a-z_]+ VERSION ([0-9.]+).*/\1/p' "$raiz/CMakeLists.txt")"
if [ -z "$versao" ]; then
    echo "Não foi encontrada a versão do projecto em $raiz/CMakeLists.txt"
    exit 1
fi
padrao="(^|[^0-9.])${versao//./\\.}([^0-9]|\$)"
pastas=()
for p in src tests bench frontend/src frontend/e2e; do [ -d "$raiz/$p" ] && pastas+=("$raiz/$p"); done
achados=$(grep -rnIE "$padrao" --exclude-dir=node_modules --exclude-dir=fixtures "${pastas[@]}" || true)
if [ -n "$achados" ]; then
    echo "A versão $versao escrita à mão (use VORMALI_VERSAO ou VERSAO de src/versao.ts):"
    echo "$achados"
    exit 1
fi
