#!/usr/bin/env bash
# The integration API under load from outside: the running program (window-less, in a new data folder) serves a
# keyed article read (GET /api/v1/artigos/ID with "X-API-Key") to wrk with 8 connections on 8 threads, and in the
# same run wrk reads a file of the same size from nginx (the floor: a trivial static server on the same cores),
# in turns, each several times. Every request asks "Connection: close", as the API answers one request per
# connection, so both servers accept, answer and close the same number of connections.
#
# Usage: bench/api_carga.sh [PROGRAM] [SECONDS] [ROUNDS]
#   PROGRAM  the vormali program (default build-versao/vormali, the release build)
#   SECONDS  length of one wrk run (default 15); ROUNDS  turns of API then floor (default 3)
# Cores: VORMALI_CARGA_NUCLEOS_SERVIDOR (say "4,5") pins the program and nginx, whose workers are then as
# many as those cores; VORMALI_CARGA_NUCLEOS_CLIENTE (say "6,7") pins wrk. Unset: no pinning.
# Needs wrk and nginx (Debian's "wrk" and "nginx-light"); installs them when missing and run as root.
# Prints one line per run (requests per second, p50 and p99 latency, errors) and the medians.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
programa="${1:-$raiz/build-versao/vormali}"
segundos="${2:-15}"
voltas="${3:-3}"

for ferramenta in wrk nginx; do
    if ! command -v "$ferramenta" > /dev/null && ! [ -x "/usr/sbin/$ferramenta" ]; then
        if [ "$(id -u)" = 0 ]; then
            # nginx-light's package would start the system service: the start is refused for the install.
            printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq wrk nginx-light > /dev/null
            rm -f /usr/sbin/policy-rc.d
        else
            echo "Falta $ferramenta: instale os pacotes wrk e nginx-light." >&2
            exit 1
        fi
    fi
done
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"

nucleos_servidor="${VORMALI_CARGA_NUCLEOS_SERVIDOR:-}"
nucleos_cliente="${VORMALI_CARGA_NUCLEOS_CLIENTE:-}"
fixar_servidor=()
fixar_cliente=()
[ -z "$nucleos_servidor" ] || fixar_servidor=(taskset -c "$nucleos_servidor")
[ -z "$nucleos_cliente" ] || fixar_cliente=(taskset -c "$nucleos_cliente")
# nginx's "auto" counts the machine's cores, not the ones it may run on.
trabalhadores_nginx=auto
[ -z "$nucleos_servidor" ] ||
    trabalhadores_nginx="$("${fixar_servidor[@]}" python3 -c 'import os; print(len(os.sched_getaffinity(0)))')"

pasta="$(mktemp -d)"
trap 'kill "${pid_programa:-}" "${pid_nginx:-}" 2> /dev/null || true; sleep 1; rm -rf "$pasta"' EXIT

porta_livre() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
porta_api="$(porta_livre)"
porta_nginx="$(porta_livre)"

# The installation: first run, an article, a key without minute limit, the API on this computer only.
respostas="$("$programa" --consola --dados "$pasta/dados" 2> /dev/null << EOF
{"method": "setup.inicializar", "params": {"empresa": {"nome": "Carga", "nif": "5417000000"}, "admin": {"nome": "Admin", "login": "admin", "senha": "Carga.2026x"}}}
{"method": "auth.login", "params": {"login": "admin", "senha": "Carga.2026x"}}
{"method": "artigos.guardar", "params": {"referencia": "CARGA", "descricao": "Artigo de carga", "taxa_iva_id": 1, "preco1": 0, "pvp1": 11400}}
{"method": "api.chaveCriar", "params": {"nome": "Carga", "utilizador_id": 1, "permissoes": ["api.artigos"], "limite_minuto": 0}}
{"method": "api.guardar", "params": {"ativo": true, "porta": $porta_api, "rede": false}}
EOF
)"
# The key and the article's id from the replies (the third is the article's, the fourth the key's).
read -r chave artigo < <(printf '%s\n' "$respostas" | python3 -c '
import json, sys
r = [json.loads(linha) for linha in sys.stdin if linha.strip()]
for x in r:
    if "erro" in x:
        sys.exit("Falhou a preparação: " + x["erro"])
print(r[3]["ok"]["chave"], r[2]["ok"]["id"])')

"${fixar_servidor[@]}" "$programa" --sem-janela --dados "$pasta/dados" 2> "$pasta/programa.log" &
pid_programa=$!
for _ in $(seq 100); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $porta_api), 1)" 2> /dev/null && break
    sleep 0.1
done

# The floor: nginx serving the same reply bytes as a file, one worker per core.
mkdir -p "$pasta/www" "$pasta/nginx"
chmod 755 "$pasta" "$pasta/www" # nginx's workers read the file as another user
python3 - "$porta_api" "$chave" "$pasta/www/artigo.json" "$artigo" << 'EOF'
import socket, sys
porta, chave, destino, artigo = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
s = socket.create_connection(("127.0.0.1", porta))
s.sendall(f"GET /api/v1/artigos/{artigo} HTTP/1.1\r\nHost: x\r\nX-API-Key: {chave}\r\n\r\n".encode())
r = b""
while True:
    b = s.recv(65536)
    if not b:
        break
    r += b
cabeca, corpo = r.split(b"\r\n\r\n", 1)
if not cabeca.startswith(b"HTTP/1.1 200"):
    sys.exit("A leitura do artigo falhou: " + cabeca.decode(errors="replace"))
open(destino, "wb").write(corpo)
EOF
cat > "$pasta/nginx/nginx.conf" << EOF
worker_processes $trabalhadores_nginx;
daemon off;
pid $pasta/nginx/nginx.pid;
error_log $pasta/nginx/erro.log;
events { worker_connections 1024; }
http {
    access_log off;
    server {
        listen 127.0.0.1:$porta_nginx;
        root $pasta/www;
        location / { default_type application/json; }
    }
}
EOF
"${fixar_servidor[@]}" "$nginx_bin" -c "$pasta/nginx/nginx.conf" -p "$pasta/nginx" &
pid_nginx=$!
sleep 0.5

# Clock ticks of processor time the program has used (user and system).
cpu_programa() {
    awk '{print $14 + $15}' "/proc/$pid_programa/stat"
}

# One wrk run: "rotulo pedidos/s p50 p99 erros". The headers after the address go to every request (wrk
# takes a header only as "Name: value", with the blank).
correr() {
    local rotulo="$1" url="$2"
    shift 2
    local cabecalhos=(-H "Connection: close")
    for c in "$@"; do cabecalhos+=(-H "$c"); done
    local saida cpu_antes cpu_depois
    cpu_antes="$(cpu_programa)"
    saida="$("${fixar_cliente[@]}" wrk -t8 -c8 -d"${segundos}s" --latency "${cabecalhos[@]}" "$url")"
    cpu_depois="$(cpu_programa)"
    [ -z "${VORMALI_CARGA_DETALHE:-}" ] || printf "%s\n" "$saida" >&2
    local rps p50 p99 erros
    rps="$(printf '%s\n' "$saida" | awk '/Requests\/sec/ {print $2}')"
    p50="$(printf '%s\n' "$saida" | awk '$1 == "50%" {print $2}')"
    p99="$(printf '%s\n' "$saida" | awk '$1 == "99%" {print $2}')"
    erros="$(printf '%s\n' "$saida" | awk '/Non-2xx|Socket errors/ {printf "%s ", $0}')"
    # The program's processor time per request (user and system), in microseconds; not for nginx.
    local cpu="-"
    if [ "$rotulo" = api ]; then
        cpu="$(printf '%s\n' "$saida" | awk -v t="$((cpu_depois - cpu_antes))" -v hz="$(getconf CLK_TCK)" \
            '/requests in/ {printf "%.0f", t / hz * 1e6 / $1}')"
    fi
    printf '%-6s %10s pedidos/s  p50 %-9s p99 %-9s cpu/pedido %4s us  %s\n' "$rotulo" "$rps" "$p50" "$p99" \
        "$cpu" "${erros:-sem erros}"
    # p99 in milliseconds, whatever unit wrk chose.
    local p99_ms
    p99_ms="$(printf '%s\n' "$p99" | awk '{v = $1 + 0; if ($1 ~ /us$/) v /= 1000; else if ($1 ~ /[^m]s$/) v *= 1000;
        print v}')"
    printf '%s %s %s %s\n' "$rotulo" "$rps" "$p99_ms" "$cpu" >> "$pasta/medidas"
}

echo "carga: $(nproc) núcleos, servidor em ${nucleos_servidor:-todos}, wrk em ${nucleos_cliente:-todos}," \
    "carga do sistema $(cut -d' ' -f1-3 /proc/loadavg), ${segundos} s por volta"
for _ in $(seq "$voltas"); do
    chmod 644 "$pasta/www/artigo.json"
    correr api "http://127.0.0.1:$porta_api/api/v1/artigos/$artigo" "X-API-Key: $chave"
    correr nginx "http://127.0.0.1:$porta_nginx/artigo.json"
done
mediana_de() {
    awk -v r="$1" -v c="$2" '$1 == r {print $c}' "$pasta/medidas" | sort -g |
        awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
echo "mediana api: $(mediana_de api 2) pedidos/s, p99 $(mediana_de api 3) ms, cpu $(mediana_de api 4) us/pedido"
echo "mediana nginx: $(mediana_de nginx 2) pedidos/s, p99 $(mediana_de nginx 3) ms"
echo "carga do sistema no fim: $(cut -d' ' -f1-3 /proc/loadavg)"
