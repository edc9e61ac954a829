#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer in build-fuzz/ and runs each for a while (default 600 s),
# at most three at once; each target's log goes to build-fuzz/fuzz_<target>.log and its last line, with the
# execution count, is printed. Usage: scripts/fuzz.sh [seconds] [target...] (targets: consola entrada http).
set -eu
cd "$(dirname "$0")/.."
segundos=${1:-600}
[ $# -gt 0 ] && shift
alvos=${*:-consola entrada http}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORMALI_FUZZ=ON \
    -DVORMALI_TESTES=OFF -DVORMALI_BENCH=OFF >/dev/null
for a in $alvos; do cmake --build build-fuzz -j3 --target "fuzz_$a"; done
pids=
for a in $alvos; do
    mkdir -p "build-fuzz/tests/fuzz/corpus_$a"
    "build-fuzz/tests/fuzz/fuzz_$a" -max_total_time="$segundos" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ \
        "build-fuzz/tests/fuzz/corpus_$a" "tests/fuzz/sementes/$a" >"build-fuzz/fuzz_$a.log" 2>&1 &
    pids="$pids $!"
done
falhou=0
for p in $pids; do wait "$p" || falhou=1; done
for a in $alvos; do
    printf '%s: %s\n' "$a" "$(grep -E 'stat::number_of_executed_units|Done [0-9]+ runs|ERROR' "build-fuzz/fuzz_$a.log" | tr '\n' ' ')"
done
exit $falhou
