#!/usr/bin/env bash
# The include rule: layers run one way, core <- auditoria, agt, rede <- services <- metodos <- shell (and the
# program's main.cpp on top). A source may include its own layer and those below it, never one above. Fails,
# naming each include against the order. Usage: verificar_camadas.sh [SRC_FOLDER]
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"

nivel() {
    case "$1" in
        core/*) echo 0 ;;
        auditoria/* | agt/* | rede/*) echo 1 ;;
        services/*) echo 2 ;;
        metodos/*) echo 3 ;;
        shell/*) echo 4 ;;
        main.cpp) echo 5 ;;
        *) echo "" ;;
    esac
}

falhas=0
while IFS= read -r -d '' ficheiro; do
    rel="${ficheiro#"$src"/}"
    proprio=$(nivel "$rel")
    if [ -z "$proprio" ]; then
        echo "$rel: pasta fora das camadas conhecidas"
        falhas=1
        continue
    fi
    while IFS= read -r linha; do
        n="${linha%%:*}"
        incluido=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$linha")
        alvo=$(nivel "$incluido")
        [ -z "$alvo" ] && continue
        if [ "$alvo" -gt "$proprio" ]; then
            echo "$rel:$n: inclui $incluido, de uma camada acima"
            falhas=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$ficheiro" || true)
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print0)
exit "$falhas"
