#!/usr/bin/env bash
# The setup's Node.js check (scripts/verificar_node.sh) against a fake `node` on PATH that reports a chosen
# version: too old stops with the line that names both versions, new enough passes, and no node at all stops.
set -uo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
script="$raiz/scripts/verificar_node.sh"
precisa="$(grep -o '"node": *">=[0-9.]*"' "$raiz/frontend/package.json" | grep -o '[0-9][0-9.]*')"
pasta="$(mktemp -d)"
trap 'rm -rf "$pasta"' EXIT
falhas=0
passados=0

# PATH holds only the fake node's folder and the basic tools' folders (no real node).
ferramentas="$pasta/ferramentas"
mkdir -p "$ferramentas"
for t in bash env grep dirname cat; do ln -s "$(command -v "$t")" "$ferramentas/$t"; done

caso() { # versão-relatada esperado(0|1)
    local falsa="$pasta/falso-$1"
    mkdir -p "$falsa"
    printf '#!/bin/sh\necho "v%s"\n' "$1" >"$falsa/node"
    chmod +x "$falsa/node"
    local saida codigo
    saida="$(PATH="$falsa:$ferramentas" "$script" 2>&1)"
    codigo=$?
    if [ "$2" = 0 ] && [ "$codigo" -ne 0 ]; then
        echo "FALHOU: Node $1 devia passar; saiu $codigo: $saida"
        falhas=$((falhas + 1))
    elif [ "$2" = 1 ] && { [ "$codigo" -eq 0 ] || ! grep -q "($1, .*mais antigo do que o front end precisa ($precisa ou mais recente)" <<<"$saida"; }; then
        echo "FALHOU: Node $1 devia parar com a linha clara; saiu $codigo: $saida"
        falhas=$((falhas + 1))
    else
        passados=$((passados + 1))
    fi
}

caso 12.22.9 1
caso 16.20.2 1
caso 18.13.0 1
caso 18.18.2 1
caso 8.17.0 1
caso "$precisa" 0
caso 18.20.4 0
caso 20.19.5 0
caso 22.0.0 0
caso 100.1.0 0

# No node on PATH at all.
saida="$(PATH="$ferramentas" "$script" 2>&1)"
if [ $? -eq 0 ] || ! grep -q "Não foi encontrado o Node.js" <<<"$saida"; then
    echo "FALHOU: sem node devia parar; saída: $saida"
    falhas=$((falhas + 1))
else
    passados=$((passados + 1))
fi

echo "$passados passed, $falhas failed"
[ "$falhas" -eq 0 ]
