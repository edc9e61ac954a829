#!/usr/bin/env bash
# Stops with one clear line when the Node.js on PATH is older than the front end's build tools need (the
# "engines" entry of frontend/package.json, ">=X.Y.Z"). Called by preparar.sh; exit status 0 when it will do.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"

precisa="$(grep -o '"node": *">=[0-9.]*"' "$raiz/frontend/package.json" | grep -o '[0-9][0-9.]*' || true)"
if [ -z "$precisa" ]; then
    echo "frontend/package.json não diz que versão do Node.js o front end precisa (\"engines\")." >&2
    exit 1
fi

if ! command -v node >/dev/null 2>&1; then
    echo "Não foi encontrado o Node.js: o front end precisa do Node.js $precisa ou mais recente (apt-get install nodejs npm)." >&2
    exit 1
fi
encontrada="$(node --version 2>/dev/null || true)"
encontrada="${encontrada#v}"

# Compares X.Y.Z numerically, part by part; a missing or non-numeric part counts as 0.
mais_antiga() {
    local IFS=.
    local -a a=($1) b=($2)
    local i x y
    for i in 0 1 2; do
        x="${a[$i]:-0}" y="${b[$i]:-0}"
        [[ "$x" =~ ^[0-9]+$ ]] || x=0
        [[ "$y" =~ ^[0-9]+$ ]] || y=0
        ((10#$x < 10#$y)) && return 0
        ((10#$x > 10#$y)) && return 1
    done
    return 1
}

if [ -z "$encontrada" ] || mais_antiga "$encontrada" "$precisa"; then
    echo "O Node.js encontrado (${encontrada:-versão desconhecida}, $(command -v node)) é mais antigo do que o front end precisa ($precisa ou mais recente): instale o nodejs do Debian 12 ou um Node.js mais recente e volte a correr este comando." >&2
    exit 1
fi
