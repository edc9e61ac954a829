#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Vormali needs (only what is missing).
set -euo pipefail

# clang (with its sanitizer runtimes, libclang-rt-dev) compiles the sanitizer build of the tests; gdb serves the
# tests only: a case that hangs prints the stacks of its threads and of the programs it started.
pacotes=(
    g++ clang libclang-rt-dev cmake ninja-build ccache lld pkg-config git
    libsqlite3-dev sqlite3 nlohmann-json3-dev libboost-dev libssl-dev ca-certificates
    libargon2-dev libsodium-dev zlib1g-dev libbrotli-dev libxml2-dev libxml2-utils libicu-dev libqrencode-dev
    freetds-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev xvfb xauth brotli chromium
    libgtest-dev libgmock-dev libbenchmark-dev clang-format gdb
)

em_falta=()
for p in "${pacotes[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || em_falta+=("$p")
done

# The front end is built with Node.js and npm; Debian's own nodejs (18 on Debian 12) and npm are installed only
# where none is present, and a Node.js older than the front end's tools need stops the setup with one line.
command -v node >/dev/null 2>&1 || em_falta+=(nodejs)
command -v npm >/dev/null 2>&1 || em_falta+=(npm)

if [ ${#em_falta[@]} -gt 0 ]; then
    echo "A instalar: ${em_falta[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${em_falta[@]}"
fi

"$(dirname "$0")/verificar_node.sh"
