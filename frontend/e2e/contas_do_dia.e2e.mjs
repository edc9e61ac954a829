// Browser tests of the figures an owner adds up at the end of a day, against the real program on the same
// harness as the other browser tests: a Z whose cash sale left cêntimos in the drawer agrees when the drawer
// is counted right, the sales report by payment mode adds up to the day with a credit note paid back in cash,
// and the salary map and the supplier report head their columns in Portuguese.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PASTA_CAPTURAS, abrirChromium, conchaDeTeste, iniciarServidor } from './servidor.mjs';

const ESPERA = 30_000;
const ADMIN = { nome: 'Ana Gestora', login: 'ana', senha: 'Gestao-2026' };

let servidor;
let contexto;
let pagina;
let pastaPerfil;
const errosPagina = [];

const menu = () => pagina.getByRole('navigation', { name: 'Menu principal' });
const dialogo = () => pagina.getByRole('dialog');

async function ir(rota) {
  await pagina.evaluate((r) => (window.location.hash = '#' + r), rota);
}

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(PASTA_CAPTURAS, nome + '.png') });
}

before(async () => {
  await mkdir(PASTA_CAPTURAS, { recursive: true });
  servidor = await iniciarServidor();
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Mercearia Kinaxixi, Lda', nif: '5417000000' },
    admin: ADMIN,
    ramo: 'servicos',
    modo: 'loja',
    base: {
      artigos: [
        // 1 326,60 Kz with the 14 % VAT: a price with cêntimos, as after a discount; 1 140,00 Kz.
        { referencia: 'CES-01', descricao: 'Cesta básica', preco: 116368, tipo: 'S' },
        { referencia: 'BOL-01', descricao: 'Bolo de aniversário', preco: 100000, tipo: 'S' },
      ],
    },
  });

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1366, height: 820 });
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('o Z de uma venda de 1 326,60 paga com 2 000 confere quando a gaveta é contada com os cêntimos', async () => {
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  await pagina.getByRole('button', { name: 'Abrir o caixa' }).click();
  await pagina.getByLabel('Fundo de maneio (Kz)').fill('0');
  await pagina.getByRole('button', { name: 'Abrir caixa' }).click();
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await artigo.fill('CES-01');
  await artigo.press('Enter');
  await pagina.waitForFunction(
    () => document.querySelector('[data-total-venda]')?.textContent === '1 326,60 Kz',
  );
  await pagina.keyboard.press('F9');
  await dialogo().getByLabel('Entregue (Kz)').fill('2 000');
  await pagina.waitForFunction(() => document.querySelector('[data-troco]')?.textContent === '673,40 Kz');
  await dialogo().getByRole('button', { name: 'Confirmar o pagamento' }).click();
  await pagina.locator('[data-troco-final]', { hasText: '673,40 Kz' }).waitFor();
  await pagina.getByRole('button', { name: 'Nova venda' }).click();

  // The drawer holds 1 326,60 Kz: one note or coin of each of 1 000, 200, 100, 20, 5 and 1, and 0,60 in
  // cêntimos.
  await menu().getByRole('link', { name: 'Caixa', exact: true }).click();
  await pagina.getByRole('button', { name: 'Fechar caixa (Z)' }).click();
  for (const nota of ['1000', '200', '100', '20', '5', '1'])
    await pagina.getByLabel(`Quantidade de ${nota} Kz`, { exact: true }).fill('1');
  await pagina.getByLabel('Valor das moedas de cêntimos').click();
  await pagina.keyboard.type('0,60');
  await pagina.waitForFunction(() => document.querySelector('[data-contado]')?.textContent === '1 326,60 Kz');
  await captura('contas-do-dia-fecho');
  // A count that agrees is closed at once: no question about a difference.
  await pagina.getByRole('button', { name: 'Fechar caixa', exact: true }).click();
  await pagina.getByRole('article', { name: 'Relatório Z' }).waitFor();
  assert.equal(await pagina.locator('[data-diferenca="NU"]').textContent(), '0,00 Kz');
  assert.match(
    await pagina.getByRole('article', { name: 'Relatório Z' }).textContent(),
    /0,60 Kz em cêntimos/,
  );
  assert.equal(await pagina.locator('[data-diferenca-aviso]').count(), 0);
  assert.deepEqual(errosPagina, []);
});

test('o relatório por modo de pagamento soma o dia com a devolução em numerário de uma nota de crédito', async () => {
  // A cash sale of two cakes and a credit note of one, paid back from the drawer.
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  await servidor.chamar('caixa.abrir', { valor_inicial: 0 });
  const [bolo] = await servidor.chamar('artigos.listar', { q: 'BOL-01' });
  const { id: cliente } = await servidor.chamar('entidades.guardar', { nome: 'Rosa Ngola', tipo: 'C' });
  const { documento } = await servidor.chamar('documentos.emitir', {
    tipo: 'FR',
    entidade_id: cliente,
    linhas: [{ artigo_id: bolo.id, quantidade: 2 }],
    pagamentos: [{ modo: 'NU', valor: 228000 }],
  });
  await servidor.chamar('documentos.emitir', {
    tipo: 'NC',
    entidade_id: cliente,
    doc_origem_id: documento.id,
    motivo: 'Bolo devolvido',
    linhas: [{ artigo_id: bolo.id, quantidade: 1 }],
  });

  await ir('/relatorios?agrupar=dia');
  const total = pagina.locator('[data-total-relatorio]');
  // The day: 1 326,60 + 2 280,00 − 1 140,00.
  await pagina.waitForFunction(
    () => document.querySelector('[data-total-relatorio]')?.textContent === '2 466,60 Kz',
  );
  await pagina.getByLabel('Agrupar').selectOption({ label: 'Por modo de pagamento' });
  const tabela = pagina.getByRole('table', { name: 'Relatório de vendas' });
  await tabela.getByRole('cell', { name: 'Devoluções' }).waitFor();
  assert.equal(await total.textContent(), '2 466,60 Kz');
  const linha = tabela.getByRole('row').filter({ hasText: 'Devoluções' });
  assert.match(await linha.textContent(), /-1 140,00 Kz/);
  await captura('contas-do-dia-por-modo');
  assert.deepEqual(errosPagina, []);
});

test('o mapa de salários e o relatório de fornecedores têm os cabeçalhos em português', async () => {
  await servidor.chamar('rh.funcionarioGuardar', {
    nome: 'Carla Mendes',
    salario_base: 15000000,
    sub_alimentacao: 2500000,
    sub_transporte: 1500000,
  });
  const agora = new Date();
  await servidor.chamar('rh.processar', { ano: agora.getFullYear(), mes: agora.getMonth() + 1 });
  await ir('/salarios');
  await pagina.getByRole('tab', { name: 'Processamento' }).click();
  await pagina.locator('tbody').getByRole('button', { name: 'Mapa' }).click();
  const mapa = dialogo().getByRole('table', { name: 'Mapa de salários' });
  await mapa.getByRole('cell', { name: 'Carla Mendes' }).waitFor();
  const cabecalhos = (await mapa.locator('thead th').allTextContents()).map((t) => t.trim());
  assert.deepEqual(cabecalhos.slice(0, 5), [
    'Nome',
    'NIF',
    'Salário base',
    'Subsídio de alimentação',
    'Subsídio de transporte',
  ]);
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();

  const { id: fornecedor } = await servidor.chamar('entidades.guardar', {
    nome: 'Distribuidora Cuanza',
    tipo: 'F',
    nif: '5417000001',
  });
  const [cesta] = await servidor.chamar('artigos.listar', { q: 'CES-01' });
  await servidor.chamar('documentos.emitir', {
    tipo: 'FC',
    entidade_id: fornecedor,
    doc_externo: 'FT 2026/77',
    linhas: [{ artigo_id: cesta.id, quantidade: 1, preco_unitario: 100000 }],
  });
  await ir('/relatorios/fornecedores');
  const compras = pagina.getByRole('table', { name: 'Compras por fornecedor' });
  await compras.getByRole('cell', { name: 'Distribuidora Cuanza' }).waitFor();
  assert.deepEqual(
    (await compras.locator('thead th').allTextContents()).map((t) => t.trim()),
    ['Fornecedor', 'NIF', 'Telefone', 'Documentos', 'Compras', 'IVA', 'Pagamentos'],
  );
  const abertos = pagina.getByRole('table', { name: 'Em aberto por fornecedor' });
  await abertos.getByRole('cell', { name: 'Distribuidora Cuanza' }).waitFor();
  assert.deepEqual(
    (await abertos.locator('thead th').allTextContents()).map((t) => t.trim()),
    ['Fornecedor', 'NIF', 'Em aberto'],
  );
  await captura('contas-do-dia-fornecedores');
  assert.deepEqual(errosPagina, []);
});
