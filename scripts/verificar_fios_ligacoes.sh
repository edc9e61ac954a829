#!/usr/bin/env bash
# Threads and database connections of the program's own code. A thread is started only through core/fio.hpp
# (iniciar_fio), which gives it the rule of the call it is started in (it may not write the call's database),
# and a SQLite connection is opened only by the pool (core/db.cpp), whose connections answer to the call's write
# scope. Fails, naming each line, on a thread started another way (std::thread, std::jthread, pthread_create,
# std::async, boost::thread) or a connection opened outside the pool (sqlite3_open...), outside the files that
# own them: for threads the helper itself, the runtime (core/execucao), the database's checkpointer
# (core/db.cpp), the entrances' connection threads (rede/servidor_http.cpp), the start-up and the entrances
# (shell/, main.cpp); for connections the pool and the backups (services/sistema/copias.cpp), which open copies
# of the database, never the database itself. Usage: verificar_fios_ligacoes.sh [SRC_FOLDER]
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
src="${src%/}"

# achados PADRAO PERMITIDOS...: the lines of the tree's sources, outside the allowed paths (a folder ends in
# "/"), whose code (a "//" comment taken off) matches the Perl expression.
achados() {
    local padrao="$1"
    shift
    (grep -rnIP "$padrao" --include='*.cpp' --include='*.cc' --include='*.cxx' --include='*.hpp' --include='*.h' \
        --include='*.hh' --include='*.ipp' --include='*.inl' "$src" 2>/dev/null || true) |
        awk -v src="$src/" -v padrao="$padrao" -v permitidos="$*" '
        BEGIN { n = split(permitidos, p, " ") }
        {
            linha = $0
            caminho = substr(linha, 1, index(linha, ":") - 1)
            rel = substr(caminho, length(src) + 1)
            for (i = 1; i <= n; i++) {
                if (p[i] ~ /\/$/ ? index(rel, p[i]) == 1 : rel == p[i]) next
            }
            print substr(linha, length(src) + 1)
        }' |
        while IFS= read -r linha; do
            # The code of the line, without a trailing comment.
            codigo="${linha#*:*:}"
            codigo="$(sed -E 's#(^|[[:space:]])//.*$##' <<<"$codigo")"
            if grep -qP "$padrao" <<<"$codigo"; then printf '%s\n' "$linha"; fi
        done
}

fios=$(achados '\bstd::j?thread\b(?!::)|\bpthread_create\b|\bstd::async\b|\bboost::thread\b' \
    core/fio.hpp core/fio.cpp core/execucao.hpp core/execucao.cpp core/db.cpp rede/servidor_http.cpp shell/ \
    main.cpp)
ligacoes=$(achados '\bsqlite3_open' core/db.cpp services/sistema/copias.cpp)
falhou=0
if [ -n "$fios" ]; then
    echo "Fios começados sem iniciar_fio (core/fio.hpp), que lhes dá a regra da chamada em que começam:"
    echo "$fios"
    falhou=1
fi
if [ -n "$ligacoes" ]; then
    echo "Ligações à base de dados abertas fora do pool (core/db.hpp), a que a chamada não chega:"
    echo "$ligacoes"
    falhou=1
fi
exit "$falhou"
