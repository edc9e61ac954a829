#!/usr/bin/env python3
# A customer saved from a second `vormali --consola` process while a first one runs "auditoria.verificar" over
# ROWS sealed audit rows: how long the save waits, and how long the verification takes. A verification seals
# first and then walks the whole chain; a save made while it walks must not wait for the walk to end.
#
#     bench/escrita_durante_verificacao.py PROGRAM [ROWS] [ROUNDS] [DELAY]
#
# The audit rows are written straight into the database before the program runs (and sealed by the first
# verification, untimed); then, in each round, the first process asks for a verification and, DELAY seconds
# later (its sealing pass long done, its walk under way), the second saves a customer. The figures are the
# save's reply time and the verification's, per round, and their median.
import json, os, sqlite3, statistics, subprocess, sys, tempfile, threading, time

prog = sys.argv[1]
LINHAS = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
VOLTAS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
ATRASO = float(sys.argv[4]) if len(sys.argv) > 4 else 0.3
dados = tempfile.mkdtemp(prefix='verificacao-escrita-')


def consola():
    return subprocess.Popen([prog, '--consola', '--dados', dados], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)


def pedido(m, p=None):
    return json.dumps({'method': m, 'params': p}) + '\n'


login = pedido('auth.login', {'login': 'admin', 'senha': 'segredo-1'})
c = consola()
out, _ = c.communicate(pedido('setup.inicializar', {
    'empresa': {'nome': 'Loja', 'nif': '5000333444'},
    'admin': {'nome': 'Admin', 'login': 'admin', 'senha': 'segredo-1'}}) + login)
assert all('ok' in json.loads(l) for l in out.splitlines()), out

db = sqlite3.connect(os.path.join(dados, 'sardup.db'))
db.execute('BEGIN')
db.executemany("INSERT INTO auditoria (data_hora, utilizador_id, acao, detalhe) VALUES (?, 1, 'LOGIN', ?)",
               ((f'2024-01-{1 + i % 28:02d} 10:00:00', f'linha {i}') for i in range(LINHAS)))
db.commit()
db.close()


class Processo:
    def __init__(self):
        self.p = consola()
        self.chamar('auth.login', {'login': 'admin', 'senha': 'segredo-1'})

    def enviar(self, m, p=None):
        self.p.stdin.write(pedido(m, p))
        self.p.stdin.flush()

    def resposta(self):
        r = json.loads(self.p.stdout.readline())
        assert 'ok' in r, r
        return r['ok']

    def chamar(self, m, p=None):
        self.enviar(m, p)
        return self.resposta()

    def fechar(self):
        self.p.stdin.close()
        self.p.wait()


verificador, gravador = Processo(), Processo()
inicio = time.monotonic()
r = verificador.chamar('auditoria.verificar')
assert r['integra'], r
print(f'{r["total"]} linhas seladas e verificadas uma primeira vez em {time.monotonic() - inicio:.2f} s')

esperas, verificacoes = [], []
for volta in range(VOLTAS):
    fim_verificacao = {}

    def verificar():
        t = time.monotonic()
        verificador.enviar('auditoria.verificar')
        v = verificador.resposta()
        assert v['integra'], v
        fim_verificacao['s'] = time.monotonic() - t

    fio = threading.Thread(target=verificar)
    fio.start()
    time.sleep(ATRASO)
    t = time.monotonic()
    gravador.chamar('entidades.guardar', {'nome': f'Cliente {volta}'})
    espera = time.monotonic() - t
    fio.join()
    esperas.append(espera)
    verificacoes.append(fim_verificacao['s'])
    print(f'volta {volta + 1}: a gravação esperou {espera * 1000:.1f} ms; a verificação levou '
          f'{fim_verificacao["s"]:.2f} s')

verificador.fechar()
gravador.fechar()
print(f'mediana: gravação {statistics.median(esperas) * 1000:.1f} ms (máximo {max(esperas) * 1000:.1f} ms), '
      f'verificação {statistics.median(verificacoes):.2f} s')
subprocess.run(['rm', '-rf', dados])
