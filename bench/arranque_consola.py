#!/usr/bin/env python3
"""The console's first answered call on an existing data folder: the time from starting the program to the
first reply line, and the process's peak memory (maximum resident set), over several runs of each program
named, beside `cat` answering the same line (the floor: a process that starts and echoes).

    python3 bench/arranque_consola.py [--vezes 20] PROGRAMA [PROGRAMA...]

Each program runs `--consola --dados PASTA`, on a folder its first run set up (a database with every
migration applied, a company and a user), and is asked `setup.estado`; its input then ends and it exits.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

PEDIDO = b'{"method": "setup.estado"}\n'


def preparar(programa, pasta):
    setup = {
        "method": "setup.inicializar",
        "params": {
            "empresa": {"nome": "Papelaria Kianda", "nif": "5417000000"},
            "admin": {"nome": "Ana Admin", "login": "ana", "senha": "Kianda.2026"},
        },
    }
    entrada = (json.dumps(setup) + "\n").encode()
    r = subprocess.run([programa, "--consola", "--dados", pasta], input=entrada, capture_output=True, timeout=120)
    if b'"ok"' not in r.stdout:
        raise SystemExit(f"{programa}: a preparação falhou: {r.stdout!r} {r.stderr!r}")


def uma_vez(argv):
    inicio = time.perf_counter()
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(PEDIDO)
    p.stdin.flush()
    linha = p.stdout.readline()
    decorrido = time.perf_counter() - inicio
    p.stdin.close()
    p.stdout.read()
    _, estado, uso = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(estado)
    if not linha:
        raise SystemExit(f"{argv[0]}: sem resposta")
    return decorrido * 1000.0, uso.ru_maxrss / 1024.0


def resumo(nome, valores, unidade):
    return (f"{nome}: mín {min(valores):.1f} {unidade}, mediana {statistics.median(valores):.1f} {unidade}, "
            f"máx {max(valores):.1f} {unidade}")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--vezes", type=int, default=20)
    a.add_argument("programas", nargs="+")
    args = a.parse_args()
    raiz = tempfile.mkdtemp(prefix="vormali-arranque-")
    try:
        alvos = [("cat", ["cat"])]
        for i, prog in enumerate(args.programas):
            pasta = os.path.join(raiz, str(i))
            preparar(prog, pasta)
            alvos.append((prog, [prog, "--consola", "--dados", pasta]))
        medidas = {nome: ([], []) for nome, _ in alvos}
        # Interleaved, so that a change in the machine's load touches every program alike.
        for _ in range(args.vezes):
            for nome, argv in alvos:
                ms, mb = uma_vez(argv)
                medidas[nome][0].append(ms)
                medidas[nome][1].append(mb)
        for nome, (tempos, memoria) in medidas.items():
            print(resumo(nome + " primeira resposta", tempos, "ms"))
            print(resumo(nome + " memória máxima", memoria, "MB"))
    finally:
        shutil.rmtree(raiz, ignore_errors=True)


if __name__ == "__main__":
    main()
