#!/usr/bin/env python3
"""Legitimate calls through both entrances while idle connections from one address hold their places.

Starts the release program window-less in a fresh data folder as a station server with the integration API on
(both on 127.0.0.1), then for a fixed time:
  - from 127.0.0.2, 60 idle connections to the station server and 40 to the API, each sending an incomplete
    head and nothing more, each opened again (after a short pause) whenever the server closes it;
  - from 127.0.0.1, 8 clients calling the station server ("auth.sessao" sealed with the network key, the reply
    opened with it) and 8 clients reading an article through the API with a valid key, one call after another
    (a failed call is tried again after a second, as a station would).
Prints, per entrance, the calls answered of those attempted and the latency median and p99 of the answered
ones, and how often the idle connections had to be opened again.

    bench/inundacao.py PROGRAM [SECONDS]

Everything talks only to 127.0.0.1/127.0.0.2 and stops by itself: the calls after SECONDS (default 30), each
call after 15 s, the program at the end. Pinning: VORMALI_INUNDACAO_NUCLEOS (say "4,5") pins the program; run
the script itself under taskset for the clients. VORMALI_INUNDACAO_PARADAS="0,0" runs the calls without the idle
connections (the reference). Only Python's standard library; the station protocol's
AES-256-GCM is the system's OpenSSL (libcrypto, which the program links too) through ctypes.
"""

import base64
import ctypes
import ctypes.util
import hashlib
import json
import os
import secrets
import selectors
import shutil
import socket
import subprocess
import sys
import threading
import time

from pares_hostis import consola, instalacao, login, pedido

# The idle connections to each entrance; VORMALI_INUNDACAO_PARADAS="0,0" gives the same calls without them.
IDLE_POSTO, IDLE_API = (int(x) for x in os.environ.get("VORMALI_INUNDACAO_PARADAS", "60,40").split(","))
CLIENTES = 8
TEMPO_CHAMADA = 15  # seconds one call may take
PAUSA_REABRIR = 0.2  # seconds before an idle connection closed by the server is opened again
HOSTIL = "127.0.0.2"
CHAVE_REDE = "chave-da-rede-2026"
ROTULO_CHAVE = b"vormali-rede:"
ROTULO_PEDIDO = b"vormali-rede/pedido/v2"
ROTULO_RESPOSTA = b"vormali-rede/resposta/v2"


class Gcm:
    """AES-256-GCM through libcrypto: the station protocol's envelope."""

    def __init__(self):
        self.c = ctypes.CDLL(ctypes.util.find_library("crypto"))
        self.c.EVP_CIPHER_CTX_new.restype = ctypes.c_void_p
        self.c.EVP_aes_256_gcm.restype = ctypes.c_void_p
        for nome in ("EVP_EncryptInit_ex", "EVP_DecryptInit_ex"):
            getattr(self.c, nome).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p,
                                              ctypes.c_char_p]
        for nome in ("EVP_EncryptUpdate", "EVP_DecryptUpdate"):
            getattr(self.c, nome).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                              ctypes.c_char_p, ctypes.c_int]
        for nome in ("EVP_EncryptFinal_ex", "EVP_DecryptFinal_ex"):
            getattr(self.c, nome).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        self.c.EVP_CIPHER_CTX_ctrl.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.c.EVP_CIPHER_CTX_free.argtypes = [ctypes.c_void_p]

    def _correr(self, cifrar, chave, nonce, aad, dados, tag=None):
        c = self.c
        ctx = c.EVP_CIPHER_CTX_new()
        try:
            init, update, final = ((c.EVP_EncryptInit_ex, c.EVP_EncryptUpdate, c.EVP_EncryptFinal_ex) if cifrar
                                   else (c.EVP_DecryptInit_ex, c.EVP_DecryptUpdate, c.EVP_DecryptFinal_ex))
            n = ctypes.c_int(0)
            saida = ctypes.create_string_buffer(len(dados) + 16)
            if init(ctx, c.EVP_aes_256_gcm(), None, chave, nonce) != 1:
                return None
            if update(ctx, None, ctypes.byref(n), aad, len(aad)) != 1:
                return None
            if update(ctx, saida, ctypes.byref(n), dados, len(dados)) != 1:
                return None
            feito = n.value
            if tag is not None:
                t = ctypes.create_string_buffer(tag, 16)
                c.EVP_CIPHER_CTX_ctrl(ctx, 0x11, 16, t)  # EVP_CTRL_GCM_SET_TAG
            if final(ctx, ctypes.byref(n), ctypes.byref(n)) != 1:
                return None
            if not cifrar:
                return saida.raw[:feito]
            t = ctypes.create_string_buffer(16)
            c.EVP_CIPHER_CTX_ctrl(ctx, 0x10, 16, t)  # EVP_CTRL_GCM_GET_TAG
            return saida.raw[:feito] + t.raw
        finally:
            c.EVP_CIPHER_CTX_free(ctx)

    def selar(self, chave, rotulo, claro):
        nonce = secrets.token_bytes(12)
        cifrado = self._correr(True, chave, nonce, rotulo, claro)
        return {"v": 2, "n": base64.b64encode(nonce).decode(), "c": base64.b64encode(cifrado).decode()}

    def abrir(self, chave, rotulo, envelope):
        nonce = base64.b64decode(envelope["n"])
        cifrado = base64.b64decode(envelope["c"])
        return self._correr(False, chave, nonce, rotulo, cifrado[:-16], cifrado[-16:])


def porta_livre():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    porta = s.getsockname()[1]
    s.close()
    return porta


def trocar(porta, bytes_pedido):
    """One HTTP exchange with Connection: close: (status, body), or None when unanswered."""
    try:
        with socket.create_connection(("127.0.0.1", porta), timeout=TEMPO_CHAMADA) as s:
            s.settimeout(TEMPO_CHAMADA)
            s.sendall(bytes_pedido)
            partes = []
            while True:
                b = s.recv(65536)
                if not b:
                    break
                partes.append(b)
    except OSError:
        return None
    resposta = b"".join(partes)
    if b"\r\n\r\n" not in resposta:
        return None
    cabeca, corpo = resposta.split(b"\r\n\r\n", 1)
    try:
        return int(cabeca.split(b" ", 2)[1]), corpo
    except (IndexError, ValueError):
        return None


class Contagem:
    def __init__(self):
        self.m = threading.Lock()
        self.tentadas = 0
        self.latencias = []

    def juntar(self, ok, segundos):
        with self.m:
            self.tentadas += 1
            if ok:
                self.latencias.append(segundos)

    def linha(self, nome):
        with self.m:
            lat = sorted(self.latencias)
            tentadas = self.tentadas
        if not lat:
            return "%-6s atendidas 0 de %d" % (nome, tentadas)
        p50 = lat[len(lat) // 2] * 1000
        p99 = lat[min(len(lat) - 1, int(len(lat) * 0.99))] * 1000
        return "%-6s atendidas %d de %d  mediana %.1f ms  p99 %.1f ms" % (nome, len(lat), tentadas, p50, p99)


def cliente(fim, contagem, chamar):
    while time.monotonic() < fim:
        inicio = time.monotonic()
        ok = chamar()
        contagem.juntar(ok, time.monotonic() - inicio)
        if not ok:
            time.sleep(1)


class Inundacao:
    """Idle connections from HOSTIL: an incomplete head each, opened again when the server closes it."""

    def __init__(self, alvos):
        self.alvos = alvos  # [(port, count)]
        self.parar = threading.Event()
        self.reaberturas = 0
        self.abertas = 0
        self.fio = threading.Thread(target=self._correr, daemon=True)
        self.fio.start()

    def _abrir(self, sel, porta):
        try:
            s = socket.create_connection(("127.0.0.1", porta), timeout=2, source_address=(HOSTIL, 0))
            s.sendall(b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: ")
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ, porta)
            return True
        except OSError:
            return False

    def _correr(self):
        sel = selectors.DefaultSelector()
        por_abrir = [p for p, n in self.alvos for _ in range(n)]
        while not self.parar.is_set():
            resto = []
            for porta in por_abrir:
                if not self._abrir(sel, porta):
                    resto.append(porta)
            por_abrir = resto
            self.abertas = len(sel.get_map())
            for chave, _ in sel.select(timeout=PAUSA_REABRIR):
                s = chave.fileobj
                try:
                    fechou = not s.recv(65536)
                except BlockingIOError:
                    continue
                except OSError:
                    fechou = True
                if fechou:
                    sel.unregister(s)
                    s.close()
                    por_abrir.append(chave.data)
                    self.reaberturas += 1
            if por_abrir:
                self.parar.wait(PAUSA_REABRIR)
        for chave in list(sel.get_map().values()):
            chave.fileobj.close()

    def fechar(self):
        self.parar.set()
        self.fio.join(10)


def preparar(programa, porta_api, porta_rede):
    """The installation: an article, a key without minute limit, the API on 127.0.0.1, the station server."""
    dados = instalacao(programa)
    respostas, _, _ = consola(programa, dados, [
        login(),
        pedido("artigos.guardar", {"referencia": "INUND", "descricao": "Artigo", "taxa_iva_id": 1, "preco1": 0,
                                      "pvp1": 11400}),
        pedido("api.chaveCriar", {"nome": "Inundacao", "utilizador_id": 1, "permissoes": ["api.artigos"],
                                  "limite_minuto": 0}),
        pedido("api.guardar", {"ativo": True, "porta": porta_api, "rede": False})])
    r = [json.loads(x) for x in respostas]
    for x in r:
        if "erro" in x:
            sys.exit("Falhou a preparação: %s" % x["erro"])
    # The station server's settings, its key in clear as an older file holds it (the program enciphers it).
    with open(os.path.join(dados, "rede.json"), "w") as f:
        json.dump({"modo": "servidor", "porta": porta_rede, "servidor": "", "chave": CHAVE_REDE, "sal": "",
                   "web": True}, f)
    return dados, r[1]["ok"]["id"], r[2]["ok"]["chave"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    programa = os.path.abspath(sys.argv[1])
    segundos = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    porta_api, porta_rede = porta_livre(), porta_livre()
    dados, artigo, chave_api = preparar(programa, porta_api, porta_rede)

    nucleos = os.environ.get("VORMALI_INUNDACAO_NUCLEOS")
    prefixo = ["taskset", "-c", nucleos] if nucleos else []
    proc = subprocess.Popen(prefixo + [programa, "--sem-janela", "--dados", dados], stdout=subprocess.DEVNULL,
                            stderr=open(os.path.join(dados, "programa.log"), "w"))
    try:
        info = None
        for _ in range(100):
            info = trocar(porta_rede, b"GET /rede/info HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            if info and info[0] == 200 and trocar(porta_api, b"GET /api/v1/saude HTTP/1.1\r\nHost: x\r\n\r\n"):
                break
            time.sleep(0.1)
        else:
            sys.exit("O programa não abriu as duas entradas.")
        sal = json.loads(info[1])["sal"]
        chave_rede = hashlib.pbkdf2_hmac("sha256", CHAVE_REDE.strip().encode(), ROTULO_CHAVE + sal.encode(),
                                         100000, 32)
        gcm = Gcm()

        def chamar_posto(token):
            def chamar():
                claro = json.dumps({"token": token, "posto": 1, "metodo": "auth.sessao", "params": None,
                                    "t": int(time.time() * 1000), "id": secrets.token_urlsafe(16)},
                                   separators=(",", ":")).encode()
                corpo = json.dumps(gcm.selar(chave_rede, ROTULO_PEDIDO, claro)).encode()
                r = trocar(porta_rede, b"POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                           b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(corpo), corpo))
                if not r or r[0] != 200:
                    return False
                try:
                    aberta = gcm.abrir(chave_rede, ROTULO_RESPOSTA, json.loads(r[1]))
                    return aberta is not None and json.loads(aberta).get("ok") is True
                except (ValueError, KeyError, TypeError):
                    return False
            return chamar

        pedido_api = (b"GET /api/v1/artigos/%d HTTP/1.1\r\nHost: x\r\nX-API-Key: %s\r\nConnection: close\r\n\r\n"
                      % (artigo, chave_api.encode()))

        def chamar_api():
            r = trocar(porta_api, pedido_api)
            return bool(r) and r[0] == 200

        print("inundacao: %d ligações paradas de %s no posto e %d na API, %d+%d clientes, %g s, "
              "carga do sistema %s" % (IDLE_POSTO, HOSTIL, IDLE_API, CLIENTES, CLIENTES, segundos,
                                       open("/proc/loadavg").read().split()[:3]))
        inundacao = Inundacao([(porta_rede, IDLE_POSTO), (porta_api, IDLE_API)])
        time.sleep(2)  # the places are held before the first call
        posto, api = Contagem(), Contagem()
        fim = time.monotonic() + segundos
        fios = [threading.Thread(target=cliente, args=(fim, posto, chamar_posto("inundacao-%d" % i)))
                for i in range(CLIENTES)]
        fios += [threading.Thread(target=cliente, args=(fim, api, chamar_api)) for _ in range(CLIENTES)]
        for f in fios:
            f.start()
        for f in fios:
            f.join(segundos + TEMPO_CHAMADA + 5)
        paradas = inundacao.abertas
        inundacao.fechar()
        print(posto.linha("posto"))
        print(api.linha("api"))
        print("ligações paradas abertas no fim: %d; reabertas %d vezes; carga do sistema no fim %s"
              % (paradas, inundacao.reaberturas, open("/proc/loadavg").read().split()[:3]))
    finally:
        proc.terminate()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
        shutil.rmtree(dados, ignore_errors=True)


if __name__ == "__main__":
    main()
