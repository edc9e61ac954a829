#!/usr/bin/env bash
# The include rule: layers run one way, core <- auditoria, agt, rede, smtp <- services <- metodos <- api, shell
# (the two entrances above the method layer: the integration API's server and the shell; the program's
# main.cpp on top). A source may include its own layer and those below it, never one above. Fails,
# naming each include against the order. Usage: verificar_camadas.sh [SRC_FOLDER]
# One grep and one awk over the whole tree: a process per include line took minutes on a loaded machine.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

mapfile -d '' ficheiros < <(find "$src" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#ficheiros[@]} -eq 0 ] && exit 0

{
    # Every file first (a file without includes must still sit in a known folder), then its include lines.
    printf 'F\t%s\n' "${ficheiros[@]}"
    grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "${ficheiros[@]}" | sed 's/^/I\t/' || true
} | awk -F'\t' -v src="$src/" '
function nivel(c) {
    if (c ~ /^core\//) return 0
    if (c ~ /^(auditoria|agt|rede|smtp)\//) return 1
    if (c ~ /^services\//) return 2
    if (c ~ /^metodos\//) return 3
    if (c ~ /^(api|shell)\//) return 4
    if (c == "main.cpp") return 5
    return -1
}
$1 == "F" {
    rel = substr($2, length(src) + 1)
    if (nivel(rel) < 0) { print rel ": pasta fora das camadas conhecidas"; falhas = 1 }
    next
}
$1 == "I" {
    linha = substr($0, 3)
    # path:line:#include "x"
    if (!match(linha, /:[0-9]+:/)) next
    caminho = substr(linha, 1, RSTART - 1)
    n = substr(linha, RSTART + 1, RLENGTH - 2)
    resto = substr(linha, RSTART + RLENGTH)
    rel = substr(caminho, length(src) + 1)
    proprio = nivel(rel)
    if (proprio < 0) next
    if (!match(resto, /"[^"]+"/)) next
    incluido = substr(resto, RSTART + 1, RLENGTH - 2)
    alvo = nivel(incluido)
    if (alvo < 0) next
    if (alvo > proprio) { print rel ":" n ": inclui " incluido ", de uma camada acima"; falhas = 1 }
}
END { exit falhas }
'
