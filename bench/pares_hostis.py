#!/usr/bin/env python3
"""Peak memory and time of the program against hostile peers, measured as a whole process.

Runs `vormali --consola` in a fresh data folder under /usr/bin/time -v for each case, with a hostile stand-in
on 127.0.0.1 written here, and prints one line per case: the reply, the wall time and the peak resident
memory. Each run is bounded (an address-space limit and a time-out), so that a program without its bounds
cannot take the machine down: a run stopped by either shows as such.

    bench/pares_hostis.py build-versao/vormali [caso ...]

Cases: smtp-linha (one endless reply line), smtp-continuacoes (endless "220-" lines), smtp-gota (a reply line
every 20 s), webhook-lento (a reply dripped a byte a second), webhook-enorme (a 590 MB reply), foto-bomba (a
PNG header declaring 20000 x 20000).
"""

import base64
import json
import os
import re
import resource
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

LIMITE_MEMORIA = 6 * 1024**3  # address space of the measured program
LIMITE_TEMPO = 120  # seconds
SENHA = "Admin-2026!"


class Hostil:
    """A TCP server on 127.0.0.1 running `tratar(conexao, parar)` for each connection, bounded by `parar`."""

    def __init__(self, tratar):
        self.escuta = socket.socket()
        self.escuta.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.escuta.bind(("127.0.0.1", 0))
        self.escuta.listen(16)
        self.porta = self.escuta.getsockname()[1]
        self.parar = threading.Event()
        self.tratar = tratar
        threading.Thread(target=self._aceitar, daemon=True).start()

    def _aceitar(self):
        self.escuta.settimeout(0.2)
        while not self.parar.is_set():
            try:
                c, _ = self.escuta.accept()
            except OSError:
                continue
            threading.Thread(target=self._atender, args=(c,), daemon=True).start()

    def _atender(self, c):
        try:
            self.tratar(c, self.parar)
        except OSError:
            pass
        finally:
            c.close()

    def fechar(self):
        self.parar.set()
        self.escuta.close()


def linha_sem_fim(c, parar):
    c.sendall(b"220 ")
    bloco = b"a" * 65536
    fim = time.monotonic() + LIMITE_TEMPO
    while not parar.is_set() and time.monotonic() < fim:
        c.sendall(bloco)


def continuacoes_sem_fim(c, parar):
    bloco = b"220-ola\r\n" * 7000
    fim = time.monotonic() + LIMITE_TEMPO
    while not parar.is_set() and time.monotonic() < fim:
        c.sendall(bloco)


def gota_smtp(c, parar):
    fim = time.monotonic() + LIMITE_TEMPO
    while not parar.is_set() and time.monotonic() < fim:
        c.sendall(b"220-ainda a pensar\r\n")
        parar.wait(20)


def ler_pedido(c):
    c.settimeout(5)
    try:
        c.recv(65536)
    except OSError:
        pass


def webhook_lento(c, parar):
    ler_pedido(c)
    c.sendall(b"HTTP/1.1 200 OK\r\n")
    fim = time.monotonic() + LIMITE_TEMPO
    while not parar.is_set() and time.monotonic() < fim:
        c.sendall(b"X")
        parar.wait(1)


def webhook_enorme(c, parar):
    ler_pedido(c)
    total = 590 * 1024 * 1024
    c.sendall(b"HTTP/1.1 500 Erro\r\nContent-Length: %d\r\n\r\n" % total)
    bloco = b"a" * 65536
    enviados = 0
    while enviados < total and not parar.is_set():
        c.sendall(bloco)
        enviados += len(bloco)


def limitar():
    resource.setrlimit(resource.RLIMIT_AS, (LIMITE_MEMORIA, LIMITE_MEMORIA))


def consola(programa, dados, pedidos):
    """Runs the console with the requests, under /usr/bin/time -v; returns (replies, seconds, peak KB)."""
    entrada = "".join(json.dumps(p) + "\n" for p in pedidos)
    inicio = time.monotonic()
    try:
        r = subprocess.run(["/usr/bin/time", "-v", programa, "--consola", "--dados", dados], input=entrada,
                           capture_output=True, text=True, timeout=LIMITE_TEMPO + 30, preexec_fn=limitar)
        saida, erros = r.stdout, r.stderr
    except subprocess.TimeoutExpired as t:
        saida, erros = (t.stdout or b"").decode(), "parado ao fim do tempo limite"
    segundos = time.monotonic() - inicio
    pico = re.search(r"Maximum resident set size \(kbytes\): (\d+)", erros)
    return saida.strip().splitlines(), segundos, int(pico.group(1)) if pico else None


def pedido(metodo, params=None):
    return {"method": metodo, "params": params}


def login():
    return pedido("auth.login", {"login": "admin", "senha": SENHA})


def instalacao(programa):
    dados = tempfile.mkdtemp(prefix="vormali-hostil-")
    respostas, _, _ = consola(programa, dados, [pedido("setup.inicializar", {
        "empresa": {"nome": "Loja", "nif": "5000111222"},
        "admin": {"nome": "Administrador", "login": "admin", "senha": SENHA},
        "ramo": "supermercado", "cores": {"paleta": "floresta"}, "modo": "loja"})])
    assert respostas and "ok" in json.loads(respostas[0]), respostas
    with sqlite3.connect(os.path.join(dados, "sardup.db")) as c:
        c.execute("INSERT OR REPLACE INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')")
    return dados


def caso_smtp(programa, tratar):
    dados = instalacao(programa)
    srv = Hostil(tratar)
    cfg = {"servidor": "127.0.0.1", "porta": srv.porta, "seguranca": "NENHUMA", "remetente": "loja@kianda.ao"}
    r = consola(programa, dados, [login(), pedido("email.configGuardar", cfg),
                                  pedido("email.testar", {"para": "cliente@exemplo.ao"})])
    srv.fechar()
    return r


def caso_webhook(programa, tratar):
    dados = instalacao(programa)
    srv = Hostil(tratar)
    w = {"nome": "Loja", "url": "http://127.0.0.1:%d/" % srv.porta, "eventos": ["documento.emitido"]}
    r = consola(programa, dados, [login(), pedido("api.webhookGuardar", w), pedido("api.webhookTestar", {"id": 1})])
    srv.fechar()
    return r


def png(largura, altura, n):
    ihdr = struct.pack(">I", 13) + b"IHDR" + struct.pack(">II", largura, altura) + b"\x08\x02\x00\x00\x00"
    dados = b"\x89PNG\r\n\x1a\n" + ihdr + b"\x00" * 4
    return dados + b"x" * max(0, n - len(dados))


def caso_foto(programa):
    dados = instalacao(programa)
    url = "data:image/png;base64," + base64.b64encode(png(20000, 20000, 389)).decode()
    return consola(programa, dados, [login(), pedido("artigos.guardar", {"descricao": "A", "taxa_iva_id": 1}),
                                     pedido("fotos.guardar", {"artigo_id": 1, "miniatura": url, "imagem": url})])


CASOS = {
    "smtp-linha": lambda p: caso_smtp(p, linha_sem_fim),
    "smtp-continuacoes": lambda p: caso_smtp(p, continuacoes_sem_fim),
    "smtp-gota": lambda p: caso_smtp(p, gota_smtp),
    "webhook-lento": lambda p: caso_webhook(p, webhook_lento),
    "webhook-enorme": lambda p: caso_webhook(p, webhook_enorme),
    "foto-bomba": caso_foto,
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    programa = os.path.abspath(sys.argv[1])
    for nome in sys.argv[2:] or CASOS:
        respostas, segundos, pico = CASOS[nome](programa)
        ultima = respostas[-1] if respostas else "(sem resposta)"
        print("%-18s %7.1f s  pico %s MB  %s" % (nome, segundos, "?" if pico is None else pico // 1024,
                                                  ultima[:160]))


if __name__ == "__main__":
    main()
