#!/usr/bin/env python3
"""The API's request log under keyless requests from rotating IPv6 addresses.

Starts the release program window-less in a fresh data folder with the integration API on 127.0.0.1 (and its
tunnel entrance two ports above), then sends keyless requests through the tunnel entrance, each naming its
caller in "CF-Connecting-IP" as the tunnel does, and prints the rows the request log adds and the bytes the
database gains: sardup.db with its write-ahead log while the program runs, and sardup.db alone after its clean
end. Each phase runs in a program of its own, from the start of a minute:

A: 12,000 requests, each from a new address of one /64 (what one tunnel caller or LAN host holds);
B: 12,000 requests, each from a new /64 of one /32 (many callers).

    bench/registo_api_ipv6.py PROGRAM [REQUESTS per phase]

Everything talks only to 127.0.0.1 and stops by itself. Only Python's standard library.
"""
import json, os, random, shutil, socket, sqlite3, subprocess, sys, tempfile, threading, time

PROGRAMA = sys.argv[1]
PEDIDOS = int(sys.argv[2]) if len(sys.argv) > 2 else 12000
CLIENTES = 6
A = random.randrange(20000, 40000, 20)  # API port; its tunnel entrance is A + 2


def consola(dados, linhas):
    entrada = "".join(json.dumps(l) + "\n" for l in linhas)
    r = subprocess.run([PROGRAMA, "--consola", "--dados", dados], input=entrada.encode(), capture_output=True,
                       timeout=120)
    return [json.loads(l) for l in r.stdout.decode().splitlines() if l.strip()]


def preparar(dados):
    r = consola(dados, [
        {"method": "setup.inicializar", "params": {"empresa": {"nome": "Medida", "nif": "5417000000"},
                                                   "admin": {"nome": "Ana", "login": "ana",
                                                             "senha": "Kianda.2026"}}},
        {"method": "auth.login", "params": {"login": "ana", "senha": "Kianda.2026"}},
        {"method": "api.guardar", "params": {"ativo": True, "porta": A, "rede": False}},
    ])
    for x in r:
        if "erro" in x:
            raise SystemExit("preparação: " + json.dumps(x))


def trocar(porta, dados, tempo=5.0):
    """Sends one request and reads the reply to its end: the status, or 0 on no answer."""
    try:
        s = socket.create_connection(("127.0.0.1", porta), timeout=tempo)
    except OSError:
        return 0
    r = b""
    try:
        s.sendall(dados)
        while True:
            b = s.recv(65536)
            if not b:
                break
            r += b
    except OSError:
        pass
    finally:
        s.close()
    if len(r) < 12 or b"\r\n\r\n" not in r:
        return 0
    return int(r[9:12])


def arrancar(dados):
    p = subprocess.Popen([PROGRAMA, "--sem-janela", "--dados", dados], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    for _ in range(200):
        if trocar(A, b"GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n\r\n", 1) == 200:
            return p
        time.sleep(0.1)
    p.kill()
    raise SystemExit("o programa não abriu a porta da API: " + p.stderr.read().decode())


def inundar(endereco):
    """PEDIDOS keyless requests through the tunnel entrance, the i-th from endereco(i): (seconds, statuses)."""
    estados = {}
    trava = threading.Lock()
    proximo = [0]

    def cliente():
        while True:
            with trava:
                i = proximo[0]
                if i >= PEDIDOS:
                    return
                proximo[0] += 1
            pedido = (b"GET /api/v1/artigos HTTP/1.1\r\nHost: x\r\nCF-Connecting-IP: " + endereco(i).encode() +
                      b"\r\n\r\n")
            for _ in range(20):
                e = trocar(A + 2, pedido)
                if e:
                    break
                time.sleep(0.05)
            with trava:
                estados[e] = estados.get(e, 0) + 1

    inicio = time.time()
    fios = [threading.Thread(target=cliente) for _ in range(CLIENTES)]
    for f in fios:
        f.start()
    for f in fios:
        f.join()
    return time.time() - inicio, estados


def main():
    base = tempfile.mkdtemp(prefix="medir-")
    dados = os.path.join(base, "dados")
    preparar(dados)
    bd = os.path.join(dados, "sardup.db")

    def linhas():
        con = sqlite3.connect(bd, timeout=30)
        n = con.execute("SELECT COUNT(*), COALESCE(SUM(vezes), 0) FROM api_pedidos").fetchone()
        con.close()
        return n

    def tamanho():
        return sum(os.path.getsize(bd + s) for s in ("", "-wal") if os.path.exists(bd + s))

    print("programa:", PROGRAMA)
    print("data:", time.strftime("%Y-%m-%d %H:%M:%S"))
    fases = [
        ("A", "cada pedido de um endereço novo de uma /64",
         lambda i: "2001:db8:5:6:%x:%x:%x:%x" % tuple(random.getrandbits(16) for _ in range(4))),
        ("B", "cada pedido de uma /64 nova",
         lambda i: "2001:db8:%x:%x::%x" % (i // 65536 + 1, i % 65536, random.getrandbits(16))),
    ]
    for nome, texto, endereco in fases:
        # Each phase in a program of its own, from the start of a minute: the log counts by the minute.
        ficheiro0 = os.path.getsize(bd)
        p = arrancar(dados)
        time.sleep(60.5 - time.time() % 60)
        (l0, v0), t0 = linhas(), tamanho()
        demora, estados = inundar(endereco)
        time.sleep(2)  # the log's writer has written what came
        (l1, v1), t1 = linhas(), tamanho()
        p.terminate()
        p.wait(timeout=60)  # the clean end writes the write-ahead log into the file
        ficheiro1 = os.path.getsize(bd)
        print(f"{nome}: {PEDIDOS} pedidos sem chave pelo túnel, {texto}, em {demora:.0f} s, respostas "
              f"{dict(sorted(estados.items()))}: +{l1 - l0} linhas no registo (contando {v1 - v0} pedidos); "
              f"+{(t1 - t0) / 1e6:.2f} MB na base de dados e no seu registo de escrita a correr, "
              f"+{(ficheiro1 - ficheiro0) / 1e6:.2f} MB em sardup.db depois do fim")
    shutil.rmtree(base)


main()
