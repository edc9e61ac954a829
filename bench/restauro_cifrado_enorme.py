#!/usr/bin/env python3
"""A 5 GiB encrypted copy handed to "sistema.restaurar": the reply, the time it takes and the peak memory.

Makes a fresh installation and takes its database, made 5 GiB long with zeros after its own pages (a copy that
claims more than its database holds), enciphered as the program's encrypted backups are (QXCOPIA1, salt, nonce,
AES-256-GCM with the key derived from the password, tag). Then, in another fresh installation, signs in and
restores it through the console under /usr/bin/time, with the process's virtual memory capped at 9 GB.

    bench/restauro_cifrado_enorme.py PROGRAM [PROGRAM ...]   (the copy is made once, in a temporary folder)
"""
import hashlib, json, os, resource, shutil, subprocess, sys, tempfile

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SENHA = "segredo-das-copias"
TAMANHO = 5 << 30
SETUP = {"method": "setup.inicializar",
         "params": {"empresa": {"nome": "Loja", "nif": "5417000000"},
                    "admin": {"nome": "Ana", "login": "ana", "senha": "Kianda.2026"}}}
LOGIN = {"method": "auth.login", "params": {"login": "ana", "senha": "Kianda.2026"}}


def consola(programa, dados, pedidos, antes=None):
    entrada = "".join(json.dumps(p) + "\n" for p in pedidos)
    return subprocess.run(antes + [programa, "--consola", "--dados", dados] if antes else
                          [programa, "--consola", "--dados", dados], input=entrada.encode(),
                          capture_output=True, preexec_fn=limitar, timeout=3600)


def limitar():
    resource.setrlimit(resource.RLIMIT_AS, (9_000_000 * 1024, 9_000_000 * 1024))


def cifrar(origem, destino):
    sal, nonce = os.urandom(16), os.urandom(12)
    chave = hashlib.pbkdf2_hmac("sha256", SENHA.encode(), sal, 100000, 32)
    enc = Cipher(algorithms.AES(chave), modes.GCM(nonce)).encryptor()
    enc.authenticate_additional_data(b"QXCOPIA1")
    with open(origem, "rb") as i, open(destino, "wb") as o:
        o.write(b"QXCOPIA1" + sal + nonce)
        while bloco := i.read(1 << 22):
            o.write(enc.update(bloco))
        o.write(enc.finalize() + enc.tag)


def main():
    programas = sys.argv[1:]
    base = tempfile.mkdtemp(prefix="restauro-enorme-")
    try:
        origem = os.path.join(base, "origem")
        consola(programas[0], origem, [SETUP])
        plano = os.path.join(base, "copia.db")
        shutil.copyfile(os.path.join(origem, "sardup.db"), plano)
        os.truncate(plano, TAMANHO)
        ficheiro = os.path.join(base, "copia.qxc")
        cifrar(plano, ficheiro)
        os.remove(plano)
        for k, programa in enumerate(programas):
            dados = os.path.join(base, f"dados{k}")
            consola(programa, dados, [SETUP])
            tempos = os.path.join(base, "tempos.txt")
            r = consola(programa, dados, [LOGIN, {"method": "sistema.restaurar",
                                                   "params": {"ficheiro": ficheiro, "senha": SENHA}}],
                        antes=["/usr/bin/time", "-v", "-o", tempos])
            linhas = r.stdout.decode().splitlines()
            medidas = {}
            for l in open(tempos, encoding="utf-8", errors="replace"):
                nome, _, valor = l.strip().rpartition(": ")
                medidas[nome] = valor
            print(f"{programa}: resposta {linhas[-1][:200] if linhas else '(nenhuma)'}; "
                  f"{medidas.get('Elapsed (wall clock) time (h:mm:ss or m:ss)')} de relógio, "
                  f"pico de memória {int(medidas.get('Maximum resident set size (kbytes)', 0)) // 1024} MB")
            shutil.rmtree(dados)
    finally:
        shutil.rmtree(base)


main()
