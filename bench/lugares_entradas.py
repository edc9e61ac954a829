#!/usr/bin/env python3
"""The places of both entrances under floods of callers the server knows.

Starts the release program window-less in a fresh data folder as a station server with the integration API on
(on 127.0.0.1, each with its tunnel entrance), and prints, per phase, the calls answered of those attempted
(the failures by the status they got, 0 for none; the median and p99 time of the answered ones):

E: two addresses that have shown the key (127.0.0.60 and 127.0.0.61) each hold 60 idle connections on each
   server (opened again at once whenever the server closes one), while another station that has shown the key
   (127.0.0.51) calls the station server and a client with a valid key (127.0.0.53) reads through the API, one
   call after another.
F: through the tunnel's entrance of each server, 19 callers (each its own "cf-connecting-ip") call once every
   PAUSA seconds, first alone (the reference), then while one more caller keeps 40 connections open, each
   sending its head and then its body a byte every 2 s (a key's request on the API), opened again at once
   whenever the server answers or closes one.
G: through the station server's tunnel entrance, the same 19 callers while two more callers keep 6 connections
   open each (their whole share of the tunnel's 12), each sending its head and then its body a byte a second,
   opened again at once whenever the server answers or closes one; then while 12 callers keep one each (first
   the 19 alone, the reference).
H: through the station server's tunnel entrance, the same 19 callers while two more callers keep 6 connections
   open each, each announcing a body of 1,000,000 bytes and sending it at 1,200 bytes a second (above the
   minimum pace), opened again at once whenever the server answers or closes one; the longest time one of
   their requests was held is printed too.

    bench/lugares_entradas.py PROGRAM [SECONDS per phase] [PHASES, "EFGH" by default]

Everything talks only to 127.0.0.x and stops by itself (a call after 5 s, failed calls tried again after half a
second). Needs python3-cryptography (AES-GCM of the station protocol).
"""
import base64
import hashlib
import json
import os
import random
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PROGRAMA = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else sys.exit(__doc__)
SEGUNDOS = float(sys.argv[2]) if len(sys.argv) > 2 else 30
FASES = sys.argv[3] if len(sys.argv) > 3 else "EFGH"
P = random.randrange(20000, 40000, 20)  # station port; its tunnel entrance is P + 2
A = P + 10  # API port; its tunnel entrance is A + 2
CHAVE = "chave-da-loja-medida-1"
PAUSA = 0.1  # seconds between the calls of one tunnel caller
TEMPO = 5.0  # seconds one call may take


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


def ligar(porta, origem=None, tempo=TEMPO):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(tempo)
    if origem:
        s.bind((origem, 0))
    s.connect(("127.0.0.1", porta))
    return s


def trocar(porta, dados, origem=None, tempo=TEMPO):
    """Sends one request and reads the reply to its end: (status, body) or (0, b'') on no answer."""
    try:
        s = ligar(porta, origem, tempo)
    except OSError:
        return 0, b""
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
    fim = r.find(b"\r\n\r\n")
    if fim < 0 or len(r) < 12:
        return 0, b""
    return int(r[9:12]), r[fim + 4:]


class Posto:
    def __init__(self):
        sal = json.loads(trocar(P, b"GET /rede/info HTTP/1.1\r\nHost: x\r\n\r\n")[1])["sal"]
        self.k = hashlib.pbkdf2_hmac("sha256", CHAVE.encode(), ("vormali-rede:" + sal).encode(), 100000, 32)

    def selar(self, texto):
        n = os.urandom(12)
        c = AESGCM(self.k).encrypt(n, texto.encode(), b"vormali-rede/pedido/v2")
        return json.dumps({"v": 2, "n": base64.b64encode(n).decode(), "c": base64.b64encode(c).decode()},
                          separators=(",", ":"))

    def chamar(self, origem=None, token="medida", porta=None, extra=b""):
        p = {"token": token, "posto": 1, "metodo": "auth.sessao", "params": None, "t": int(time.time() * 1000),
             "id": base64.urlsafe_b64encode(os.urandom(16)).decode().rstrip("=")}
        corpo = self.selar(json.dumps(p, separators=(",", ":"))).encode()
        pedido = (b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                  str(len(corpo)).encode() + b"\r\n" + extra + b"Connection: close\r\n\r\n" + corpo)
        estado, resposta = trocar(porta or P, pedido, origem)
        if estado != 200:
            return Falha(estado)
        try:
            env = json.loads(resposta)
            claro = AESGCM(self.k).decrypt(base64.b64decode(env["n"]), base64.b64decode(env["c"]),
                                           b"vormali-rede/resposta/v2")
            return True if json.loads(claro)["ok"] is True else Falha(-1)
        except Exception:
            return Falha(-1)


class Falha:
    """A call not answered: the reply's status (0: none, -1: a reply that does not open)."""

    def __init__(self, estado):
        self.estado = estado

    def __bool__(self):
        return False


def get_api(chave, origem=None, porta=None, extra=b""):
    estado = trocar(porta or A, b"GET /api/v1/tabelas HTTP/1.1\r\nHost: x\r\nX-API-Key: " + chave.encode() +
                    b"\r\n" + extra + b"\r\n", origem)[0]
    return True if estado == 200 else Falha(estado)


class Paradas:
    """n idle connections from `origem` (nothing sent), each opened again as soon as the server closes it."""

    def __init__(self, porta, n, origem):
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
                        f.recv(512)
                        f.close()  # an answer or a close
                        fds[i] = None
                    except BlockingIOError:
                        pass
                    except OSError:
                        f.close()
                        fds[i] = None
                if fds[i] is None:
                    try:
                        fds[i] = ligar(self.porta, self.origem, 2)
                    except OSError:
                        pass
            time.sleep(0.05)
        for f in fds:
            if f is not None:
                f.close()

    def parar(self):
        self.fim.set()
        self.fio.join()


class CorposLentos:
    """n connections to `porta`, each sending `cabeca` and then its body `bloco` bytes every `intervalo` s;
    whatever the server answers or closes is opened again at once. `mais_longa`: the longest time one of them
    was open."""

    def __init__(self, porta, n, cabeca, intervalo=2, bloco=1):
        self.porta, self.n, self.cabeca, self.intervalo, self.bloco = porta, n, cabeca, intervalo, b"a" * bloco
        self.fim = threading.Event()
        self.aberturas = 0
        self.mais_longa = 0.0
        self.fio = threading.Thread(target=self.correr, daemon=True)
        self.fio.start()

    def abrir(self, sel):
        try:
            s = ligar(self.porta, None, 2)
            s.sendall(self.cabeca)
            s.setblocking(False)
            agora = time.monotonic()
            sel.register(s, selectors.EVENT_READ, (agora, agora))
            self.aberturas += 1
            return True
        except OSError:
            return False

    def correr(self):
        sel = selectors.DefaultSelector()
        faltam = self.n
        while not self.fim.is_set():
            while faltam and self.abrir(sel):
                faltam -= 1
            for chave, _ in sel.select(timeout=0.05):
                s = chave.fileobj
                try:
                    fechou = True
                    s.recv(65536)
                except BlockingIOError:
                    fechou = False
                except OSError:
                    pass
                if fechou:
                    self.mais_longa = max(self.mais_longa, time.monotonic() - chave.data[0])
                    sel.unregister(s)
                    s.close()
                    faltam += 1
            agora = time.monotonic()
            for chave in list(sel.get_map().values()):
                aberta, enviado = chave.data
                if agora - enviado >= self.intervalo:
                    try:
                        chave.fileobj.send(self.bloco)
                    except OSError:
                        pass
                    sel.modify(chave.fileobj, selectors.EVENT_READ, (aberta, agora))
        for chave in list(sel.get_map().values()):
            self.mais_longa = max(self.mais_longa, time.monotonic() - chave.data[0])
            chave.fileobj.close()

    def parar(self):
        self.fim.set()
        self.fio.join()


def em_ciclo(segundos, fios):
    """Runs each `chamar()` of `fios` {name: [(function, pause)]} in a loop of its own: {name: [answered, total,
    {status of the failures: count}, [seconds of each answered call]]}."""
    contas = {nome: [0, 0, {}, []] for nome in fios}
    trava = threading.Lock()
    fim = time.monotonic() + segundos

    def correr(nome, chamar, pausa):
        while time.monotonic() < fim:
            inicio = time.monotonic()
            ok = chamar()
            demora = time.monotonic() - inicio
            with trava:
                contas[nome][0] += bool(ok)
                contas[nome][1] += 1
                if ok:
                    contas[nome][3].append(demora)
                else:
                    contas[nome][2][ok.estado] = contas[nome][2].get(ok.estado, 0) + 1
            time.sleep(pausa if ok else 0.5)

    ts = [threading.Thread(target=correr, args=(nome, f, pausa)) for nome, lista in fios.items()
          for f, pausa in lista]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return contas


def percentagem(c):
    falhas = "" if not c[2] else ", falhadas " + ", ".join(f"{n} com {e}" for e, n in sorted(c[2].items()))
    lat = sorted(c[3])
    tempos = "" if not lat else (f"; mediana {lat[len(lat) // 2] * 1000:.1f} ms, "
                                 f"p99 {lat[min(len(lat) - 1, int(len(lat) * 0.99))] * 1000:.1f} ms")
    return f"{c[0]} de {c[1]} ({100.0 * c[0] / max(c[1], 1):.1f} %{falhas}{tempos})"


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


def main():
    base = tempfile.mkdtemp(prefix="lugares-")
    dados = os.path.join(base, "dados")
    chave = preparar(dados)
    p = arrancar(dados)
    print("programa:", PROGRAMA, "; carga do sistema", open("/proc/loadavg").read().split()[:3])
    try:
        posto = Posto()
        # Every address of the phase E has shown its key to each server before.
        for o in ("127.0.0.51", "127.0.0.60", "127.0.0.61"):
            assert posto.chamar(o, token="medida-" + o), o
        for o in ("127.0.0.53", "127.0.0.60", "127.0.0.61"):
            assert get_api(chave, o), o

        if "E" in FASES:
            inund = [Paradas(porta, 60, o) for porta in (P, A) for o in ("127.0.0.60", "127.0.0.61")]
            time.sleep(2)
            c = em_ciclo(SEGUNDOS, {"posto": [(lambda: posto.chamar("127.0.0.51", "medida-127.0.0.51"), 0)],
                                    "api": [(lambda: get_api(chave, "127.0.0.53"), 0)]})
            for i in inund:
                i.parar()
            print(f"E: dois endereços com chave com 60 ligações paradas cada em cada servidor: outro posto "
                  f"{percentagem(c['posto'])} atendidas, cliente da API com chave {percentagem(c['api'])}")
            time.sleep(3)

        def chamadores_posto():
            return {"posto": [((lambda ip: lambda: posto.chamar(
                None, "medida-" + ip, P + 2, b"cf-connecting-ip: " + ip.encode() + b"\r\n"))(
                f"203.0.113.{i}"), PAUSA) for i in range(1, 20)]}

        def chamadores_api():
            return {"api": [((lambda ip: lambda: get_api(
                chave, None, A + 2, b"CF-Connecting-IP: " + ip.encode() + b"\r\n"))(
                f"203.0.113.{i}"), PAUSA) for i in range(1, 20)]}

        hostil_posto = (b"POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: 198.51.100.7\r\n"
                        b"Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n")
        hostil_api = (b"POST /api/v1/artigos HTTP/1.1\r\nHost: x\r\nX-API-Key: " + chave.encode() +
                      b"\r\nCF-Connecting-IP: 198.51.100.7\r\nContent-Type: application/json\r\n"
                      b"Content-Length: 100000\r\n\r\n")
        fase_f = (("posto", P + 2, chamadores_posto, hostil_posto), ("api", A + 2, chamadores_api, hostil_api))
        for nome, porta, chamadores, cabeca in fase_f if "F" in FASES else ():
            sozinhos = em_ciclo(SEGUNDOS, chamadores())[nome]
            time.sleep(2)
            hostil = CorposLentos(porta, 40, cabeca)
            time.sleep(2)
            com = em_ciclo(SEGUNDOS, chamadores())[nome]
            hostil.parar()
            print(f"F ({nome}): 19 chamadores pelo túnel: sozinhos {percentagem(sozinhos)} atendidas; com um "
                  f"chamador de 40 ligações de corpo lento {percentagem(com)} ({hostil.aberturas} ligações "
                  f"abertas por ele)")
            time.sleep(3)

        def lento_posto(ip):
            return (b"POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: " + ip.encode() +
                    b"\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n")

        lentos = (("dois chamadores de 6 ligações", [(f"198.51.100.{i}", 6) for i in (7, 8)]),
                  ("12 chamadores de uma ligação", [(f"198.51.100.{i}", 1) for i in range(21, 33)]))
        if "G" in FASES:
            sozinhos = em_ciclo(SEGUNDOS, chamadores_posto())["posto"]
            print(f"G (posto): 19 chamadores pelo túnel sozinhos: {percentagem(sozinhos)}")
            time.sleep(2)
        for descricao, chamadores_lentos in lentos if "G" in FASES else ():
            hostis = [CorposLentos(P + 2, n, lento_posto(ip), 1) for ip, n in chamadores_lentos]
            time.sleep(2)
            com = em_ciclo(SEGUNDOS, chamadores_posto())["posto"]
            for h in hostis:
                h.parar()
            print(f"G (posto): 19 chamadores pelo túnel com {descricao} de corpo lento (um byte por segundo): "
                  f"{percentagem(com)} ({sum(h.aberturas for h in hostis)} ligações abertas por eles)")
            time.sleep(3)

        if "H" in FASES:
            sozinhos = em_ciclo(SEGUNDOS, chamadores_posto())["posto"]
            print(f"H (posto): 19 chamadores pelo túnel sozinhos: {percentagem(sozinhos)}")
            time.sleep(2)
            grande = (b"POST / HTTP/1.1\r\nHost: x\r\ncf-connecting-ip: %s\r\nContent-Type: application/json\r\n"
                      b"Content-Length: 1000000\r\n\r\n")
            # 1,200 bytes a second: 120 every 0.1 s.
            hostis = [CorposLentos(P + 2, 6, grande % ip.encode(), 0.1, 120)
                      for ip in ("198.51.100.9", "198.51.100.10")]
            time.sleep(2)
            com = em_ciclo(SEGUNDOS, chamadores_posto())["posto"]
            for h in hostis:
                h.parar()
            print(f"H (posto): 19 chamadores pelo túnel com dois chamadores de 6 ligações de corpo de 1 000 000 "
                  f"bytes a 1200 bytes por segundo: {percentagem(com)} ({sum(h.aberturas for h in hostis)} "
                  f"ligações abertas por eles, a mais longa {max(h.mais_longa for h in hostis):.0f} s)")
            time.sleep(3)
    finally:
        p.terminate()
        p.wait(timeout=60)
        shutil.rmtree(base, ignore_errors=True)


main()
