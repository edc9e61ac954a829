#!/usr/bin/env python3
"""A signed 5-line invoice-receipt (FR) issued by a client station through the server station, two programs
on loopback as a shop runs them: what each sale costs the server, side by side for each program named.

    python3 bench/venda_encaminhada.py [--vendas 2000] [--voltas 3] [--cpu-servidor 2] [--cpu-cliente 3]
                                       [--callgrind] PROGRAMA [PROGRAMA...]

For each program: a server station (`--sem-janela`, its data folder set up with a company, a user and five
articles) and a client station (`--consola` on a folder whose "rede.json" names the server) that signs in and
issues the sales one after another, each waiting for its reply. The programs are pinned to the cores given
(taskset) and the runs alternate between the programs, so that a change in the machine's load touches each
alike. Per sale, over the whole run:

- cpu_ms: the server process's user and system CPU (from /proc/PID/stat); with --callgrind, instead, the
  server runs under valgrind's callgrind and ir_mil is the thousands of instructions it ran per sale (every
  thread's, counted from just before the first measured sale to just after the last), a figure the machine's
  load does not change;
- wal_quadros: the frames the server appended to its write-ahead log (read from the log's file after each
  sale: the frames with the log's current salt; a log started again counts from its start);
- escrito_kb: the bytes the server sent towards the storage ("write_bytes" of /proc/PID/io: the log, and
  the checkpoints that copy it into the database);
- p50_ms, p99_ms: the time from the client's line to its reply, as the till sees it;
- registo_b: the bytes the table of the forwarded calls' records ("pedidos_rede") and its indexes hold in
  the server's database at the end, per sale (from "dbstat"; 0 for a program without the table), and
  resposta_b, the stored record of one sale alone (its row's columns).

Everything talks only to 127.0.0.1 and stops by itself.
"""
import argparse
import json
import os
import random
import shutil
import socket
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import time

CHAVE = "chave-da-loja-medida-124"
SENHA = "Kianda.2026"


def porta_livre():
    while True:
        p = random.randrange(20000, 40000)
        livres = True
        for q in (p, p + 2):
            s = socket.socket()
            try:
                s.bind(("127.0.0.1", q))
            except OSError:
                livres = False
            finally:
                s.close()
        if livres:
            return p


def consola(programa, dados, linhas):
    entrada = "".join(json.dumps(l) + "\n" for l in linhas).encode()
    r = subprocess.run([programa, "--consola", "--dados", dados], input=entrada, capture_output=True, timeout=300)
    respostas = [json.loads(l) for l in r.stdout.decode().splitlines() if l.strip()]
    for pedido, resposta in zip(linhas, respostas):
        if "erro" in resposta:
            raise SystemExit(f"{programa}: {pedido['method']}: {resposta['erro']}")
    return respostas


def preparar_servidor(programa, dados, porta):
    artigos = [{"method": "artigos.guardar",
                "params": {"descricao": f"Artigo {i}", "referencia": f"R{i}", "taxa_iva_id": 1,
                           "preco1": 700 * i, "permite_negativo": True}} for i in range(1, 6)]
    r = consola(programa, dados, [
        {"method": "setup.inicializar", "params": {"empresa": {"nome": "Papelaria Kianda", "nif": "5417000000"},
                                                   "admin": {"nome": "Ana Admin", "login": "ana", "senha": SENHA}}},
        {"method": "auth.login", "params": {"login": "ana", "senha": SENHA}},
        *artigos,
        {"method": "rede.guardar", "params": {"modo": "servidor", "porta": porta, "chave": CHAVE}},
    ])
    return [x["ok"]["id"] for x in r[2:7]]


def escrever_rede_cliente(dados, porta):
    os.makedirs(dados, exist_ok=True)
    with open(os.path.join(dados, "rede.json"), "w") as f:
        json.dump({"modo": "cliente", "servidor": "127.0.0.1", "porta": porta, "chave": CHAVE}, f)


def cpu_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        campos = f.read().rsplit(")", 1)[1].split()
    return (int(campos[11]) + int(campos[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def escritos(pid):
    with open(f"/proc/{pid}/io") as f:
        return dict((k, int(v)) for k, v in (l.split(":") for l in f))["write_bytes"]


def quadros_wal(ficheiro, desde=0, paginas=None):
    """(salt, frames with that salt) of the write-ahead log, or (None, 0); the page numbers of the frames
    from `desde` on are appended to `paginas`."""
    try:
        with open(ficheiro, "rb") as f:
            cabeca = f.read(32)
            if len(cabeca) < 32:
                return None, 0
            pagina = struct.unpack(">I", cabeca[8:12])[0]
            sal = cabeca[16:24]
            n = 0
            while True:
                q = f.read(24)
                if len(q) < 24 or q[8:16] != sal:
                    break
                if paginas is not None and n >= desde:
                    paginas.append(struct.unpack(">I", q[0:4])[0])
                f.seek(pagina, 1)
                n += 1
            return sal, n
    except FileNotFoundError:
        return None, 0


def sal2_igual(ficheiro, sal):
    try:
        with open(ficheiro, "rb") as f:
            return f.read(24)[16:24] == sal
    except FileNotFoundError:
        return False


def esperar_porta(porta, segundos=60):
    fim = time.time() + segundos
    while time.time() < fim:
        try:
            socket.create_connection(("127.0.0.1", porta), timeout=1).close()
            return
        except OSError:
            time.sleep(0.1)
    raise SystemExit("o servidor não abriu a porta")


def instrucoes(pid, accao):
    """Zeroes (accao "-z") or dumps ("-d") the counters of a program under callgrind; the dump's total."""
    subprocess.run(["callgrind_control", accao, str(pid)], check=True, capture_output=True)
    if accao != "-d":
        return 0
    pasta = os.getcwd()  # where callgrind writes its files
    ficheiros = sorted((f for f in os.listdir(pasta) if f.startswith(f"callgrind.out.{pid}.")),
                       key=lambda f: os.path.getmtime(os.path.join(pasta, f)))
    total = 0
    with open(os.path.join(pasta, ficheiros[-1])) as f:
        for linha in f:
            if linha.startswith("totals:") or linha.startswith("summary:"):
                total = int(linha.split()[1])
    for nome in ficheiros:
        os.remove(os.path.join(pasta, nome))
    return total


def volta(programa, raiz, vendas, cpu_servidor, cpu_cliente, callgrind=False):
    porta = porta_livre()
    servidor = os.path.join(raiz, "servidor")
    cliente = os.path.join(raiz, "cliente")
    shutil.rmtree(raiz, ignore_errors=True)
    ids = preparar_servidor(programa, servidor, porta)
    escrever_rede_cliente(cliente, porta)
    antes = ["valgrind", "--tool=callgrind", "--collect-atstart=yes"] if callgrind else []
    srv = subprocess.Popen(["taskset", "-c", cpu_servidor, *antes, programa, "--sem-janela", "--dados", servidor],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cli = None
    try:
        esperar_porta(porta, 600 if callgrind else 60)
        cli = subprocess.Popen(["taskset", "-c", cpu_cliente, programa, "--consola", "--dados", cliente],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

        def chamar(metodo, params):
            cli.stdin.write((json.dumps({"method": metodo, "params": params}) + "\n").encode())
            cli.stdin.flush()
            r = json.loads(cli.stdout.readline())
            if "erro" in r:
                raise SystemExit(f"{programa}: {metodo}: {r['erro']}")
            return r["ok"]

        chamar("auth.login", {"login": "ana", "senha": SENHA})
        linhas = [{"artigo_id": a, "quantidade": i + 1} for i, a in enumerate(ids)]
        factura = {"tipo": "FR", "linhas": linhas, "pagamentos": [{"modo": "NU", "valor": 100000000}]}
        for _ in range(20):  # the key, the series, the caches
            chamar("documentos.emitir", factura)
        wal = os.path.join(servidor, "sardup.db-wal")
        if callgrind:
            instrucoes(srv.pid, "-z")
        cpu0, esc0 = cpu_ms(srv.pid), escritos(srv.pid)
        sal, n = quadros_wal(wal)
        quadros = 0
        tempos = []
        paginas = []  # of the frames of the sales' logs, for the pages' owners at the end
        for _ in range(vendas):
            t = time.perf_counter()
            chamar("documentos.emitir", factura)
            tempos.append((time.perf_counter() - t) * 1000)
            sal2, n2 = quadros_wal(wal, n if sal2_igual(wal, sal) else 0, paginas)
            quadros += n2 - n if sal2 == sal else n2
            sal, n = sal2, n2
        cpu1, esc1 = cpu_ms(srv.pid), escritos(srv.pid)
        ir = instrucoes(srv.pid, "-d") if callgrind else 0
    finally:
        if cli:
            cli.stdin.close()
            cli.wait(timeout=120)
        srv.terminate()
        srv.wait(timeout=120)
    base = sqlite3.connect(os.path.join(servidor, "sardup.db"))
    dono = dict((p, nome) for nome, p in base.execute("SELECT name, pageno FROM dbstat"))
    por_dono = {}
    for p in paginas:
        por_dono[dono.get(p, "(livre)")] = por_dono.get(dono.get(p, "(livre)"), 0) + 1
    tem = base.execute("SELECT count(*) FROM sqlite_master WHERE name = 'pedidos_rede'").fetchone()[0]
    registo = resposta = 0
    if tem:
        registo = base.execute(
            "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name = 'pedidos_rede' OR name IN "
            "(SELECT name FROM sqlite_master WHERE tbl_name = 'pedidos_rede')").fetchone()[0]
        colunas = [c[1] for c in base.execute("PRAGMA table_info(pedidos_rede)")]
        soma = " + ".join(f"coalesce(length(CAST({c} AS BLOB)), 0)" for c in colunas)
        resposta = base.execute(f"SELECT avg({soma}) FROM pedidos_rede WHERE metodo = 'documentos.emitir'"
                                ).fetchone()[0] or 0
        registos = base.execute("SELECT count(*) FROM pedidos_rede").fetchone()[0]
        registo = registo / max(registos, 1)
    base.close()
    tempos.sort()
    medidas = {"ir_mil": ir / vendas / 1000} if callgrind else {"cpu_ms": (cpu1 - cpu0) / vendas}
    return {
        **medidas,
        "wal_quadros": quadros / vendas,
        "escrito_kb": (esc1 - esc0) / vendas / 1024,
        "p50_ms": tempos[len(tempos) // 2],
        "p99_ms": tempos[len(tempos) * 99 // 100],
        "registo_b": registo,
        "resposta_b": resposta,
        "paginas": dict((k, v / vendas) for k, v in sorted(por_dono.items(), key=lambda x: -x[1])),
    }


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--vendas", type=int, default=2000)
    a.add_argument("--voltas", type=int, default=3)
    a.add_argument("--cpu-servidor", default="2")
    a.add_argument("--cpu-cliente", default="3")
    a.add_argument("--callgrind", action="store_true")
    a.add_argument("programas", nargs="+")
    args = a.parse_args()
    raiz = tempfile.mkdtemp(prefix="vormali-venda-encaminhada-")
    medidas = {p: [] for p in args.programas}
    try:
        for v in range(args.voltas):
            for i, p in enumerate(args.programas):
                m = volta(os.path.abspath(p), os.path.join(raiz, str(i)), args.vendas, args.cpu_servidor,
                          args.cpu_cliente, args.callgrind)
                medidas[p].append(m)
                print(f"volta {v + 1} {p}: " + ", ".join(f"{k} {x:.2f}" for k, x in m.items() if k != "paginas"),
                      flush=True)
                print("  quadros por página de: " + ", ".join(f"{k} {x:.2f}" for k, x in m["paginas"].items()),
                      flush=True)
    finally:
        shutil.rmtree(raiz, ignore_errors=True)
    print("carga do sistema no fim:", open("/proc/loadavg").read().split()[:3])
    chaves = [k for k in next(iter(medidas.values()))[0].keys() if k != "paginas"]
    for p, ms in medidas.items():
        print(p + ": " + ", ".join(f"{k} {statistics.median(m[k] for m in ms):.2f}" for k in chaves))
    if len(args.programas) > 1:
        ref = args.programas[0]
        for p in args.programas[1:]:
            razoes = []
            for k in ("ir_mil" if args.callgrind else "cpu_ms", "wal_quadros", "escrito_kb", "p99_ms"):
                r0 = statistics.median(m[k] for m in medidas[ref])
                r1 = statistics.median(m[k] for m in medidas[p])
                razoes.append(f"{k} ×{r1 / r0:.3f}" if r0 else f"{k} -")
            print(f"{p} sobre {ref}: " + ", ".join(razoes))


if __name__ == "__main__":
    sys.exit(main())
