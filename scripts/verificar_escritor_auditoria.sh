#!/usr/bin/env bash
# Only auditoria/ writes the audit log: every row goes through its one writer (auditoria/selo.hpp), which
# inserts and seals it in the change's own write transaction. Fails, naming each line, when a source outside
# src/auditoria/ holds "INSERT INTO auditoria". Usage: verificar_escritor_auditoria.sh [SRC_FOLDER]
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
achados=$(grep -rnIiE 'INSERT([[:space:]]+OR[[:space:]]+[a-z]+)?[[:space:]]+INTO[[:space:]]+"?auditoria\b' \
    --include='*.cpp' --include='*.cc' --include='*.cxx' --include='*.hpp' --include='*.h' --include='*.hh' \
    --include='*.ipp' --include='*.inl' "$src" | grep -v "^$src/auditoria/" || true)
if [ -n "$achados" ]; then
    echo "Linhas de auditoria escritas fora de auditoria/ (use registar_auditoria_simples ou escrever_auditoria):"
    echo "$achados"
    exit 1
fi
