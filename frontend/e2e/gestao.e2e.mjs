// Browser tests of the management screens (catalogue, customers, treasury) against the real program, on the
// same harness as percurso.e2e.mjs: headless Debian chromium driven by playwright-core, the test server and a
// `vormali --consola` child on a fresh data folder. The installation and a cashier are made through the
// console; everything the administrator does after that goes through the screens. Each main screen is
// photographed into VORMALI_CAPTURAS (else e2e/capturas/).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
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
const CAIXA = { nome: 'Bruno Caixa', login: 'bruno', senha: 'Caixa-2026' };

let servidor;
let contexto;
let pagina;
let pastaPerfil;
const errosPagina = [];

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, nome + '.png') });
}

const menu = () => pagina.getByRole('navigation', { name: 'Menu principal' });
const dialogo = () => pagina.getByRole('dialog');

/** A dialog with typed data asks before it closes: the user agrees to throw it away. */
async function descartar() {
  await pagina
    .getByRole('dialog', { name: 'Descartar o que escreveu?' })
    .getByRole('button', { name: 'Descartar' })
    .click();
}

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

async function semCarga() {
  await pagina
    .locator('#conteudo .estado-carga')
    .first()
    .waitFor({ state: 'detached', timeout: ESPERA })
    .catch(() => {});
}

async function entrar(u) {
  await pagina.getByLabel('Utilizador').fill(u.login);
  await pagina.getByLabel('Senha').fill(u.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();
}

async function sair() {
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: 'Sair' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: ESPERA });
}

/** A PNG picture of 1200 x 900 drawn by the browser, as a file for the photo field. */
async function fotografia() {
  const b64 = await pagina.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 1200;
    c.height = 900;
    const g = c.getContext('2d');
    g.fillStyle = '#f2a900';
    g.fillRect(0, 0, 1200, 900);
    g.fillStyle = '#0b433e';
    g.beginPath();
    g.arc(600, 450, 300, 0, Math.PI * 2);
    g.fill();
    return c.toDataURL('image/png').split(',')[1];
  });
  return { name: 'sumo.png', mimeType: 'image/png', buffer: Buffer.from(b64, 'base64') };
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  servidor = await iniciarServidor();
  // The installation and the cashier through the console, so that the screens start on the sign-in.
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Comercial Tunda, Lda', nif: '5417000000' },
    admin: ADMIN,
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  await servidor.chamar('utilizadores.guardar', {
    id: null,
    nome: CAIXA.nome,
    login: CAIXA.login,
    senha: CAIXA.senha,
    perfil: 'CAIXA',
    ativo: true,
    pin: null,
    permissoes: null,
    limite_desconto: 0,
    mudar_senha: false,
    armazem_id: null,
  });
  await servidor.chamar('auth.logout');

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1280, height: 800 });
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('um artigo criado pelo preço com IVA, com código extra e fotografia', async () => {
  await entrar(ADMIN);
  await menu().getByRole('link', { name: 'Artigos' }).click();
  await titulo('Artigos');
  const taxa = (await servidor.chamar('tabelas')).taxas.find((t) => t.percentagem === 14);
  assert.ok(taxa, 'a instalação tem a taxa de 14 %');

  await pagina.getByRole('button', { name: 'Novo artigo' }).click();
  const d = dialogo();
  await d.getByLabel('Descrição', { exact: true }).fill('Sumo de manga 1 L');
  await d.getByLabel('Taxa de IVA').selectOption(String(taxa.id));
  // Typing the price with VAT fills the price without VAT beside it, at the chosen rate.
  await d.getByLabel('Preço 1 com IVA').fill('1 140,00');
  assert.equal(await d.getByLabel('Preço 1 sem IVA').inputValue(), '1 000,00');
  await d.getByLabel('Preço 2 sem IVA').fill('900');
  assert.equal(await d.getByLabel('Preço 2 com IVA').inputValue(), '1 026,00');
  await d.getByRole('button', { name: 'Juntar código extra' }).click();
  await d.getByLabel('Código extra 1', { exact: true }).fill('5601234000019');
  await d.getByLabel('Descrição do código 1').fill('Caixa de 6');
  await d.getByLabel('Quantidade do código 1').fill('6');
  await d.getByLabel('Escolher a fotografia').setInputFiles(await fotografia());
  const previsao = d.getByRole('img', { name: 'Pré-visualização da fotografia' });
  await previsao.waitFor();
  // The picture is scaled in the page before it is sent: at most 800 px.
  const lado = await previsao.evaluate((i) => Math.max(i.naturalWidth, i.naturalHeight));
  assert.equal(lado, 800);
  await captura('40-artigo-novo');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Artigo criado.');

  // The list shows both prices and the photo's thumbnail (at most 160 px).
  const linha = pagina.locator('table[aria-label="Artigos"] tbody tr', { hasText: 'Sumo de manga 1 L' });
  await linha.waitFor();
  const miniatura = linha.getByRole('img', { name: 'Fotografia de Sumo de manga 1 L' });
  await miniatura.waitFor();
  assert.equal(await miniatura.evaluate((i) => Math.max(i.naturalWidth, i.naturalHeight)), 160);
  const celulas = await linha.locator('td').allTextContents();
  assert.ok(celulas.includes('1 000,00 Kz'), 'preço sem IVA: ' + celulas.join(' | '));
  assert.ok(celulas.includes('1 140,00 Kz'), 'preço com IVA: ' + celulas.join(' | '));
  await captura('41-artigos');

  // What was saved is the back end's: the price typed with VAT kept, the other derived.
  const [guardado] = await servidor.chamar('artigos.listar', { q: 'Sumo de manga' });
  assert.equal(guardado.preco1, 100000);
  assert.equal(guardado.preco1_iva, 114000);
  assert.equal(guardado.preco2, 90000);
  const ficha = await servidor.chamar('artigos.obter', { id: guardado.id });
  assert.deepEqual(
    ficha.codigos.map((c) => [c.codigo, c.descricao, c.quantidade]),
    [['5601234000019', 'Caixa de 6', 6]],
  );

  // Opened again, the form shows the saved prices and the extra code.
  await linha.click();
  await d.getByLabel('Preço 1 com IVA').waitFor();
  assert.equal(await d.getByLabel('Preço 1 sem IVA').inputValue(), '1 000,00');
  assert.equal(await d.getByLabel('Preço 1 com IVA').inputValue(), '1 140,00');
  assert.equal(await d.getByLabel('Código extra 1', { exact: true }).inputValue(), '5601234000019');
  await d.getByRole('img', { name: 'Pré-visualização da fotografia' }).waitFor();
  await d.getByRole('button', { name: 'Cancelar' }).click();

  // Another article cannot take the extra code: the back end's message shows under the codes.
  await pagina.getByRole('button', { name: 'Novo artigo' }).click();
  await d.getByLabel('Descrição', { exact: true }).fill('Sumo de goiaba 1 L');
  await d.getByLabel('Preço 1 sem IVA').fill('1 000');
  await d.getByRole('button', { name: 'Juntar código extra' }).click();
  await d.getByLabel('Código extra 1', { exact: true }).fill('5601234000019');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await d.locator('.erro-campo', { hasText: 'O código 5601234000019 já está em uso' }).waitFor();
  await d.getByRole('button', { name: 'Cancelar' }).click();
  await descartar();

  // A bulk change on the rows ticked: 10 % more on the price with VAT, rounded to 50 Kz.
  await pagina.getByRole('checkbox', { name: 'Seleccionar Sumo de manga 1 L' }).check();
  await pagina.getByRole('button', { name: 'Alterar os seleccionados (1)' }).click();
  await d.getByLabel('Percentagem').fill('10');
  await d.getByLabel('Arredondar a (Kz)').fill('50');
  await d.getByRole('button', { name: 'Aplicar' }).click();
  await aviso('1 artigo alterado.');
  assert.equal((await servidor.chamar('artigos.obter', { id: guardado.id })).preco1_iva, 125000);
  await linha.getByRole('cell', { name: '1 250,00 Kz' }).waitFor();

  // A kit made of two of that article: without components the back end refuses it under the kit's rows.
  await pagina.getByRole('button', { name: 'Novo artigo' }).click();
  await d.getByLabel('Descrição', { exact: true }).fill('Pack de 2 sumos de manga');
  await d.getByLabel('Preço 1 com IVA').fill('2 400');
  await d.getByLabel('É um kit (vende-se como um só artigo, feito de outros)').check();
  await d.getByRole('button', { name: 'Guardar' }).click();
  await d.getByText('Indique os componentes do artigo composto.').waitFor();
  await d.getByRole('button', { name: 'Juntar componente' }).click();
  await d.getByLabel('Componente 1', { exact: true }).selectOption({ label: 'A00001 — Sumo de manga 1 L' });
  await d.getByLabel('Quantidade do componente 1').fill('2');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Artigo criado.');
  const [kit] = await servidor.chamar('artigos.listar', { q: 'Pack de 2' });
  assert.deepEqual(
    (await servidor.chamar('artigos.componentes', { id: kit.id })).map((c) => [
      c.componente_id,
      c.quantidade,
    ]),
    [[guardado.id, 2]],
  );
  assert.deepEqual(errosPagina, []);
});

test('um artigo isento guarda o seu custo; um preço escrito com IVA é o que o cliente paga no caixa', async () => {
  await ir('/artigos');
  await titulo('Artigos');
  const taxas = (await servidor.chamar('tabelas')).taxas;
  const isento = taxas.find((t) => t.percentagem === 0);
  const normal = taxas.find((t) => t.percentagem === 14);

  // Exempt basic food: the reason of the exemption and the cost, both.
  await pagina.getByRole('button', { name: 'Novo artigo' }).click();
  const d = dialogo();
  await d.getByLabel('Descrição', { exact: true }).fill('Fuba de milho 1 kg');
  await d.getByLabel('Taxa de IVA').selectOption(String(isento.id));
  await d.getByLabel('Motivo de isenção').selectOption('M11');
  await d.getByLabel('Custo (Kz)').fill('420,50');
  await d.getByLabel('Preço 1 sem IVA').fill('600');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Artigo criado.');
  const [fuba] = await servidor.chamar('artigos.listar', { q: 'Fuba de milho' });
  assert.equal(fuba.custo, 42050);
  assert.equal(fuba.motivo_isencao, 'M11');
  await pagina.locator('table[aria-label="Artigos"] tbody tr', { hasText: 'Fuba de milho 1 kg' }).click();
  assert.equal(await d.getByLabel('Custo (Kz)').inputValue(), '420,50');
  await d.getByRole('button', { name: 'Cancelar' }).click();

  // A new installation keeps its prices without VAT; the shelf price is written with VAT.
  await pagina.getByRole('button', { name: 'Novo artigo' }).click();
  await d.getByLabel('Descrição', { exact: true }).fill('Óleo de soja 1 L');
  await d.getByLabel('Referência', { exact: true }).fill('OLEO-1');
  await d.getByLabel('Taxa de IVA').selectOption(String(normal.id));
  await d.getByLabel('Preço 1 com IVA').fill('350,00');
  assert.equal(await d.getByLabel('Preço 1 sem IVA').inputValue(), '307,02');
  await d.getByLabel('Controla o stock').uncheck();
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Artigo criado.');

  // Twelve at the till: each at 350,00, the twelve at 4 200,00 (not 4 200,03), and so on the document.
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  await pagina.getByRole('button', { name: 'Abrir o caixa' }).click();
  await pagina.getByLabel('Fundo de maneio (Kz)').fill('1 000');
  await pagina.getByRole('button', { name: 'Abrir caixa' }).click();
  await aviso('Caixa aberto.');
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  const linhas = pagina.getByRole('table', { name: 'Linhas da venda' });
  await artigo.fill('OLEO-1');
  await artigo.press('Enter');
  const linha = linhas.locator('tbody tr', { hasText: 'Óleo de soja 1 L' });
  await linha.waitFor();
  await pagina.keyboard.press('F2');
  await dialogo().getByLabel('Quantidade').fill('12');
  await dialogo().getByRole('button', { name: 'Confirmar' }).click();
  await pagina.waitForFunction(
    () => document.querySelector('[data-total-venda]')?.textContent === '4 200,00 Kz',
  );
  assert.deepEqual((await linha.locator('td').allTextContents()).slice(1), [
    '12',
    '350,00 Kz',
    '',
    '4 200,00 Kz',
  ]);
  await pagina.keyboard.press('F9');
  await dialogo().getByLabel('Entregue (Kz)').fill('4 200,00');
  await dialogo().getByRole('button', { name: 'Confirmar o pagamento' }).click();
  const numero = (
    await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).textContent()
  ).replace('Factura/Recibo ', '');
  const [fr] = await servidor.chamar('documentos.listar', { q: numero });
  assert.equal(fr.total, 420000);
  await pagina.getByRole('button', { name: 'Nova venda' }).click();
  assert.deepEqual(errosPagina, []);
});

test('um cliente com NIF errado e depois certo, e o seu extracto', async () => {
  await ir('/clientes');
  await titulo('Clientes');
  await pagina.getByRole('button', { name: 'Novo cliente' }).click();
  const d = dialogo();
  await d.getByLabel('Nome', { exact: true }).fill('Mercearia Kilamba');
  const nif = pagina.getByRole('dialog').getByLabel('NIF');
  await nif.fill('12345');
  // The rule shows as the number is typed; the back end's own message, as it comes, once it is sent.
  await d.getByText('Em Angola o NIF tem 10 algarismos').first().waitFor();
  await d.getByRole('button', { name: 'Guardar' }).click();
  const erro = d.locator('.campo', { has: pagina.getByLabel('NIF') }).locator('.erro-campo');
  await erro.filter({ hasText: 'NIF inválido (12345).' }).waitFor();
  assert.match(await erro.textContent(), /^NIF inválido \(12345\)\. Em Angola o NIF tem 10 algarismos/);
  await captura('42-cliente-nif-errado');
  await nif.fill('5000123456');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Ficha criada.');

  const linha = pagina.locator('table[aria-label="Clientes"] tbody tr', { hasText: 'Mercearia Kilamba' });
  await linha.waitFor();
  assert.ok((await linha.locator('td').allTextContents()).includes('0,00 Kz'));
  await captura('43-clientes');

  // The same NIF on a second record is reported while typed, beside the field.
  await pagina.getByRole('button', { name: 'Novo cliente' }).click();
  await d.getByLabel('NIF').fill('5000 123 456');
  await d.getByText('Este NIF já está na ficha de Mercearia Kilamba.').waitFor();
  await d.getByRole('button', { name: 'Cancelar' }).click();
  await descartar();

  await linha.getByRole('button', { name: 'Extracto' }).click();
  await titulo('Conta corrente — Mercearia Kilamba');
  await semCarga();
  assert.equal(await pagina.locator('[data-saldo]').textContent(), '0,00 Kz');
  await pagina.getByText('Sem movimentos no período.').waitFor();
  await captura('44-extracto-cliente');
  for (const [separador, texto] of [
    ['Documentos em aberto', 'Nenhum documento por pagar.'],
    ['Créditos', 'Sem créditos por usar.'],
    ['Regularizações', 'Sem regularizações.'],
  ]) {
    await pagina.getByRole('tab', { name: separador }).click();
    await pagina.getByText(texto).waitFor();
  }
  assert.deepEqual(errosPagina, []);
});

test('uma transferência, a sua anulação e o fluxo de caixa com os gráficos', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Contas e movimentos' }).click();
  await titulo('Tesouraria');
  await pagina.getByRole('button', { name: 'Nova conta' }).click();
  const d = dialogo();
  await d.getByLabel('Descrição').fill('Conta à ordem');
  await d.getByLabel('Banco', { exact: true }).fill('Banco do Kwanza');
  await d.getByLabel('Saldo inicial (Kz)').fill('500 000');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Conta guardada.');
  const contas = pagina.getByRole('table', { name: 'Contas de tesouraria' });
  await contas.getByRole('cell', { name: '500 000,00 Kz' }).waitFor();
  await captura('45-tesouraria-contas');

  await pagina.getByRole('tab', { name: 'Centros de custo' }).click();
  await pagina.getByRole('button', { name: 'Novo centro de custo' }).click();
  await d.getByLabel('Descrição').fill('Renda da loja');
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Centro de custo guardado.');

  await pagina.getByRole('tab', { name: 'Movimentos' }).click();
  const todas = (await servidor.chamar('tesouraria.contas')).map((c) => [c.descricao, c.id]);
  const id = Object.fromEntries(todas);
  await pagina.getByRole('button', { name: 'Transferência' }).click();
  await d.getByLabel('Da conta').selectOption(String(id['Conta à ordem']));
  await d.getByLabel('Para a conta').selectOption(String(id['Conta à ordem']));
  await d.getByLabel('Valor (Kz)').fill('25 000');
  await d.getByRole('button', { name: 'Registar' }).click();
  await d.getByText('Escolha contas diferentes e um valor positivo.').waitFor();
  await d.getByLabel('Para a conta').selectOption(String(todas.find(([n]) => n !== 'Conta à ordem')[1]));
  await d.getByLabel('Descrição (opcional)').fill('Fundo de caixa');
  await d.getByRole('button', { name: 'Registar' }).click();
  await aviso('Transferência registada.');

  await pagina.getByRole('button', { name: 'Novo movimento' }).click();
  await d.getByLabel('Conta', { exact: true }).selectOption(String(id['Conta à ordem']));
  await d.getByLabel('Valor (Kz)').fill('80 000');
  await d.getByLabel('Descrição', { exact: true }).fill('Renda de Dezembro');
  await d.getByLabel('Centro de custo').selectOption({ label: 'Renda da loja' });
  await d.getByRole('button', { name: 'Registar' }).click();
  await aviso('Movimento registado.');

  // A second transfer, annulled: both of its sides go.
  await pagina.getByRole('button', { name: 'Transferência' }).click();
  await d.getByLabel('Valor (Kz)').fill('1 000');
  await d.getByLabel('Descrição (opcional)').fill('Transferência por engano');
  await d.getByRole('button', { name: 'Registar' }).click();
  await aviso('Transferência registada.');
  const tabela = pagina.getByRole('table', { name: 'Movimentos de tesouraria' });
  const engano = tabela.locator('tbody tr', { hasText: 'Transferência por engano' });
  await engano.nth(1).waitFor();
  await engano.first().getByRole('button', { name: 'Anular' }).click();
  await d.getByLabel('Motivo').fill('Valor errado');
  await d.getByRole('button', { name: 'Anular' }).click();
  await aviso('Movimento anulado.');
  await engano.filter({ hasText: 'Anulado' }).nth(1).waitFor();
  assert.equal(await engano.getByRole('button', { name: 'Anular' }).count(), 0);
  await captura('46-tesouraria-movimentos');
  const hoje = new Date().toISOString().slice(0, 10);
  const fluxo = await servidor.chamar('tesouraria.fluxo', { de: hoje, ate: hoje });
  assert.deepEqual(
    fluxo.movimentos
      .filter((m) => m.anulado)
      .map((m) => [m.tipo, m.valor])
      .sort(),
    [
      ['ENTRADA', 100000],
      ['SAIDA', 100000],
    ],
  );
  const saldos = Object.fromEntries(
    (await servidor.chamar('tesouraria.contas')).map((c) => [c.descricao, c.saldo]),
  );
  assert.equal(saldos['Conta à ordem'], 50000000 - 2500000 - 8000000);

  // The cash flow: the period's figures and the three charts, drawn by ECharts.
  await menu().getByRole('link', { name: 'Fluxo de caixa' }).click();
  await titulo('Fluxo de caixa');
  for (const nome of [
    'Entradas e saídas por mês',
    'Entradas e saídas por centro de custo',
    'Saldo ao longo do período',
  ]) {
    const g = pagina.getByRole('img', { name: nome, exact: true });
    await g.locator('[data-desenhado] svg').first().waitFor();
  }
  await pagina.getByText('Saldo final').waitFor();
  await captura('47-fluxo-caixa');
  assert.deepEqual(errosPagina, []);
});

// The other screens of the catalogue, customers and treasury open without an error and are photographed.
test('os ecrãs de stock, tabelas, promoções, fornecedores e fidelização abrem', async () => {
  const ecras = [
    ['/stock', 'Stock', '48-stock'],
    ['/lotes', 'Lotes e validades', '49-lotes'],
    ['/tabelas', 'Tabelas', '50-tabelas'],
    ['/promocoes', 'Promoções e cupões', '51-promocoes'],
    ['/fornecedores', 'Fornecedores', '52-fornecedores'],
    ['/fidelizacao', 'Fidelização', '53-fidelizacao'],
  ];
  const falhas = [];
  for (const [rota, nome, ficheiro] of ecras) {
    await fecharAvisos();
    await ir(rota);
    await titulo(nome);
    await semCarga();
    if (rota === '/stock') {
      await pagina.getByRole('cell', { name: 'Sumo de manga 1 L' }).waitFor();
      await pagina.getByRole('button', { name: 'Verificar o stock' }).click();
      await pagina.locator('[data-stock-certo]').waitFor();
      await pagina.getByRole('dialog').getByRole('button', { name: 'Fechar' }).last().click();
    }
    if (rota === '/tabelas') {
      await pagina.getByRole('button', { name: 'Nova linha' }).click();
      await dialogo().getByLabel('Descrição').fill('Bebidas');
      await dialogo().getByRole('button', { name: 'Guardar' }).click();
      await aviso('Tabela guardada.');
      await pagina.getByRole('cell', { name: 'Bebidas' }).waitFor();
      await pagina.getByRole('tab', { name: 'Moedas' }).click();
      await pagina.getByRole('cell', { name: 'AOA' }).waitFor();
    }
    if (rota === '/promocoes') {
      await pagina.getByRole('button', { name: 'Nova promoção' }).click();
      await dialogo().getByLabel('Nome da promoção').fill('Leve 3 pague 2 nos sumos');
      await dialogo().getByLabel('Tipo', { exact: true }).selectOption('LEVE_PAGUE');
      await dialogo().getByLabel('Leve').fill('2');
      await dialogo().getByLabel('Pague').fill('3');
      await dialogo().getByRole('button', { name: 'Guardar' }).click();
      await dialogo().getByText('Leve N pague M: N tem de ser maior do que M').waitFor();
      await dialogo().getByLabel('Leve').fill('3');
      await dialogo().getByLabel('Pague').fill('2');
      await dialogo().getByRole('button', { name: 'Guardar' }).click();
      await aviso('Promoção guardada.');
      await pagina.getByRole('cell', { name: 'Leve 3, pague 2' }).waitFor();
    }
    if (rota === '/fidelizacao') {
      await pagina.getByLabel('Fidelização activa').check();
      await pagina.getByRole('button', { name: 'Guardar' }).click();
      await aviso('Regras dos pontos guardadas.');
      assert.equal((await servidor.chamar('fidelizacao.config')).ativa, true);
    }
    const erros = (await pagina.locator('#conteudo .alerta.erro, .aviso.erro > span').allTextContents()).map(
      (t) => t.replace('Tentar de novo', ''),
    );
    if (erros.length) falhas.push(`${rota}: ${erros.join(' | ')}`);
    await captura(ficheiro);
  }
  assert.deepEqual(falhas, [], 'todos os ecrãs devem abrir sem erro');
  assert.deepEqual(errosPagina, []);
});

test('um fornecedor pago por transferência da conta escolhida: o dinheiro sai dessa conta', async () => {
  await fecharAvisos();
  // A second bank account, a supplier and a purchase on credit of 11 400,00 Kz, recorded before.
  await servidor.chamar('tesouraria.contaGuardar', {
    descricao: 'Banco BAI',
    tipo: 'BANCO',
    saldo_inicial: 0,
  });
  const { id: fornecedor } = await servidor.chamar('entidades.guardar', {
    nome: 'Distribuidora do Huambo',
    tipo: 'F',
    nif: '5417000123',
  });
  const { id: arroz } = await servidor.chamar('artigos.guardar', {
    referencia: 'ARZ-25',
    descricao: 'Arroz 25 kg',
    taxa_iva_id: 1,
    preco1: 700000,
  });
  const { documento: factura } = await servidor.chamar('documentos.emitir', {
    tipo: 'FC',
    entidade_id: fornecedor,
    doc_externo: 'FT DH/2031',
    linhas: [{ artigo_id: arroz, quantidade: 2, preco_unitario: 500000 }],
  });
  assert.equal(factura.total, 1140000);

  const contas = pagina.getByRole('table', { name: 'Contas de tesouraria' });
  const saldo = (conta) =>
    contas
      .locator('tbody tr')
      .filter({ has: pagina.locator('strong', { hasText: new RegExp(`^${conta}$`) }) })
      .locator('td')
      .last();
  await menu().getByRole('link', { name: 'Contas e movimentos' }).click();
  await titulo('Tesouraria');
  await saldo('Banco BAI').waitFor();
  const banco = await saldo('Banco').textContent();

  // The payment, with the mouse: the supplier, the invoice it settles, a transfer from the BAI account.
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  await pagina.getByLabel('Tipo de documento').selectOption('VRC');
  await pagina.getByLabel('Fornecedor', { exact: true }).fill('Huambo');
  await pagina.getByRole('option', { name: /Distribuidora do Huambo/ }).click();
  await pagina.getByLabel('Liquidar ' + factura.numero_doc).check();
  await pagina.getByRole('button', { name: 'Juntar pagamento' }).click();
  await pagina.getByLabel('Modo', { exact: true }).selectOption('TB');
  const conta = pagina.getByLabel('Conta de onde sai o dinheiro');
  assert.equal(await conta.locator('option:checked').textContent(), 'Banco');
  await conta.selectOption({ label: 'Banco BAI' });
  await captura('56-pagamento-fornecedor-conta');
  await pagina.getByRole('button', { name: 'Emitir pagamento a fornecedor' }).click();
  await pagina.getByRole('heading', { level: 1, name: /^Pagamento a Fornecedor VRC / }).waitFor();

  // The treasury shows the money gone from the BAI account, and the mode's account as it was.
  await menu().getByRole('link', { name: 'Contas e movimentos' }).click();
  await titulo('Tesouraria');
  await contas.locator('tbody tr', { hasText: 'Banco BAI' }).waitFor();
  await pagina.waitForFunction(
    () =>
      [...document.querySelectorAll('table[aria-label="Contas de tesouraria"] tbody tr')]
        .find((tr) => tr.querySelector('strong')?.textContent === 'Banco BAI')
        ?.querySelector('td:last-child')?.textContent === '-11 400,00 Kz',
  );
  assert.equal(await saldo('Banco').textContent(), banco);
  await captura('57-tesouraria-conta-escolhida');
  assert.deepEqual(errosPagina, []);
});

/** A day `dias` from today, as the screens write it (dd/mm/aaaa), and as the back end stores it. */
function dia(dias) {
  const d = new Date();
  d.setDate(d.getDate() + dias);
  const p2 = (n) => String(n).padStart(2, '0');
  return {
    pt: `${p2(d.getDate())}/${p2(d.getMonth() + 1)}/${d.getFullYear()}`,
    iso: `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}`,
  };
}

/** The editor on a new document of type `tipo` with the article found by `texto` on a line. */
async function documentoCom(tipo, texto, nome) {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  await pagina.getByLabel('Tipo de documento').selectOption(tipo);
  const caixa = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await caixa.fill(texto);
  await pagina.getByRole('option', { name: new RegExp(nome) }).click();
  await pagina.getByRole('table', { name: 'Linhas do documento' }).getByText(nome).first().waitFor();
}

/** The lots screen's rows of an article, as "lot|expiry|quantity". */
async function lotesDe(nome) {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Lotes e validades' }).click();
  await titulo('Lotes e validades');
  await semCarga();
  const linhas = pagina.locator('table[aria-label="Lotes"] tbody tr', { hasText: nome });
  return (await linhas.evaluateAll((ls) => ls.map((l) => [...l.cells].map((c) => c.textContent)))).map(
    (c) => `${c[0]}|${c[3]}|${c[5]}`,
  );
}

/** The Stock screen's quantity of an article. */
async function stockDe(nome) {
  await fecharAvisos();
  await ir('/');
  await menu().getByRole('link', { name: 'Stock', exact: true }).click();
  await titulo('Stock');
  const linha = pagina.locator('table[aria-label="Stock"] tbody tr', { hasText: nome });
  await linha.waitFor();
  return (await linha.locator('td').nth(2).textContent()).trim();
}

/** "Verificar o stock" finds the quantities in agreement with their journals and the lots with the stock. */
async function stockConfere() {
  await menu().getByRole('link', { name: 'Stock', exact: true }).click();
  await pagina.getByRole('button', { name: 'Verificar o stock' }).click();
  await pagina.locator('[data-stock-certo]').waitFor();
  assert.equal(await pagina.locator('[data-lotes-fora-do-stock]').count(), 0);
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();
}

test('um artigo com lotes comprado com lote e validade e contado lote a lote: os lotes seguem o stock', async () => {
  const { id: fornecedor } = await servidor.chamar('entidades.guardar', {
    tipo: 'F',
    nome: 'Lacticínios do Huambo, Lda',
    nif: '5417099001',
  });
  assert.ok(fornecedor);
  // The article, marked as keeping lots, through its form.
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Artigos' }).click();
  await titulo('Artigos');
  const taxa = (await servidor.chamar('tabelas')).taxas.find((t) => t.percentagem === 14);
  await pagina.getByRole('button', { name: 'Novo artigo' }).click();
  const d = dialogo();
  await d.getByLabel('Descrição', { exact: true }).fill('Iogurte Natural 125 g');
  await d.getByLabel('Taxa de IVA').selectOption(String(taxa.id));
  await d.getByLabel('Preço 1 sem IVA').fill('250');
  await d.getByLabel('Controla lotes e validades').check();
  await d.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Artigo criado.');
  const nome = 'Iogurte Natural 125 g';
  const validade = dia(60);

  // The supplier's invoice: the line takes its lot and expiry date; a line without its lot is refused.
  await documentoCom('FC', 'Iogurte', nome);
  await pagina.getByLabel('Fornecedor', { exact: true }).fill('Huambo');
  await pagina.getByRole('option', { name: /Lacticínios do Huambo/ }).click();
  await pagina.getByLabel('Quantidade de ' + nome).fill('10');
  await pagina.getByLabel('Preço de ' + nome).fill('150');
  await pagina.getByLabel('Número do documento').fill('FT 77/2026');
  await pagina.getByLabel('Data do documento', { exact: true }).fill(dia(-2).pt);
  await pagina.getByRole('button', { name: 'Juntar custo' }).click();
  await pagina.getByLabel('Custo', { exact: true }).selectOption({ label: 'Frete' });
  await pagina.getByLabel('Valor (Kz)', { exact: true }).fill('100');
  await pagina.getByRole('button', { name: 'Emitir v/factura' }).click();
  await pagina
    .locator('.editor-lado .alerta.erro', {
      hasText: `Indique o lote de "${nome}" (artigo com controlo de lotes).`,
    })
    .waitFor();
  await pagina.getByLabel('Lote de ' + nome).fill('L2612');
  await pagina.getByLabel('Validade de ' + nome, { exact: true }).fill(validade.pt);
  await captura('55a-compra-com-lote');
  await pagina.getByRole('button', { name: 'Emitir v/factura' }).click();
  await aviso('emitida');
  await titulo(/^V\/Factura FC /);
  // Its view shows the lot with its expiry, the supplier's date and the freight shared into the cost.
  const folha = pagina.getByRole('article', { name: 'Pré-visualização da impressão' });
  await folha.locator('[data-lote]', { hasText: `Lote L2612 · validade ${validade.pt}` }).waitFor();
  assert.equal(await folha.locator('[data-data-fornecedor]').textContent(), dia(-2).pt);
  const custos = folha.getByRole('table', { name: 'Custos adicionais' });
  await custos.getByRole('row', { name: /Frete\s*100,00 Kz/ }).waitFor();
  await captura('55b-compra-vista');
  assert.deepEqual(await lotesDe(nome), [`L2612|${validade.pt}|10`]);

  // The count lists the article's lot at what it holds; one less counted shows its difference.
  await documentoCom('IN', 'Iogurte', nome);
  assert.equal(await pagina.getByLabel('Lote de ' + nome).inputValue(), 'L2612');
  assert.equal(await pagina.getByLabel('Validade de ' + nome, { exact: true }).inputValue(), validade.pt);
  const contagem = pagina.getByRole('table', { name: 'Linhas do documento' });
  await contagem.locator('[data-registado]', { hasText: '10' }).waitFor();
  await pagina.getByLabel('Quantidade de ' + nome).fill('9');
  await contagem.locator('[data-diferenca]', { hasText: '-1' }).waitFor();
  await captura('55c-inventario-lotes');
  await pagina.getByRole('button', { name: 'Emitir inventário (regularização)' }).click();
  await aviso('emitido');
  assert.deepEqual(await lotesDe(nome), [`L2612|${validade.pt}|9`]);
  assert.equal(await stockDe(nome), '9');

  // The rest sold: the stock and the lots are empty together, and the check finds them in agreement.
  const [artigo] = await servidor.chamar('artigos.listar', { q: 'Iogurte' });
  await servidor.chamar('documentos.emitir', {
    tipo: 'FR',
    linhas: [{ artigo_id: artigo.id, quantidade: 9 }],
    pagamentos: [{ modo: 'NU', valor: 9 * 28500 }],
  });
  assert.equal(await stockDe(nome), '0');
  assert.deepEqual(await lotesDe(nome), []);
  await stockConfere();
  assert.deepEqual(errosPagina, []);
});

test('o stock de um artigo antes de ter lotes: a verificação mostra-o e a contagem por lote acerta-o', async () => {
  // Four units entered before the article was marked as keeping lots.
  const [sumo] = await servidor.chamar('artigos.listar', { q: 'Sumo de manga' });
  await servidor.chamar('documentos.emitir', {
    tipo: 'ES',
    linhas: [{ artigo_id: sumo.id, quantidade: 4, preco_unitario: 50000 }],
  });
  const base = path.join(servidor.dados, 'sardup.db');
  execFileSync('sqlite3', [
    '-cmd',
    '.timeout 10000',
    base,
    `UPDATE artigos SET controla_lote = 1 WHERE id = ${sumo.id}`,
  ]);
  const nome = 'Sumo de manga 1 L';
  const antes = await stockDe(nome);

  await pagina.getByRole('button', { name: 'Verificar o stock' }).click();
  const fora = pagina.getByRole('table', { name: 'Lotes que não somam o stock' });
  await fora.getByRole('row', { name: new RegExp(`${nome}.*${antes}\\s*0$`) }).waitFor();
  await pagina.locator('[data-lotes-fora-do-stock]').waitFor();
  await captura('55d-verificar-lotes');
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();

  // Counted by lot: the line says the stock is not in its lots; issued, the stock is what the lot holds.
  await documentoCom('IN', 'Sumo de manga', nome);
  await pagina.locator('[data-desencontro]', { hasText: `Stock registado ${antes}, nos lotes 0` }).waitFor();
  await pagina.getByLabel('Lote de ' + nome).fill('M1');
  await pagina.getByLabel('Quantidade de ' + nome).fill('3');
  await pagina.getByRole('button', { name: 'Emitir inventário (regularização)' }).click();
  await aviso('emitido');
  assert.equal(await stockDe(nome), '3');
  assert.deepEqual(await lotesDe(nome), ['M1|—|3']);
  await stockConfere();
  assert.deepEqual(errosPagina, []);
});

test('um caixa não vê os menus do catálogo, da tesouraria nem dos fornecedores', async () => {
  await ir('/');
  await sair();
  await entrar(CAIXA);
  const nav = menu();
  await nav.getByRole('link', { name: 'Clientes', exact: true }).waitFor();
  for (const nome of [
    'Artigos',
    'Tabelas',
    'Stock',
    'Lotes e validades',
    'Promoções e cupões',
    'Fornecedores',
    'Fidelização',
    'Contas e movimentos',
    'Fluxo de caixa',
  ])
    assert.equal(
      await nav.getByRole('link', { name: nome, exact: true }).count(),
      0,
      `o caixa não vê «${nome}»`,
    );
  for (const area of ['catalogo', 'tesouraria'])
    assert.equal(await pagina.locator(`.menu-grupo[data-area="${area}"]`).count(), 0);
  await captura('54-menu-caixa');
  await ir('/fluxo-caixa');
  await pagina.getByText('O seu perfil não tem permissão para este ecrã.').waitFor();
  await ir('/artigos');
  await pagina.getByText('O seu perfil não tem permissão para este ecrã.').waitFor();
  await captura('55-caixa-sem-fluxo');
  assert.deepEqual(errosPagina, []);
});
