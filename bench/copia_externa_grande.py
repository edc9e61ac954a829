#!/usr/bin/env python3
"""The backup of a database of a few hundred MB with its external copy, plain and encrypted: the peak memory.

For each program: a fresh installation whose database is grown to about --mb MB with settings nobody reads
(random text in `config`, so that the copy still passes the check of its schema), with an external folder and
the password of encrypted copies set. Then, each through the console under /usr/bin/time, "sistema.copiaAgora"
with the external copy plain, the same encrypted, and a sign-in alone (the program's own footprint). A run's
peak memory is its maximum resident set size.

    bench/copia_externa_grande.py [--mb N] PROGRAM [PROGRAM ...]
"""
import argparse, json, os, shutil, sqlite3, subprocess, tempfile

SENHA_COPIAS = "segredo-das-copias"
SETUP = {"method": "setup.inicializar",
         "params": {"empresa": {"nome": "Loja", "nif": "5417000000"},
                    "admin": {"nome": "Ana", "login": "ana", "senha": "Kianda.2026"}}}
LOGIN = {"method": "auth.login", "params": {"login": "ana", "senha": "Kianda.2026"}}


def consola(programa, dados, pedidos, medir=None):
    """The replies of the calls; with `medir` (a file), the run goes under /usr/bin/time -v writing there."""
    entrada = "".join(json.dumps(p) + "\n" for p in pedidos)
    antes = ["/usr/bin/time", "-v", "-o", medir] if medir else []
    r = subprocess.run(antes + [programa, "--consola", "--dados", dados], input=entrada.encode(),
                       capture_output=True, timeout=3600)
    return [json.loads(l) for l in r.stdout.decode().splitlines() if l.strip()]


def pico_mb(medidas):
    for l in open(medidas, encoding="utf-8", errors="replace"):
        nome, _, valor = l.strip().rpartition(": ")
        if nome == "Maximum resident set size (kbytes)":
            return int(valor) // 1024
    return None


def crescer(base, mb):
    """About `mb` MB more in the database: rows of 100,000 random hexadecimal characters."""
    with sqlite3.connect(base) as c:
        c.execute("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < ?) "
                  "INSERT INTO config (chave, valor) SELECT 'bench.volume.' || k, hex(randomblob(50000)) "
                  "FROM n", (mb * 10,))
    c.close()


def configurar(programa, dados, externa, cifrar):
    r = consola(programa, dados, [LOGIN, {"method": "sistema.copiasGuardar",
                                          "params": {"intervalo_horas": 4, "manter": 30,
                                                     "pasta_externa": externa, "cifrar_externa": cifrar,
                                                     "senha": SENHA_COPIAS}}])
    if len(r) < 2 or "ok" not in r[1]:
        raise SystemExit(f"{programa}: as cópias não se configuram: {r}")


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--mb", type=int, default=300)
    a.add_argument("programas", nargs="+")
    args = a.parse_args()
    for programa in args.programas:
        base = tempfile.mkdtemp(prefix="copia-externa-")
        try:
            dados, externa = os.path.join(base, "dados"), os.path.join(base, "externa")
            os.makedirs(externa)
            consola(programa, dados, [SETUP])
            crescer(os.path.join(dados, "sardup.db"), args.mb)
            # The backup at opening was made by the first start, today: the measured runs make only the one
            # they ask for.
            tamanho = os.path.getsize(os.path.join(dados, "sardup.db")) // (1 << 20)
            medidas = os.path.join(base, "tempos.txt")
            linha = [f"{programa}: base de {tamanho} MB"]
            for cifrar in (False, True):
                configurar(programa, dados, externa, cifrar)
                r = consola(programa, dados, [LOGIN, {"method": "sistema.copiaAgora"}], medir=medidas)
                externa_feita = r[1].get("ok", {}).get("externa") if len(r) > 1 else None
                if not externa_feita:
                    raise SystemExit(f"{programa}: a cópia externa não se fez: {r}")
                nome = "cifrada" if cifrar else "simples"
                linha.append(f"cópia com externa {nome} {pico_mb(medidas)} MB "
                             f"({os.path.getsize(externa_feita) // (1 << 20)} MB gravados)")
                for f in os.listdir(externa):
                    os.remove(os.path.join(externa, f))
            consola(programa, dados, [LOGIN], medir=medidas)
            linha.append(f"só a entrada {pico_mb(medidas)} MB")
            print("; ".join(linha) + " (pico de memória residente)", flush=True)
        finally:
            shutil.rmtree(base)


main()
