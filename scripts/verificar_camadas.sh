#!/usr/bin/env bash
# The include rule: layers run one way, core <- auditoria, agt, rede, smtp <- services <- metodos <- api, shell
# (the two entrances above the method layer: the integration API's server and the shell; the program's
# main.cpp on top). A source may include its own layer and those below it, never one above. Fails,
# naming each include against the order. Usage: verificar_camadas.sh [SRC_FOLDER]
#
# Every source form counts (.cpp, .cc, .cxx, .hpp, .h, .hh, .ipp, .inl), and every way of naming a header of the
# tree: "core/x.hpp" and <core/x.hpp> from the source folder, "src/core/x.hpp" from the project's, and
# "../core/x.hpp" or "./x.hpp" from the including file's own folder (also out of the source folder and back in
# by its name, "../../src/core/x.hpp").
# One grep and one awk over the whole tree: a process per include line took minutes on a loaded machine.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
src="${src%/}"

mapfile -d '' ficheiros < <(find "$src" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.hpp' \
    -o -name '*.h' -o -name '*.hh' -o -name '*.ipp' -o -name '*.inl' \) -print0 | sort -z)
[ ${#ficheiros[@]} -eq 0 ] && exit 0

{
    # Every file first (a file without includes must still sit in a known folder), then its include lines.
    printf 'F\t%s\n' "${ficheiros[@]}"
    grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "${ficheiros[@]}" | sed 's/^/I\t/' || true
} | awk -F'\t' -v src="$src/" -v nome_src="$(basename "$src")" '
function nivel(c) {
    if (c ~ /^core\//) return 0
    if (c ~ /^(auditoria|agt|rede|smtp)\//) return 1
    if (c ~ /^services\//) return 2
    if (c ~ /^metodos\//) return 3
    if (c ~ /^(api|shell)\//) return 4
    if (c == "main.cpp") return 5
    return -1
}
# "a/b/../c/./d" -> "a/c/d"; a path that climbs out of the source folder keeps a leading "../".
function normalizar(p,    partes, n, i, pilha, k, r) {
    n = split(p, partes, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (partes[i] == "" || partes[i] == ".") continue
        if (partes[i] == ".." && k > 0 && pilha[k] != "..") { k--; continue }
        pilha[++k] = partes[i]
    }
    r = ""
    for (i = 1; i <= k; i++) r = r (i > 1 ? "/" : "") pilha[i]
    return r
}
$1 == "F" {
    rel = substr($2, length(src) + 1)
    if (nivel(rel) < 0) { print rel ": pasta fora das camadas conhecidas"; falhas = 1 }
    next
}
$1 == "I" {
    linha = substr($0, 3)
    # path:line:#include "x" (or <x>)
    if (!match(linha, /:[0-9]+:/)) next
    caminho = substr(linha, 1, RSTART - 1)
    n = substr(linha, RSTART + 1, RLENGTH - 2)
    resto = substr(linha, RSTART + RLENGTH)
    rel = substr(caminho, length(src) + 1)
    proprio = nivel(rel)
    if (proprio < 0) next
    if (!match(resto, /"[^"]+"|<[^>]+>/)) next
    incluido = substr(resto, RSTART + 1, RLENGTH - 2)
    if (incluido ~ /^src\//) {
        alvo_rel = substr(incluido, 5)
    } else if (incluido ~ /^\.\.?\//) {
        pasta = rel
        sub(/[^\/]*$/, "", pasta)
        alvo_rel = pasta incluido
    } else {
        alvo_rel = incluido
    }
    alvo_rel = normalizar(alvo_rel)
    # Out of the source folder and back into it by its own name ("../../src/shell/x.hpp").
    if (index(alvo_rel, "../" nome_src "/") == 1) alvo_rel = substr(alvo_rel, length(nome_src) + 5)
    alvo = nivel(alvo_rel)
    if (alvo < 0) next
    if (alvo > proprio) { print rel ":" n ": inclui " incluido ", de uma camada acima"; falhas = 1 }
}
END { exit falhas }
'
