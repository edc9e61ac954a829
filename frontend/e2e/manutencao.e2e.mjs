// Browser tests of the system screens against the real program, on the harness of percurso.e2e.mjs: the import
// of an export file (analysis, dry run, run, report), backups to an encrypted external folder, the restore of
// that copy with the program's restart, an update checked and downloaded from a folder, and the Internet
// connection (a proxy with a password that never shows, the diagnosis). The program's home folder is a test
// folder, so its exports and the export files it finds are the test's own. Each screen is photographed at
// 1024 x 680 into VORMALI_CAPTURAS (else e2e/capturas/).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:net';
import { abrirChromium, conchaDeTeste, iniciarServidor } from './servidor.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const CAPTURAS = process.env.VORMALI_CAPTURAS
  ? path.resolve(process.env.VORMALI_CAPTURAS)
  : path.join(aqui, 'capturas');
const ESPERA = 30_000;

const ADMIN = { nome: 'Ana Gestora', login: 'ana', senha: 'Gestao-2026' };
const SENHA_COPIAS = 'Pen-segura-2026';

let servidor;
let contexto;
let pagina;
let pastaPerfil;
let casa;
const errosPagina = [];

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, 'sistema-' + nome + '.png') });
}

const dialogo = () => pagina.getByRole('dialog');

async function ir(rota) {
  await pagina.evaluate((r) => (window.location.hash = '#' + r), rota);
}

async function titulo(texto) {
  await pagina.getByRole('heading', { level: 1, name: texto }).waitFor({ timeout: ESPERA });
}

async function aviso(texto) {
  await pagina.locator('.aviso', { hasText: texto }).first().waitFor({ timeout: ESPERA });
}

async function fecharAvisos() {
  await pagina.locator('.aviso button').evaluateAll((bs) => bs.forEach((b) => b.click()));
}

async function entrar(u) {
  await pagina.getByLabel('Utilizador').fill(u.login);
  await pagina.getByLabel('Senha').fill(u.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina
    .getByRole('navigation', { name: 'Menu principal' })
    .getByRole('link', { name: 'Início' })
    .waitFor();
}

/** An export file of the earlier system, uncompressed: a header, tables, one the exporter failed on, the end. */
function exportacao() {
  const linhas = [
    { formato: 'sardup-exportacao', origem: 'SRV\\SQL2008/LOJA', data: '2026-11-30', computador: 'CAIXA1' },
    { tabela: 'tbArtigos', colunas: ['IdArtigo', 'Referencia', 'Descricao', 'PrecoVenda'] },
    [1, 'A1', 'Sumo de manga 1 L', 850],
    [2, 'A2', 'Água 1,5 L', 300],
    { fim: 'tbArtigos' },
    { tabela: 'tbClientes', colunas: ['IdCliente', 'Nome', 'NIF'] },
    [7, 'Mercearia Kianda', '5417000001'],
    { fim: 'tbClientes' },
    { tabela: 'tbUsuario', colunas: ['IdUsuario', 'Login', 'Nome'] },
    [3, 'maria', 'Maria Caixa'],
    { fim: 'tbUsuario' },
    { tabela: 'tbNotasInternas', colunas: ['Id', 'Texto'] },
    [1, 'Pagar a renda'],
    { fim: 'tbNotasInternas' },
    { tabela: 'tbFotos', colunas: ['Id'] },
    { fim: 'tbFotos', erro: 'tempo esgotado' },
    { concluido: true },
  ];
  return linhas.map((l) => JSON.stringify(l)).join('\n') + '\n';
}

/**
 * A minisign key pair of the test's own (the station's key of the update settings) and a signature of a package
 * with it: Ed25519 over the BLAKE2b-512 hash of the file ("ED"), with its global signature over the signature
 * and the trusted comment.
 */
function chaveMinisign() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const id = randomBytes(8);
  const publica = publicKey.export({ format: 'der', type: 'spki' }).subarray(-32);
  const linha = Buffer.concat([Buffer.from('Ed'), id, publica]).toString('base64');
  const assinar = (bytes) => {
    const hash = createHash('blake2b512').update(bytes).digest();
    const assinatura = sign(null, hash, privateKey);
    const comentario = 'timestamp:1764547200\tfile:vormali-99.pkg';
    const global = sign(null, Buffer.concat([assinatura, Buffer.from(comentario)]), privateKey);
    return [
      'untrusted comment: assinatura do teste',
      Buffer.concat([Buffer.from('ED'), id, assinatura]).toString('base64'),
      'trusted comment: ' + comentario,
      global.toString('base64'),
      '',
    ].join('\n');
  };
  return { publica: 'untrusted comment: chave do teste\n' + linha + '\n', assinar };
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  casa = await mkdtemp(path.join(tmpdir(), 'vormali-e2e-casa-'));
  await mkdir(path.join(casa, 'Downloads'));
  await writeFile(path.join(casa, 'Downloads', 'loja.sardup'), exportacao());
  servidor = await iniciarServidor({ env: { HOME: casa, USERPROFILE: '' } });
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Comercial Tunda, Lda', nif: '5417000000' },
    admin: ADMIN,
  });

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1024, height: 680 });
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await entrar(ADMIN);
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
  if (casa) await rm(casa, { recursive: true, force: true });
});

test('importa um ficheiro de exportação: análise, simulação, importação e relatório com as senhas uma só vez', async () => {
  await ir('/importar');
  await titulo('Importar dados');
  // The file in the test's Downloads folder is found and chosen.
  await pagina
    .getByRole('table', { name: 'Ficheiros de exportação encontrados' })
    .getByText('loja.sardup')
    .waitFor();
  await pagina.getByRole('button', { name: 'Escolher' }).click();
  assert.equal(
    await pagina.getByLabel('Caminho do ficheiro').inputValue(),
    path.join(casa, 'Downloads', 'loja.sardup'),
  );
  await captura('importacao-origem');

  await pagina.getByRole('button', { name: 'Analisar' }).click();
  await pagina.getByRole('heading', { name: /Dados encontrados/ }).waitFor();
  const conjuntos = pagina.getByRole('table', { name: 'Conjuntos encontrados' });
  for (const t of ['tbArtigos', 'tbClientes', 'tbUsuario'])
    await conjuntos.getByText(t, { exact: true }).waitFor();
  await pagina.getByRole('table', { name: 'Tabelas não importadas' }).getByText('tbNotasInternas').waitFor();
  await pagina.getByText('tbFotos: tempo esgotado').waitFor();
  await pagina.getByText('SRV\\SQL2008/LOJA').waitFor();
  await captura('importacao-analise');

  await pagina.getByRole('button', { name: 'Seguinte' }).click();
  await pagina.getByRole('heading', { name: 'O que importar' }).waitFor();
  // Before either run starts, the screen says that the other tills cannot sell until it ends.
  await pagina
    .getByText('Até a importação (ou a simulação) terminar, as outras caixas não conseguem vender', {
      exact: false,
    })
    .waitFor();
  await pagina.getByText('Funcionários e salários').click();
  assert.equal(await pagina.locator('input[name=rh]').isChecked(), false);
  await captura('importacao-opcoes');

  // The dry run: the options as chosen, simular on; the report says nothing was written.
  const simulacao = pagina.waitForRequest(
    (r) => r.url().endsWith('/rpc') && r.postData()?.includes('executarFicheiro'),
  );
  await pagina.getByRole('button', { name: 'Simular' }).click();
  const pedido = JSON.parse((await simulacao).postData());
  assert.equal(pedido.params.opcoes.simular, true);
  assert.equal(pedido.params.opcoes.rh, false);
  assert.equal(pedido.params.opcoes.artigos, true);
  await pagina
    .getByText('Simulação: o relatório mostra o que a importação faria. Nada foi gravado.')
    .waitFor();
  await pagina.getByText('Tabela não exportada pelo SARDUP: tbFotos: tempo esgotado').waitFor();
  await captura('importacao-simulacao');

  // The real run. The provisional passwords come from the user stage; where this build's back end has none
  // yet, one is added to its real reply so that the screen's handling of them is still walked.
  let senhaMostrada = null;
  await pagina.route('**/rpc', async (route) => {
    const corpo = route.request().postDataJSON();
    if (corpo?.method !== 'importar.executarFicheiro' || corpo.params.opcoes.simular) return route.fallback();
    const resposta = await route.fetch();
    const j = await resposta.json();
    if (j.ok && j.ok.senhas.length === 0) j.ok.senhas = [{ login: 'maria', senha: 'Qh7-provisoria' }];
    senhaMostrada = j.ok?.senhas[0]?.senha ?? null;
    await route.fulfill({ response: resposta, json: j });
  });
  await pagina.getByRole('button', { name: 'Importar a sério' }).click();
  await dialogo()
    .getByText('Até ela terminar, as outras caixas não conseguem vender.', { exact: false })
    .waitFor();
  await dialogo().getByRole('button', { name: 'Importar' }).click();
  await pagina.getByText('Importação gravada.').waitFor();
  await pagina.unroute('**/rpc');
  assert.ok(senhaMostrada);
  const senhas = pagina.getByRole('table', { name: 'Senhas provisórias' });
  await senhas.getByText(senhaMostrada).waitFor();
  await pagina.getByRole('button', { name: 'Imprimir' }).waitFor();
  await pagina.getByRole('button', { name: 'Copiar' }).waitFor();
  await pagina
    .locator('.alerta')
    .getByText('Os utilizadores importados ficaram inactivos', { exact: false })
    .waitFor();
  await captura('importacao-relatorio');

  // Left through the reminder's link and opened again: the passwords are gone, and nothing of them was kept.
  await pagina.locator('.alerta').getByRole('link', { name: 'Utilizadores' }).click();
  await titulo('Utilizadores');
  await ir('/importar');
  await titulo('Importar dados');
  await pagina.getByRole('button', { name: 'Analisar' }).waitFor();
  const guardado = await pagina.evaluate(
    () => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
  );
  assert.equal((await pagina.content()).includes(senhaMostrada), false);
  assert.equal(guardado.includes(senhaMostrada), false);
});

/** A stand-in SQL Server on 127.0.0.1: it keeps the first TDS packet of each connection and drops it. */
async function fonteSqlFalsa() {
  const pacotes = [];
  const escuta = createServer((c) => {
    c.once('data', (d) => {
      pacotes.push(d);
      c.destroy();
    });
    c.on('error', () => {});
  });
  await new Promise((r) => escuta.listen(0, '127.0.0.1', r));
  return {
    porta: escuta.address().port,
    pacotes,
    fechar: () => new Promise((r) => escuta.close(() => r())),
  };
}

test('o formulário do SQL Server: campos em falta e a ligação a uma fonte que a recusa', async () => {
  await ir('/importar');
  await titulo('Importar dados');
  await pagina.getByRole('tab', { name: 'Base de dados SQL Server' }).click();
  await pagina.getByRole('button', { name: 'Analisar' }).click();
  await pagina.locator('#conteudo .erro-campo').first().waitFor();

  const fonte = await fonteSqlFalsa();
  try {
    await pagina.getByLabel('Servidor', { exact: true }).fill('127.0.0.1');
    await pagina.getByLabel('Porta (opcional)').fill(String(fonte.porta));
    await pagina.getByLabel('Base de dados').fill('SARDUP');
    await pagina.getByLabel('Utilizador', { exact: true }).fill('sa');
    await pagina.getByLabel('Senha', { exact: true }).fill('Segredo-1');
    assert.equal(await pagina.locator('#conteudo .erro-campo').count(), 0);
    await captura('85-importar-sql-server');
    await pagina.getByRole('button', { name: 'Analisar' }).click();
    const erro = pagina.getByText(/^Não foi possível ligar ao SQL Server: /);
    await erro.waitFor();
    assert.ok(!(await erro.textContent()).includes('Segredo-1'), 'a senha não aparece no erro');
    // The program reached the stand-in with a TDS pre-login (packet type 0x12).
    assert.ok(fonte.pacotes.length >= 1);
    assert.equal(fonte.pacotes[0][0], 0x12);
    await captura('86-importar-sql-server-erro');
  } finally {
    await fonte.fechar();
  }
});

test('cópias: pasta externa cifrada, cópia agora e cópia para Transferências', async () => {
  const pen = path.join(casa, 'pen');
  await mkdir(pen);
  await ir('/copias');
  await titulo('Cópias de segurança');
  await pagina.getByLabel('Pasta externa').fill(pen);
  await pagina.getByText('Cifrar a cópia externa').click();
  await pagina
    .getByText('Guarde a senha num sítio seguro: sem ela uma cópia cifrada não se restaura.')
    .waitFor();
  await pagina.getByLabel('Senha das cópias cifradas').fill(SENHA_COPIAS);
  await pagina.getByLabel('Repita a senha').fill(SENHA_COPIAS + 'x');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByText('As duas senhas não são iguais.').waitFor();
  await pagina.getByLabel('Repita a senha').fill(SENHA_COPIAS);
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Configuração das cópias guardada.');
  await pagina.getByText('Senha das cópias guardada').waitFor();
  await fecharAvisos();

  await pagina.getByRole('button', { name: 'Copiar agora' }).click();
  await aviso('Cópia de segurança feita e verificada.');
  const externas = pagina.getByRole('table', { name: 'Cópias na pasta externa' });
  await externas.getByText('Cifrada').waitFor();
  await pagina
    .getByRole('table', { name: 'Cópias neste computador' })
    .getByText('Verificada')
    .first()
    .waitFor();
  const [cifrada] = (await readdir(pen)).filter((n) => n.endsWith('.qxc'));
  assert.ok(cifrada, 'a cópia cifrada está na pen');
  assert.equal((await readFile(path.join(pen, cifrada))).subarray(0, 8).toString(), 'QXCOPIA1');
  await fecharAvisos();
  await captura('copias');

  await pagina.getByRole('button', { name: 'Copiar para Transferências' }).click();
  const gravada = pagina.locator('.alerta.sucesso', { hasText: 'Cópia gravada em' });
  await gravada.waitFor();
  const caminho = (await gravada.locator('.caminho').textContent()).trim();
  assert.equal(path.dirname(caminho), path.join(casa, 'Downloads'));
  assert.match(path.basename(caminho), /^vormali-copia-\d{8}-\d{6}\.db$/);
});

test('restaura a cópia cifrada: confirmação, reinício e os dados da cópia', async () => {
  // A user made after the copy: the restored data no longer has her.
  await servidor.chamar('utilizadores.guardar', {
    id: null,
    nome: 'Carla Depois',
    login: 'carla',
    senha: 'Depois-2026',
    perfil: 'CAIXA',
    ativo: true,
    pin: null,
    permissoes: null,
    limite_desconto: 0,
    mudar_senha: false,
    armazem_id: null,
  });
  await ir('/sistema');
  await titulo('Informação do sistema');
  await pagina.locator('dt', { hasText: 'Utilizadores' }).waitFor();
  const utilizadores = async () =>
    Number(await pagina.locator('dt:text-is("Utilizadores") + dd').textContent());
  const antes = await utilizadores();

  await ir('/copias');
  await titulo('Cópias de segurança');
  const externas = pagina.getByRole('table', { name: 'Cópias na pasta externa' });
  await externas.getByRole('button', { name: 'Restaurar' }).first().click();
  await dialogo().getByLabel('Senha da cópia cifrada').fill('senha-errada');
  await dialogo().getByRole('button', { name: 'Continuar' }).click();
  await dialogo().getByRole('button', { name: 'Restaurar' }).click();
  await dialogo().getByText('Senha errada (ou cópia danificada).').waitFor();
  await dialogo().getByLabel('Senha da cópia cifrada').fill(SENHA_COPIAS);
  await dialogo().getByRole('button', { name: 'Continuar' }).click();
  await dialogo().getByText('vormali-antes-do-restauro-', { exact: false }).waitFor();
  await dialogo().getByText('O programa tem de reiniciar').waitFor();
  await captura('restauro-confirmacao');
  await dialogo().getByRole('button', { name: 'Restaurar' }).click();
  await dialogo().getByRole('heading', { name: 'Restauro preparado' }).waitFor();
  const copiaActual = (await dialogo().locator('.caminho').textContent()).trim();
  assert.match(path.basename(copiaActual), /^vormali-antes-do-restauro-\d{8}-\d{6}\.db$/);
  await captura('restauro-preparado');

  await dialogo().getByRole('button', { name: 'Reiniciar agora' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await entrar(ADMIN);
  await ir('/sistema');
  await titulo('Informação do sistema');
  await pagina.locator('dt', { hasText: 'Utilizadores' }).waitFor();
  assert.equal(await utilizadores(), antes - 1);
  await captura('informacao');

  await pagina.getByRole('button', { name: 'Exportar para ficheiro' }).click();
  const gravado = pagina.locator('.alerta.sucesso', { hasText: 'Gravado em' });
  await gravado.waitFor();
  const ficheiro = (await gravado.locator('.caminho').textContent()).trim();
  assert.equal(path.dirname(ficheiro), path.join(casa, 'Downloads'));
  assert.ok((await readFile(ficheiro, 'utf8')).includes(`\nUtilizadores: ${antes - 1}\n`));
});

test('actualizações: origem numa pasta, verificação e descarga da nova versão', async () => {
  const { plataforma } = await servidor.chamar('atualizacao.estado');
  const origem = path.join(casa, 'actualizacoes');
  await mkdir(origem);
  const pacote = Buffer.from('instalador de teste do Vormali 99\n');
  const chave = chaveMinisign();
  await writeFile(path.join(origem, 'vormali-99.pkg'), pacote);
  await writeFile(
    path.join(origem, 'vormali-atualizacao.json'),
    JSON.stringify({
      versao: '99.0.0',
      data: '2026-12-01',
      notas: 'Relatórios mais rápidos.\nCorrecções no ponto de venda.',
      pacotes: {
        [plataforma]: {
          ficheiro: 'vormali-99.pkg',
          sha256: createHash('sha256').update(pacote).digest('hex'),
          assinatura: chave.assinar(pacote),
        },
      },
    }),
  );

  await ir('/atualizacoes');
  await titulo('Actualizações');
  await pagina.getByLabel('Endereço ou pasta').fill(origem);
  await pagina.getByLabel('Chave pública (minisign)').fill(chave.publica);
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Origem das actualizações guardada.');
  await fecharAvisos();
  await pagina.getByRole('button', { name: 'Verificar agora' }).click();
  await pagina.getByText('Há uma nova versão: 99.0.0', { exact: false }).waitFor();
  await pagina.getByText('Correcções no ponto de venda.', { exact: false }).waitFor();
  await captura('atualizacoes-verificacao');

  await pagina.getByRole('button', { name: 'Descarregar' }).click();
  const feito = pagina.locator('.alerta.sucesso', { hasText: 'descarregado e conferido' });
  await feito.waitFor();
  assert.match(await feito.textContent(), /vormali-99\.pkg/);
  assert.match(await feito.textContent(), /vormali-antes-de-99\.0\.0\.db/);
  await pagina.getByRole('button', { name: 'Instalar…' }).click();
  await dialogo().getByRole('heading', { name: 'Instalar a versão 99.0.0' }).waitFor();
  await captura('atualizacoes-instalar');
  await dialogo().getByRole('button', { name: 'Cancelar' }).click();
});

test('actualizações: a origem guardada cujo ficheiro não tomou o lugar do anterior avisa, não dá sucesso', async () => {
  await fecharAvisos();
  await ir('/atualizacoes');
  await titulo('Actualizações');
  // The save is the real one; its reply gets the warning the back end gives when the settings' file could not
  // be put in place once the change was on record.
  const falha =
    'A alteração foi guardada, mas houve uma falha a seguir: Não foi possível gravar a configuração: ' +
    'permissão negada';
  await pagina.route('**/rpc', async (route) => {
    if (route.request().postDataJSON()?.method !== 'atualizacao.guardar') return route.fallback();
    const resposta = await route.fetch();
    const j = await resposta.json();
    assert.deepEqual(j, { ok: null });
    await route.fulfill({ response: resposta, json: { ok: { aviso: falha } } });
  });
  await pagina.getByLabel('Endereço ou pasta').fill(path.join(casa, 'actualizacoes'));
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso(falha);
  await pagina.unroute('**/rpc');
  assert.equal(await pagina.locator('.aviso', { hasText: 'Origem das actualizações guardada.' }).count(), 0);
  await fecharAvisos();
});

test('ligação à Internet: o proxy com senha nunca a mostra; o diagnóstico lista os testes', async () => {
  await ir('/internet');
  await titulo('Ligação à Internet');
  await pagina.getByLabel('Proxy deste posto').fill('http://u:segredo@host:3128');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Ligação à Internet guardada.');
  await pagina.getByText('Tem senha guardada; em branco, fica a mesma.').waitFor();
  const semSegredo = async () => {
    assert.equal((await pagina.content()).includes('segredo'), false);
    const valores = await pagina.locator('input').evaluateAll((l) => l.map((i) => i.value).join(' '));
    assert.equal(valores.includes('segredo'), false);
  };
  await semSegredo();
  await fecharAvisos();
  await captura('internet');
  await pagina.reload();
  await titulo('Ligação à Internet');
  await pagina.getByText('Tem senha guardada; em branco, fica a mesma.').waitFor();
  await semSegredo();

  // A proxy that refuses at once, so that the diagnosis ends quickly without leaving the machine.
  await pagina.getByLabel('Proxy deste posto').fill('http://127.0.0.1:9');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Ligação à Internet guardada.');
  await fecharAvisos();
  await pagina.getByRole('button', { name: 'Testar a ligação' }).click();
  const lista = pagina.getByRole('list', { name: 'Resultados do diagnóstico' });
  await lista.waitFor({ timeout: 4 * ESPERA });
  const itens = await lista.getByRole('listitem').allTextContents();
  assert.ok(itens.length >= 3, itens.join(' | '));
  assert.ok(
    itens.some((t) => t.includes('Actualizações (pasta partilhada)') && t.includes('Pasta acessível')),
  );
  assert.ok(itens.some((t) => t.includes('pelo proxy 127.0.0.1:9')));
  await lista.scrollIntoViewIfNeeded();
  await captura('internet-diagnostico');
});

test('a página não teve erros de script', () => {
  assert.deepEqual(errosPagina, []);
});
