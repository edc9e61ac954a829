// Browser tests of the browser client against a real server station: the program's console turns itself into
// the shop's server on a free loopback port (network key, browsers allowed), and Debian's chromium loads the
// front end from that port, with no test shell in the page. The page asks for the network key (a wrong one
// shows the server's message), signs in through the station protocol, sells at the till and bills a retainer;
// a reload asks no key again. A second browser with crypto.subtle removed does the same through the script
// fallback. A device that describes itself "<b>x</b>" shows those characters in the server's devices list (the
// server's own window, through the test shell). A sale whose reply is cut once the server has recorded it, the
// server frozen meanwhile, shows as issued when the server goes on, and the database holds it once. One whose
// server is killed and started again (its sessions gone) is named by the sign-in that the next call asks for,
// and shown as issued once signed in, recorded once.
// Screenshots at 1024 x 680 go to VORMALI_CAPTURAS.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createCipheriv, createDecipheriv, pbkdf2Sync, randomBytes } from 'node:crypto';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { createServer as criarServidorHttp, request as pedidoHttp } from 'node:http';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirChromium, conchaDeTeste, iniciarServidor } from './servidor.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const CAPTURAS = process.env.VORMALI_CAPTURAS
  ? path.resolve(process.env.VORMALI_CAPTURAS)
  : path.join(aqui, 'capturas');
const ESPERA = 30_000;
const ADMIN = { nome: 'Ana Gestora', login: 'ana', senha: 'Gestao-2026' };
const CHAVE = 'Kianda-Rede-2026-xyz';

let servidor;
let porta;
let enderecoPosto;
const perfis = [];
const contextos = [];
const errosPagina = [];

function portaLivre() {
  return new Promise((resolver, rejeitar) => {
    const s = createServer();
    s.once('error', rejeitar);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolver(port));
    });
  });
}

async function abrir(semSubtil) {
  const pasta = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  perfis.push(pasta);
  const contexto = await abrirChromium(pasta, { width: 1024, height: 680 });
  contextos.push(contexto);
  contexto.setDefaultTimeout(ESPERA);
  // The page of a shop address over plain http: no Web Crypto.
  if (semSubtil)
    await contexto.addInitScript(() =>
      Object.defineProperty(Crypto.prototype, 'subtle', { get: () => undefined, configurable: true }),
    );
  const pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  return pagina;
}

const prompt = (p) => p.getByRole('dialog', { name: 'Ligar este browser ao Vormali' });

async function ligarEEntrar(pagina, capturar, endereco = enderecoPosto) {
  await pagina.goto(endereco);
  await prompt(pagina).waitFor({ timeout: 4 * ESPERA });
  if (capturar) {
    await pagina.waitForTimeout(150);
    await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-chave.png') });
    // A wrong key: the server's own message, and the key asked again.
    await prompt(pagina).getByLabel('Chave de rede').fill('chave-errada-123');
    await prompt(pagina).getByRole('button', { name: 'Ligar' }).click();
    await prompt(pagina)
      .getByText('Chave de rede inválida.')
      .waitFor({ timeout: 2 * ESPERA });
  }
  await prompt(pagina).getByLabel('Chave de rede').fill(CHAVE);
  await prompt(pagina).getByRole('button', { name: 'Ligar' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 2 * ESPERA });
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
}

/** Opens the till from the menu, with the cash session opened first when there is none. */
async function abrirPontoDeVenda(pagina) {
  const menu = pagina.getByRole('navigation', { name: 'Menu principal' });
  await menu.getByRole('link', { name: 'Ponto de venda' }).click();
  const abrirCaixa = pagina.getByRole('button', { name: 'Abrir o caixa' });
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await Promise.race([abrirCaixa.waitFor(), artigo.waitFor()]);
  if (await abrirCaixa.isVisible()) {
    await abrirCaixa.click();
    await pagina.getByLabel('Fundo de maneio (Kz)').fill('5 000');
    await pagina.getByRole('button', { name: 'Abrir caixa' }).click();
    await pagina.locator('.aviso', { hasText: 'Caixa aberto.' }).first().waitFor();
    await menu.getByRole('link', { name: 'Ponto de venda' }).click();
  }
  return artigo;
}

/** Rings one article at the till and confirms its payment in cash. */
async function pagarVenda(pagina) {
  const artigo = await abrirPontoDeVenda(pagina);
  await artigo.fill('CAD-A4');
  await artigo.press('Enter');
  await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Caderno A4').waitFor();
  await pagina.keyboard.press('F9');
  await pagina.getByRole('dialog').getByLabel('Entregue (Kz)').fill('2 000');
  await pagina.getByRole('dialog').getByRole('button', { name: 'Confirmar o pagamento' }).click();
}

async function vender(pagina) {
  await pagarVenda(pagina);
  const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
  await titulo.waitFor();
  const emitida = await titulo.textContent();
  await pagina.getByRole('button', { name: 'Nova venda' }).click();
  return emitida;
}

async function facturarAvencas(pagina, esperado) {
  await pagina.evaluate(() => (window.location.hash = '#/avencas'));
  await pagina.getByRole('heading', { level: 1, name: 'Avenças' }).waitFor();
  await pagina.getByRole('button', { name: /^Facturar/ }).click();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Facturar' }).click();
  await pagina.getByRole('dialog').getByText(esperado).waitFor();
  await pagina.getByRole('dialog').getByRole('button', { name: 'Fechar', exact: true }).last().click();
}

/** The key the shop's network key and the server's salt make. */
async function chaveDaLoja() {
  const info = await (await fetch(enderecoPosto + 'rede/info')).json();
  return pbkdf2Sync(CHAVE, 'vormali-rede:' + info.sal, 100000, 32, 'sha256');
}

/** One call as a station of the network would make it, sealed with Node's own crypto. */
async function chamarComoPosto(descricao) {
  const chave = await chaveDaLoja();
  const pedido = JSON.stringify({
    token: 'zyxwvutsrqponmlkjihgfedc',
    posto: 1,
    metodo: 'setup.estado',
    params: null,
    descricao_posto: descricao,
    t: Date.now(),
    id: randomBytes(16).toString('base64url'),
  });
  const nonce = randomBytes(12);
  const c = createCipheriv('aes-256-gcm', chave, nonce);
  c.setAAD(Buffer.from('vormali-rede/pedido/v2'));
  const cifrado = Buffer.concat([c.update(pedido, 'utf8'), c.final(), c.getAuthTag()]);
  const r = await fetch(enderecoPosto, {
    method: 'POST',
    headers: { 'content-type': 'application/json; charset=utf-8' },
    body: JSON.stringify({ v: 2, n: nonce.toString('base64'), c: cifrado.toString('base64') }),
  });
  assert.ok('c' in (await r.json()), 'a resposta vem selada');
}

/** The method a sealed request names, or null. */
function metodoDoPedido(corpo, chave) {
  try {
    const { n, c } = JSON.parse(corpo);
    const cifrado = Buffer.from(c, 'base64');
    const d = createDecipheriv('aes-256-gcm', chave, Buffer.from(n, 'base64'));
    d.setAAD(Buffer.from('vormali-rede/pedido/v2'));
    d.setAuthTag(cifrado.subarray(-16));
    return JSON.parse(Buffer.concat([d.update(cifrado.subarray(0, -16)), d.final()]).toString('utf8')).metodo;
  } catch {
    return null;
  }
}

/**
 * The shop's network between a browser and the server station: a relay on loopback that passes every request
 * on and counts the sales. Asked to lose the next sale, it runs `entretanto` once the server's reply to it is
 * in, and closes the browser's connection without that reply. With no server there, a connection closes
 * without a reply, as the server's own would.
 */
async function abrirRede(chave) {
  let perder = null;
  let cortarVendas = false;
  let vendas = 0;
  const rele = criarServidorHttp(async (req, res) => {
    const partes = [];
    for await (const d of req) partes.push(d);
    const corpo = Buffer.concat(partes);
    const venda = req.method === 'POST' && metodoDoPedido(corpo, chave) === 'documentos.emitir';
    if (venda) vendas++;
    const r = await new Promise((resolver) => {
      const p = pedidoHttp(
        { host: '127.0.0.1', port: porta, method: req.method, path: req.url, headers: req.headers },
        (resposta) => {
          const bytes = [];
          resposta.on('data', (d) => bytes.push(d));
          resposta.on('end', () => resolver({ resposta, corpo: Buffer.concat(bytes) }));
          resposta.on('error', () => resolver(null));
        },
      );
      p.on('error', () => resolver(null));
      p.end(corpo);
    });
    if (r && venda && cortarVendas) {
      req.socket.destroy();
      return;
    }
    if (r && venda && perder) {
      const entretanto = perder;
      perder = null;
      await entretanto();
      req.socket.destroy();
      return;
    }
    if (!r) {
      req.socket.destroy();
      return;
    }
    res.writeHead(r.resposta.statusCode, r.resposta.headers);
    res.end(r.corpo);
  });
  await new Promise((r) => rele.listen(0, '127.0.0.1', r));
  return {
    endereco: `http://127.0.0.1:${rele.address().port}/`,
    perderProximaVenda: (entretanto) => (perder = entretanto),
    /** Every sale's reply, once the server gave it, is cut until this is called with false. */
    cortarVendas: (sim) => (cortarVendas = sim),
    vendas: () => vendas,
    fechar: () => new Promise((r) => rele.close(() => r())),
  };
}

/** The numbers of the signed documents in the server's database. */
function documentosAssinados() {
  const linhas = execFileSync(
    'sqlite3',
    [
      '-readonly',
      path.join(servidor.dados, 'sardup.db'),
      "SELECT numero_doc FROM documentos WHERE hash <> '' ORDER BY id",
    ],
    { encoding: 'utf8' },
  );
  return linhas.split('\n').filter(Boolean);
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  servidor = await iniciarServidor();
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Papelaria Mutamba, Lda', nif: '5417000000' },
    admin: ADMIN,
    base: {
      familias: ['Papelaria'],
      artigos: [
        { referencia: 'CAD-A4', descricao: 'Caderno A4', familia: 'Papelaria', preco: 100000, tipo: 'S' },
        {
          referencia: 'CONT',
          descricao: 'Assinatura mensal',
          familia: 'Papelaria',
          preco: 500000,
          tipo: 'S',
        },
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  const { id: cliente } = await servidor.chamar('entidades.guardar', {
    id: null,
    tipo: 'C',
    nome: 'Escola Kilamba',
    nif: '5417000009',
    endereco: 'Rua 1',
    localidade: 'Luanda',
    provincia: 'Luanda',
    pais: 'AO',
    estado: true,
    observacoes: null,
    telefone: null,
    email: null,
    limite_credito: 0,
    desconto: 0,
    nivel_preco: 1,
    pessoa_contacto: null,
    telefone2: null,
  });
  const [artigo] = (await servidor.chamar('artigos.listar', {})).filter((a) => a.referencia === 'CONT');
  await servidor.chamar('avencas.guardar', {
    id: null,
    entidade_id: cliente,
    descricao: 'Assinatura de material',
    periodicidade: 'MENSAL',
    proxima: new Date().toISOString().slice(0, 10),
    fim: null,
    prazo: null,
    observacoes: null,
    vendedor_id: null,
    ativo: true,
    linhas: [{ artigo_id: artigo.id, descricao: null, quantidade: 1, preco: null, desconto: 0 }],
  });
  porta = await portaLivre();
  await servidor.chamar('rede.guardar', { modo: 'servidor', porta, servidor: '', chave: CHAVE, web: true });
  enderecoPosto = `http://127.0.0.1:${porta}/`;
  await servidor.chamar('auth.logout');
});

after(async () => {
  for (const c of contextos) await c.close();
  await servidor?.fechar();
  for (const p of perfis) await rm(p, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('com Web Crypto: a chave pedida uma vez, entrar, vender e facturar uma avença; recarregar não pede a chave', async () => {
  const pagina = await abrir(false);
  await ligarEEntrar(pagina, true);
  await vender(pagina);
  await facturarAvencas(pagina, '1 factura emitida.');
  await pagina.reload();
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
  assert.equal(await prompt(pagina).count(), 0);
});

test('sem crypto.subtle (http de um endereço da loja): o mesmo pela cifra em script', async () => {
  const pagina = await abrir(true);
  assert.equal(await pagina.evaluate(() => typeof crypto.subtle), 'undefined');
  await ligarEEntrar(pagina, false);
  await vender(pagina);
  await facturarAvencas(pagina, 'Não havia períodos por facturar.');
  await pagina.reload();
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
  assert.equal(await prompt(pagina).count(), 0);
});

test('na janela do servidor: um aparelho descrito "<b>x</b>" aparece com esses caracteres, e o acesso pela Internet', async () => {
  await chamarComoPosto('<b>x</b>');
  const pagina = await abrir(false);
  await pagina.context().addInitScript(conchaDeTeste);
  await pagina.goto(servidor.url);
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
  await pagina.evaluate(() => (window.location.hash = '#/rede'));
  const ligados = pagina.getByRole('table', { name: 'Aparelhos ligados' });
  await ligados.getByText('<b>x</b>', { exact: true }).waitFor();
  assert.equal(await ligados.locator('b').count(), 0);
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-rede-aparelhos.png'), fullPage: true });

  await pagina.evaluate(() => (window.location.hash = '#/acesso-internet'));
  await pagina.getByRole('heading', { level: 1, name: 'Acesso pela Internet' }).waitFor();
  await pagina.getByText('Desligado', { exact: true }).waitFor();
  await pagina.getByLabel('Nome').fill('papelaria-mutamba');
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-acesso-internet.png') });
});

test('a resposta de uma venda cortada e o servidor parado: quando ele continua, o browser mostra-a emitida, uma vez', async () => {
  const rede = await abrirRede(await chaveDaLoja());
  try {
    const pagina = await abrir(false);
    await ligarEEntrar(pagina, false, rede.endereco);
    const antes = documentosAssinados();
    // The server stops once the sale is committed, and its reply never reaches the browser.
    rede.perderProximaVenda(async () => servidor.sinal('SIGSTOP'));
    const emitida = vender(pagina);
    // The browser asks again under the sale's id; the copy waits on the stopped server.
    const ate = Date.now() + ESPERA;
    while (rede.vendas() < 2 && Date.now() < ate) await pagina.waitForTimeout(100);
    servidor.sinal('SIGCONT');
    assert.equal(rede.vendas(), 2, 'a venda pedida de novo uma vez');

    const titulo = await emitida;
    const depois = documentosAssinados();
    assert.equal(depois.length, antes.length + 1, `documentos: ${depois.join(', ')}`);
    assert.ok(titulo.includes(depois.at(-1)), `${titulo} mostra ${depois.at(-1)}`);
  } finally {
    servidor.sinal('SIGCONT');
    await rede.fechar();
  }
});

test('a venda gravada e o servidor morto antes de responder: arrancado de novo, o browser mostra-a emitida, também depois de entrar', async () => {
  // The station prints its receipts (to a file): the receipt's call reads the sale through the session.
  const pasta = await mkdtemp(path.join(tmpdir(), 'vormali-talao-'));
  perfis.push(pasta);
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  const { atual } = await servidor.chamar('posto.obter');
  const escpos = { ativo: true, ligacao: 'ficheiro', destino: path.join(pasta, 'talao.bin') };
  await servidor.chamar('posto.guardar', { ...atual, opcoes: { ...atual.opcoes, escpos } });
  await servidor.chamar('auth.logout');
  const rede = await abrirRede(await chaveDaLoja());
  try {
    const pagina = await abrir(false);
    await ligarEEntrar(pagina, false, rede.endereco);
    const antes = documentosAssinados();
    // Killed once the sale is committed, as by a power cut: its reply never reaches the browser.
    rede.perderProximaVenda(() => servidor.matar());
    await pagarVenda(pagina);
    // The browser asks again under the sale's id while no server answers; then the server starts again, with
    // none of the sessions it held.
    const ate = Date.now() + ESPERA;
    while (rede.vendas() < 2 && Date.now() < ate) await pagina.waitForTimeout(100);
    assert.ok(rede.vendas() >= 2, 'a venda pedida de novo com o servidor parado');
    servidor.arrancar();

    // The sale's outcome comes from the server's record; the receipt's call then finds the session gone, and
    // the sign-in that it asks for says which sale was issued.
    await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 2 * ESPERA });
    const aviso = pagina.locator('[data-venda-emitida]');
    await aviso.waitFor();
    const depois = documentosAssinados();
    assert.equal(depois.length, antes.length + 1, `documentos: ${depois.join(', ')}`);
    const numero = depois.at(-1);
    assert.ok((await aviso.textContent()).includes(numero), `${await aviso.textContent()} mostra ${numero}`);
    await pagina.waitForTimeout(150);
    await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-venda-emitida-entrar.png') });

    // Signed in again, the till shows that sale done, why its receipt was not printed and how to print it
    // from there, and then a new sale.
    await pagina.getByLabel('Utilizador').fill(ADMIN.login);
    await pagina.getByLabel('Senha').fill(ADMIN.senha);
    await pagina.getByRole('button', { name: 'Entrar' }).click();
    const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
    await titulo.waitFor();
    assert.ok(
      (await titulo.textContent()).includes(numero),
      `${await titulo.textContent()} mostra ${numero}`,
    );
    assert.equal(
      await pagina.locator('[data-impressao]').textContent(),
      'O talão não foi impresso porque a sessão foi interrompida.',
    );
    await pagina.getByRole('button', { name: /^Imprimir o talão/ }).waitFor();
    await pagina.waitForTimeout(150);
    await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-venda-emitida-depois.png') });
    await pagina.getByRole('button', { name: 'Nova venda' }).click();
    await pagina.getByLabel('Artigo (código, leitura ou descrição)').waitFor();
    assert.equal(
      await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Caderno A4').count(),
      0,
    );
    assert.deepEqual(documentosAssinados(), depois);
  } finally {
    await rede.fechar();
  }
});

/** On the till already open: rings one article and confirms its payment in cash. */
async function venderNaCaixa(pagina) {
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await artigo.fill('CAD-A4');
  await artigo.press('Enter');
  await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Caderno A4').waitFor();
  await pagina.keyboard.press('F9');
  await pagina.getByRole('dialog').getByLabel('Entregue (Kz)').fill('2 000');
  await pagina.getByRole('dialog').getByRole('button', { name: 'Confirmar o pagamento' }).click();
}

const SEM_RESPOSTA_VENDA =
  'Sem resposta do servidor: a venda pode ter ficado registada. Não a registe de novo: quando o servidor ' +
  'voltar, confirme-a outra vez e o posto mostra o que ficou feito, sem a fazer duas vezes.';

test('sem resposta de uma venda: confirmada de novo (também depois de recarregar) mostra o primeiro documento e não faz outro; a venda seguinte igual é nova', async () => {
  const rede = await abrirRede(await chaveDaLoja());
  try {
    const pagina = await abrir(false);
    await ligarEEntrar(pagina, false, rede.endereco);
    const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
    for (const recarregar of [false, true]) {
      const antes = documentosAssinados();
      // The server makes the sale, and its every reply is lost until the browser gives up.
      rede.cortarVendas(true);
      if (recarregar) await venderNaCaixa(pagina);
      else await pagarVenda(pagina);
      await pagina
        .getByRole('dialog')
        .getByText(SEM_RESPOSTA_VENDA)
        .waitFor({ timeout: 3 * ESPERA });
      rede.cortarVendas(false);
      const feito = documentosAssinados();
      assert.equal(feito.length, antes.length + 1, `documentos: ${feito.join(', ')}`);
      if (recarregar) {
        // The page loaded again asks what became of its sale and shows it done.
        await pagina.reload();
        await pagina
          .locator('[data-desfecho-venda]')
          .getByText(`A venda ficou registada: ${feito.at(-1)}.`)
          .waitFor();
      } else {
        await pagina.getByRole('dialog').getByRole('button', { name: 'Confirmar o pagamento' }).click();
      }
      await titulo.waitFor();
      assert.ok((await titulo.textContent()).includes(feito.at(-1)), await titulo.textContent());
      assert.deepEqual(documentosAssinados(), feito);

      // The next customer's sale with the same basket is a sale of its own.
      await pagina.getByRole('button', { name: 'Nova venda' }).click();
      await venderNaCaixa(pagina);
      await titulo.waitFor();
      const depois = documentosAssinados();
      assert.equal(depois.length, feito.length + 1, `documentos: ${depois.join(', ')}`);
      assert.ok((await titulo.textContent()).includes(depois.at(-1)), await titulo.textContent());
      await pagina.getByRole('button', { name: 'Nova venda' }).click();
    }
  } finally {
    rede.cortarVendas(false);
    await rede.fechar();
  }
});

test('servidor desligado: a leitura de um código diz "Sem ligação ao servidor" em menos de 2 s', async () => {
  const pagina = await abrir(false);
  await ligarEEntrar(pagina, false);
  const artigo = await abrirPontoDeVenda(pagina);
  servidor.matar();
  try {
    const inicio = Date.now();
    await artigo.fill('CAD-A4');
    await artigo.press('Enter');
    await pagina
      .getByText(/^Sem ligação ao servidor/)
      .first()
      .waitFor({ timeout: ESPERA });
    const demora = Date.now() - inicio;
    assert.ok(demora < 2000, `${demora} ms`);
    assert.equal(await pagina.getByText(/Sem resposta do servidor/).count(), 0);
    await pagina.waitForTimeout(150);
    await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-sem-ligacao.png') });
  } finally {
    servidor.arrancar();
  }
  // The code looked up again once the server is back finds the session it held gone: the sign-in.
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 2 * ESPERA });
});

test('venda confirmada com o servidor desligado: depois de ele arrancar, confirmada de novo, diz que não chegou a ser registada e entra sem a perder', async () => {
  const pagina = await abrir(false);
  await ligarEEntrar(pagina, false);
  const antes = documentosAssinados();
  const artigo = await abrirPontoDeVenda(pagina);
  await artigo.fill('CAD-A4');
  await artigo.press('Enter');
  await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Caderno A4').waitFor();
  await pagina.keyboard.press('F9');
  await pagina.getByRole('dialog').getByLabel('Entregue (Kz)').fill('2 000');
  servidor.matar();
  try {
    await pagina.getByRole('dialog').getByRole('button', { name: 'Confirmar o pagamento' }).click();
    await pagina
      .getByRole('dialog')
      .getByText(SEM_RESPOSTA_VENDA)
      .waitFor({ timeout: 3 * ESPERA });
  } finally {
    servidor.arrancar();
  }
  // Confirmed again as told: the server, started again, holds no session; the sign-in says what became of
  // the sale, never a bare "Sessão inválida".
  await pagina.getByRole('dialog').getByRole('button', { name: 'Confirmar o pagamento' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 2 * ESPERA });
  await pagina.locator('[data-desfecho-venda]').getByText('A venda não chegou a ser registada.').waitFor();
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, 'navegador-venda-nao-registada.png') });
  assert.deepEqual(documentosAssinados(), antes);

  // Signed in, the sale is still on the till, and confirmed it is made once.
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Caderno A4').waitFor();
  await pagina.keyboard.press('F9');
  await pagina.getByRole('dialog').getByLabel('Entregue (Kz)').fill('2 000');
  await pagina.getByRole('dialog').getByRole('button', { name: 'Confirmar o pagamento' }).click();
  await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).waitFor();
  assert.equal(documentosAssinados().length, antes.length + 1);
});

test('as páginas não tiveram erros de script', () => {
  assert.deepEqual(errosPagina, []);
});
