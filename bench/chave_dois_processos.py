#!/usr/bin/env python3
# Two `vormali --consola` processes on one data folder: one issues N invoice-receipts, the other imports two
# signing keys in turn, IMPORTS times, PAUSA seconds apart. Then every document's signature is verified against
# every public key the installation has held, and the versions carried by documents of two keys are counted.
#
#     bench/chave_dois_processos.py PROGRAM [N] [IMPORTS] [PAUSE] [ISSUER_PAUSE]
#
# With no pause between the issuer's requests, its writes follow one another so closely that SQLite, which
# keeps no turn among processes waiting for its lock, lets the importer in only now and then; ISSUER_PAUSE
# (seconds between two requests, as a till or a paced client sends them) lets the imports fall between them.
import json, os, sqlite3, subprocess, sys, tempfile, threading, time, base64
from cryptography.hazmat.primitives.asymmetric import rsa, padding
from cryptography.hazmat.primitives import serialization, hashes

prog = sys.argv[1]
N = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
IMPORTS = int(sys.argv[3]) if len(sys.argv) > 3 else 300
PAUSA = float(sys.argv[4]) if len(sys.argv) > 4 else 0.02
PAUSA_EMISSOR = float(sys.argv[5]) if len(sys.argv) > 5 else 0
dados = tempfile.mkdtemp(prefix='f97-corrida-')

def consola():
    return subprocess.Popen([prog, '--consola', '--dados', dados], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, bufsize=1)

def pedido(m, p=None):
    return json.dumps({'method': m, 'params': p}) + '\n'

c = consola()
out, _ = c.communicate(pedido('setup.inicializar', {
    'empresa': {'nome': 'Oficina', 'nif': '5000333444'},
    'admin': {'nome': 'Admin', 'login': 'admin', 'senha': 'segredo-1'},
    'ramo': 'servicos', 'modo': 'loja',
    'base': {'artigos': [{'referencia': 'srv', 'descricao': 'Serviço', 'preco': 10000}]}})
    + pedido('auth.login', {'login': 'admin', 'senha': 'segredo-1'})
    + pedido('agt.guardarCertificado', {'certificado': '123'}))
assert all('ok' in json.loads(l) for l in out.splitlines()), out
db = sqlite3.connect(os.path.join(dados, 'sardup.db'))
artigo = db.execute("SELECT id FROM artigos WHERE descricao = 'Serviço'").fetchone()[0]
db.close()

chaves = [rsa.generate_private_key(public_exponent=65537, key_size=1024).private_bytes(
    serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()).decode()
    for _ in range(2)]
login = pedido('auth.login', {'login': 'admin', 'senha': 'segredo-1'})
fr = pedido('documentos.emitir', {'tipo': 'FR', 'linhas': [{'artigo_id': artigo, 'quantidade': 1}],
                                  'pagamentos': [{'modo': 'NU', 'valor': 11400}]})

emissor = consola()
emissor.stdin.write(login)
emissor.stdout.readline()
respostas = []
def ler():
    for l in emissor.stdout:
        respostas.append(l)
leitor = threading.Thread(target=ler); leitor.start()
def escrever():
    for _ in range(N):
        emissor.stdin.write(fr)
        if PAUSA_EMISSOR:
            emissor.stdin.flush()
            time.sleep(PAUSA_EMISSOR)
    emissor.stdin.close()
escritor = threading.Thread(target=escrever); escritor.start()

importador = consola()
importador.stdin.write(login)
importador.stdout.readline()
feitas = 0
inicio = time.time()
for i in range(IMPORTS):
    importador.stdin.write(pedido('agt.importarChave', {'pem': chaves[i % 2]}))
    r = json.loads(importador.stdout.readline())
    assert 'ok' in r, r
    feitas += 1
    time.sleep(PAUSA)
importador.stdin.close(); importador.wait()
escritor.join(); leitor.join(); emissor.wait()
print(f'emissor terminou {time.time()-inicio:.1f} s depois do início das importações')
falhas = [l for l in respostas if 'ok' not in json.loads(l)]
print(f'{len(respostas)} respostas do emissor, {len(falhas)} erros; {feitas} importações em {time.time()-inicio:.1f} s')
if falhas: print(falhas[:3])

db = sqlite3.connect(os.path.join(dados, 'sardup.db'))
publicas = [serialization.load_pem_public_key(r[0].encode()) for r in db.execute('SELECT chave_publica FROM agt_chaves ORDER BY id')]
por_versao = {}
anterior = ''
sem = 0
for numero_doc, data, hora, total, h, versao in db.execute(
        "SELECT numero_doc, data_emissao, data_hora, total, hash, hash_versao FROM documentos WHERE tipo_codigo = 'FR' ORDER BY numero"):
    texto = f"{data};{hora};{numero_doc};{total // 100}.{total % 100:02d};{anterior}".encode()
    anterior = h
    assinatura = base64.b64decode(h)
    quem = None
    for k, pub in enumerate(publicas):
        try:
            pub.verify(assinatura, texto, padding.PKCS1v15(), hashes.SHA1()); quem = k; break
        except Exception:
            pass
    if quem is None: sem += 1
    else: por_versao.setdefault(versao, set()).add(quem)
duas = sum(1 for v in por_versao.values() if len(v) > 1)
docs = db.execute("SELECT COUNT(*) FROM documentos WHERE tipo_codigo = 'FR'").fetchone()[0]
print(f'{docs} documentos; {len(por_versao)} versões; {duas} versões levadas por documentos de duas chaves; {sem} sem chave')
subprocess.run(['rm', '-rf', dados])
