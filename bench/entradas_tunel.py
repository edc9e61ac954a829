#!/usr/bin/env python3
"""The entrances under idle connections and large bodies, and the request log under refused requests.

Starts the release program window-less in fresh data folders as a station server with the integration API on
(on 127.0.0.1, each with its tunnel entrance), and prints:

A: calls answered (LAN stations and an API client) while 60 idle connections hold the tunnel entrance.
B: calls answered while 60 idle connections from one trusted address hold each server.
C: peak memory (VmHWM) of the server under 48 unkeyed 32 MiB bodies on the tunnel entrance.
D: rows (and bytes) the API's request log gains from 60,000 keyless requests.

    bench/entradas_tunel.py PROGRAM [SECONDS per phase]
"""
import base64, hashlib, json, os, shutil, socket, sqlite3, subprocess, sys, tempfile, threading, time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PROGRAMA = sys.argv[1]
SEGUNDOS = int(sys.argv[2]) if len(sys.argv) > 2 else 30
import random
P = random.randrange(20000, 40000, 20)  # station port; its tunnel entrance is P + 2
A = P + 10  # API port; its tunnel entrance is A + 2
CHAVE = "chave-da-loja-medida-1"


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
        {"method": "rede.guardar", "params": {"modo": "servidor", "porta": P, "chave": CHAVE, "web": True}},
        {"method": "api.guardar", "params": {"ativo": True, "porta": A, "rede": False}},
        {"method": "api.chaveCriar", "params": {"nome": "Medida", "utilizador_id": 1,
                                                "permissoes": ["vendas.fatura"], "limite_minuto": 0}},
    ])
    for x in r:
        if "erro" in x:
            raise SystemExit("preparação: " + json.dumps(x))
    return r[-1]["ok"]["chave"]


def ligar(porta, origem=None, tempo=5.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(tempo)
    if origem:
        s.bind((origem, 0))
    s.connect(("127.0.0.1", porta))
    return s


def trocar(porta, dados, origem=None, tempo=5.0):
    """Sends one request and reads the reply to its end: (status, body) or (0, b'') on no answer."""
    try:
        s = ligar(porta, origem, tempo)
    except OSError:
        return 0, b""
    try:
        s.sendall(dados)
        r = b""
        while True:
            b = s.recv(65536)
            if not b:
                break
            r += b
    except OSError:
        pass
    finally:
        s.close()
    fim = r.find(b"\r\n\r\n")
    if fim < 0 or len(r) < 12:
        return 0, b""
    return int(r[9:12]), r[fim + 4:]


class Posto:
    def __init__(self):
        info = json.loads(trocar(P, b"GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n")[1])
        sal = info["sal"]
        self.k = hashlib.pbkdf2_hmac("sha256", CHAVE.encode(), ("vormali-rede:" + sal).encode(), 100000, 32)

    def selar(self, texto, rotulo=b"vormali-rede/pedido/v2"):
        n = os.urandom(12)
        c = AESGCM(self.k).encrypt(n, texto.encode(), rotulo)
        return json.dumps({"v": 2, "n": base64.b64encode(n).decode(), "c": base64.b64encode(c).decode()},
                          separators=(",", ":"))

    def chamar(self, origem, token="medida", porta=None, extra=b""):
        p = {"token": token, "posto": 1, "metodo": "auth.sessao", "params": None, "t": int(time.time() * 1000),
             "id": base64.urlsafe_b64encode(os.urandom(16)).decode().rstrip("=")}
        corpo = self.selar(json.dumps(p, separators=(",", ":"))).encode()
        pedido = (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                  str(len(corpo)).encode() + b"\r\n" + extra + b"Connection: close\r\n\r\n" + corpo)
        estado, resposta = trocar(porta or P, pedido, origem)
        if estado != 200:
            return False
        try:
            env = json.loads(resposta)
            claro = AESGCM(self.k).decrypt(base64.b64decode(env["n"]), base64.b64decode(env["c"]),
                                           b"vormali-rede/resposta/v2")
            return json.loads(claro)["ok"] is True
        except Exception:
            return False


def get_api(chave, origem):
    return trocar(A, b"GET /api/v1/tabelas HTTP/1.1\r\nHost: x\r\nX-API-Key: " + chave.encode() + b"\r\n\r\n",
                  origem)[0] == 200


class Inundacao:
    """n idle connections (nothing sent), each opened again as soon as the server closes it."""

    def __init__(self, porta, n, origem=None):
        self.porta, self.n, self.origem = porta, n, origem
        self.fim = threading.Event()
        self.fio = threading.Thread(target=self.correr, daemon=True)
        self.fio.start()

    def correr(self):
        fds = [None] * self.n
        while not self.fim.is_set():
            for i in range(self.n):
                f = fds[i]
                if f is not None:
                    try:
                        f.setblocking(False)
                        b = f.recv(512)
                        f.close()  # an answer or a close
                        fds[i] = None
                    except BlockingIOError:
                        pass
                    except OSError:
                        f.close()
                        fds[i] = None
                if fds[i] is None:
                    try:
                        fds[i] = ligar(self.porta, self.origem, 2)  # sends nothing
                    except OSError:
                        pass
            time.sleep(0.05)
        for f in fds:
            if f is not None:
                f.close()

    def parar(self):
        self.fim.set()
        self.fio.join()


def clientes(posto, chave, segundos):
    """Two LAN stations and one API client, each calling in a loop: (answered, total) per kind."""
    contas = {"posto": [0, 0], "api": [0, 0]}
    trava = threading.Lock()
    fim = time.time() + segundos

    def estacao(origem):
        while time.time() < fim:
            ok = posto.chamar(origem, token="medida-" + origem)
            if not ok:
                time.sleep(0.5)  # a client tries again a moment later
            with trava:
                contas["posto"][0] += ok
                contas["posto"][1] += 1

    def api(origem):
        while time.time() < fim:
            ok = get_api(chave, origem)
            if not ok:
                time.sleep(0.5)
            with trava:
                contas["api"][0] += ok
                contas["api"][1] += 1

    fios = [threading.Thread(target=estacao, args=(o,)) for o in ("127.0.0.51", "127.0.0.52")]
    fios.append(threading.Thread(target=api, args=("127.0.0.53",)))
    for f in fios:
        f.start()
    for f in fios:
        f.join()
    return contas


def vmhwm(pid):
    with open(f"/proc/{pid}/status") as f:
        for l in f:
            if l.startswith("VmHWM:"):
                return int(l.split()[1]) // 1024
    return 0


def arrancar(dados):
    p = subprocess.Popen([PROGRAMA, "--sem-janela", "--dados", dados], stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    for _ in range(200):
        if trocar(P, b"GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n", tempo=1)[0] == 200 and \
                trocar(A, b"GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n\r\n", tempo=1)[0] == 200:
            return p
        time.sleep(0.1)
    p.kill()
    raise SystemExit("o programa não abriu as portas: " + p.stderr.read().decode())


def parar(p):
    p.terminate()
    p.wait(timeout=60)


def main():
    base = tempfile.mkdtemp(prefix="medir-")
    dados = os.path.join(base, "dados")
    chave = preparar(dados)
    print("programa:", PROGRAMA)

    # C: peak memory under 48 unkeyed 32 MiB bodies on the tunnel entrance (a fresh process).
    p = arrancar(dados)
    antes = vmhwm(p.pid)
    bloco = b"a" * (1 << 20)

    def corpo_grande(i):
        try:
            s = ligar(P + 2, tempo=30)
            s.sendall(b"POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: 203.0.113." + str(i).encode() +
                      b"\r\nContent-Type: application/json\r\nContent-Length: 33554432\r\n\r\n")
            for _ in range(32):
                s.sendall(bloco)
            while s.recv(65536):
                pass
            s.close()
        except OSError:
            pass

    fios = [threading.Thread(target=corpo_grande, args=(i,)) for i in range(1, 49)]
    for f in fios:
        f.start()
    for f in fios:
        f.join()
    depois = vmhwm(p.pid)
    print(f"C: pico de memória (VmHWM) {antes} MB antes, {depois} MB com 48 corpos de 32 MiB pelo túnel "
          f"(+{depois - antes} MB)")
    parar(p)

    p = arrancar(dados)
    posto = Posto()
    # The clients' addresses have worked before: they have shown a key to each server.
    for o in ("127.0.0.51", "127.0.0.52"):
        assert posto.chamar(o, token="medida-" + o)
    assert get_api(chave, "127.0.0.53")

    # A: 60 idle connections on the tunnel entrance.
    inund = Inundacao(P + 2, 60)
    time.sleep(2)
    c = clientes(posto, chave, SEGUNDOS)
    inund.parar()
    print(f"A: 60 ligações paradas na entrada do túnel: postos {c['posto'][0]} de {c['posto'][1]} atendidas, "
          f"API {c['api'][0]} de {c['api'][1]}")
    time.sleep(3)

    # B: 60 idle connections from a trusted address on each server.
    assert posto.chamar("127.0.0.60", token="confiavel")
    assert get_api(chave, "127.0.0.60")
    i1 = Inundacao(P, 60, "127.0.0.60")
    i2 = Inundacao(A, 60, "127.0.0.60")
    time.sleep(2)
    c = clientes(posto, chave, SEGUNDOS)
    i1.parar()
    i2.parar()
    print(f"B: 60 ligações paradas de um endereço com chave em cada servidor: postos {c['posto'][0]} de "
          f"{c['posto'][1]} atendidas, API {c['api'][0]} de {c['api'][1]}")
    time.sleep(3)

    # D: 60,000 keyless requests on the API.
    bd = os.path.join(dados, "sardup.db")

    def linhas():
        con = sqlite3.connect(bd, timeout=30)
        n = con.execute("SELECT COUNT(*) FROM api_pedidos").fetchone()[0]
        con.close()
        return n

    def tamanho():
        return sum(os.path.getsize(bd + s) for s in ("", "-wal") if os.path.exists(bd + s))

    time.sleep(1)
    l0, t0 = linhas(), tamanho()
    estados = {}
    trava = threading.Lock()
    restantes = [60000]
    inicio = time.time()

    def keyless():
        while True:
            with trava:
                if restantes[0] <= 0:
                    return
                restantes[0] -= 1
            for tentativa in range(20):
                e, _ = trocar(A, b"GET /api/v1/artigos HTTP/1.1\r\nHost: x\r\n\r\n", "127.0.0.70")
                if e:
                    break
                time.sleep(0.05)
            with trava:
                estados[e] = estados.get(e, 0) + 1

    fios = [threading.Thread(target=keyless) for _ in range(6)]
    for f in fios:
        f.start()
    for f in fios:
        f.join()
    demora = time.time() - inicio
    time.sleep(2)
    l1, t1 = linhas(), tamanho()
    print(f"D: 60000 pedidos sem chave em {demora:.0f} s, respostas {dict(sorted(estados.items()))}: "
          f"+{l1 - l0} linhas no registo, +{(t1 - t0) / 1e6:.1f} MB na base de dados")
    parar(p)
    shutil.rmtree(base)


main()
