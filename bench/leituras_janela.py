#!/usr/bin/env python3
"""Scans at the till in the desktop window, as a scanner types them: how many codes land of those sent 0, 500
and 2,000 ms after a code that names no article, and of those sent after a right-click in the article box
(VEZES times each, 10 by default).

    python3 bench/leituras_janela.py PROGRAM LABEL [PROGRAM LABEL ...]

Each PROGRAM (a release `vormali`) runs its window on an Xvfb of its own, on a new data folder prepared through
its console (a shop with 20 articles, the cash open). Keys and clicks go through the X server's XTEST
extension, each code's keys 0 to 20 ms apart then Return, as the window tests send them; the box is emptied by
hand (Ctrl+A, BackSpace) between two tries, as a cashier would after a failure. What landed is read from the
database: after each series F7 parks the sale, and the parked sale's lines are counted (nothing parked: none
landed). Needs Xvfb, libX11 and libXtst.
"""

import ctypes
import ctypes.util
import json
import os
import random
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

ADMIN = {"nome": "Ana Gestora", "login": "ana", "senha": "gestao2026"}
CODIGOS = [str(5601234000000 + i * 1013) for i in range(20)]
DESCONHECIDO = "5609999999994"
VEZES = int(os.environ.get("VEZES", "10"))
# Where the side menu shows "Ponto de venda", and the till its article box, in the 1366-wide window.
MENU_PDV = (77, 175)
CAIXA_ARTIGO = (640, 117)

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_ulong)]
x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]


# The focus asked of a window not yet on screen fails; the default handler would end this script.
_ERRO_X = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
x11.XSetErrorHandler(_ERRO_X)


class Ecra:
    """One connection to the X server: the window titled "Vormali", its keyboard and a mouse."""

    def __init__(self, display):
        self.d = x11.XOpenDisplay(display.encode())
        if not self.d:
            raise RuntimeError("sem ligação ao ecrã " + display)
        self.janela = 0

    def procurar_janela(self, segundos=60):
        fim = time.time() + segundos
        while time.time() < fim:
            raiz = x11.XDefaultRootWindow(self.d)
            r, p, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
            filhos = ctypes.POINTER(ctypes.c_ulong)()
            if x11.XQueryTree(self.d, raiz, ctypes.byref(r), ctypes.byref(p), ctypes.byref(filhos),
                              ctypes.byref(n)):
                for i in range(n.value):
                    nome = ctypes.c_char_p()
                    if x11.XFetchName(self.d, filhos[i], ctypes.byref(nome)) and nome.value:
                        titulo = nome.value
                        x11.XFree(nome)
                        if titulo == b"Vormali":
                            self.janela = filhos[i]
                if filhos:
                    x11.XFree(filhos)
            if self.janela:
                x11.XSetInputFocus(self.d, self.janela, 2, 0)  # RevertToParent, CurrentTime
                x11.XSync(self.d, 0)
                foco, volta = ctypes.c_ulong(), ctypes.c_int()
                x11.XGetInputFocus(self.d, ctypes.byref(foco), ctypes.byref(volta))
                if foco.value == self.janela:
                    return
            time.sleep(0.5)
        raise RuntimeError("a janela não apareceu")

    def tecla(self, nome, com=None):
        if com:
            kc = x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(com.encode()))
            xtst.XTestFakeKeyEvent(self.d, kc, True, 0)
        k = x11.XKeysymToKeycode(self.d, x11.XStringToKeysym(nome.encode()))
        xtst.XTestFakeKeyEvent(self.d, k, True, 0)
        xtst.XTestFakeKeyEvent(self.d, k, False, 0)
        if com:
            xtst.XTestFakeKeyEvent(self.d, kc, False, 0)
        x11.XFlush(self.d)

    def escrever(self, texto, pausas=None):
        for c in texto:
            self.tecla(c)
            if pausas:
                p = pausas()
                if p:
                    time.sleep(p / 1000)

    def clique(self, x, y, botao=1):
        rx, ry, filho = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        x11.XTranslateCoordinates(self.d, self.janela, x11.XDefaultRootWindow(self.d), x, y, ctypes.byref(rx),
                                  ctypes.byref(ry), ctypes.byref(filho))
        xtst.XTestFakeMotionEvent(self.d, -1, rx.value, ry.value, 0)
        xtst.XTestFakeButtonEvent(self.d, botao, True, 0)
        xtst.XTestFakeButtonEvent(self.d, botao, False, 0)
        x11.XFlush(self.d)

    def fechar(self):
        x11.XCloseDisplay(self.d)


def preparar(programa, dados):
    artigos = [{"referencia": c, "descricao": f"Artigo {i + 1}", "preco": 10000, "tipo": "S"}
               for i, c in enumerate(CODIGOS)]
    chamadas = [
        ("setup.inicializar", {"empresa": {"nome": "Loja", "nif": "5417000000"}, "admin": ADMIN,
                               "ramo": "servicos", "modo": "loja", "base": {"artigos": artigos}}),
        ("auth.login", {"login": ADMIN["login"], "senha": ADMIN["senha"]}),
        ("caixa.abrir", {"valor_inicial": 0}),
        ("auth.logout", None),
    ]
    entrada = "".join(json.dumps({"method": m, "params": p}) + "\n" for m, p in chamadas)
    r = subprocess.run([programa, "--consola", "--dados", dados], input=entrada, capture_output=True, text=True,
                       timeout=120, check=True)
    for linha in r.stdout.splitlines():
        if "erro" in json.loads(linha):
            raise RuntimeError("a preparação falhou: " + linha)


def xvfb():
    ler, escrever = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(escrever), "-screen", "0", "1600x1000x24", "-nolisten",
                          "tcp"], pass_fds=[escrever], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(escrever)
    numero = b""
    while not numero.endswith(b"\n"):
        c = os.read(ler, 1)
        if not c:
            raise RuntimeError("o Xvfb não arrancou")
        numero += c
    os.close(ler)
    return p, ":" + numero.decode().strip()


def entradas(base):
    with sqlite3.connect(f"file:{base}?mode=ro", uri=True, timeout=10) as c:
        return c.execute("SELECT count(*) FROM acessos WHERE evento = 'LOGIN'").fetchone()[0]


def ultima_suspensa(base):
    with sqlite3.connect(f"file:{base}?mode=ro", uri=True, timeout=10) as c:
        r = c.execute("SELECT id, dados FROM vendas_suspensas ORDER BY id DESC LIMIT 1").fetchone()
    return (r[0], json.loads(r[1])) if r else (0, None)


def medir(programa, rotulo):
    dados = tempfile.mkdtemp(prefix="medir-janela-")
    preparar(programa, dados)
    servidor, display = xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    janela = subprocess.Popen([programa, "--dados", dados], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    aleatorio = random.Random(7)
    pausas = lambda: aleatorio.randint(0, 20)  # noqa: E731
    base = os.path.join(dados, "sardup.db")
    try:
        ecra = Ecra(display)
        ecra.procurar_janela()
        antes = entradas(base)
        time.sleep(8)  # the page loads and draws the sign-in screen, its first field focused
        ecra.escrever(ADMIN["login"])
        ecra.tecla("Tab")
        ecra.escrever(ADMIN["senha"])
        ecra.tecla("Return")
        for _ in range(60):
            time.sleep(0.5)
            if entradas(base) > antes:
                break
        else:
            raise RuntimeError("a entrada na janela não se fez")
        time.sleep(3)
        ecra.clique(*MENU_PDV)
        time.sleep(4)  # the till, its article box focused once the cash session is read
        def estacionadas():
            # F7 parks the sale; its lines are the codes that landed.
            antes, _ = ultima_suspensa(base)
            ecra.tecla("F7")
            for _ in range(40):
                time.sleep(0.25)
                n, venda = ultima_suspensa(base)
                if n != antes:
                    return len(venda["linhas"])
            return 0

        resultados = []
        for intervalo in (0, 500, 2000):
            for k in range(VEZES):
                ecra.escrever(DESCONHECIDO, pausas)
                ecra.tecla("Return")
                time.sleep(intervalo / 1000)
                ecra.escrever(CODIGOS[k % len(CODIGOS)], pausas)
                ecra.tecla("Return")
                time.sleep(2.5)
                ecra.tecla("a", com="Control_L")
                ecra.tecla("BackSpace")
            resultados.append(f"{intervalo} ms: {estacionadas()} de {VEZES}")
        # A right-click in the article box, then, a second later (the time a hand takes to reach the scanner;
        # the engine's menu shows a few hundred ms after the click), a code. A menu left open is closed by hand
        # (Escape).
        for k in range(VEZES):
            ecra.clique(*CAIXA_ARTIGO, botao=3)
            time.sleep(1)
            ecra.escrever(CODIGOS[k % len(CODIGOS)], pausas)
            ecra.tecla("Return")
            time.sleep(2.5)
            ecra.tecla("Escape")
            ecra.clique(*CAIXA_ARTIGO)
            ecra.tecla("a", com="Control_L")
            ecra.tecla("BackSpace")
        clique_direito = estacionadas()
        print(f"{rotulo}: depois de um código desconhecido: {', '.join(resultados)}; "
              f"depois de um clique direito na caixa do artigo: {clique_direito} de {VEZES}", flush=True)
        ecra.fechar()
    finally:
        janela.send_signal(signal.SIGTERM)
        try:
            janela.wait(30)
        except subprocess.TimeoutExpired:
            janela.kill()
        servidor.terminate()
        servidor.wait()
        subprocess.run(["rm", "-rf", dados], check=False)


if __name__ == "__main__":
    pares = sys.argv[1:]
    if not pares or len(pares) % 2:
        sys.exit(__doc__)
    for i in range(0, len(pares), 2):
        medir(pares[i], pares[i + 1])
