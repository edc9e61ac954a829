// Browser tests of the till and the cash session against the real program, on the same harness as the other
// browser tests. A cashier on a blind-close station whose thermal printer is a temporary file opens the cash
// with a float, sells (one article scanned, one searched, quantity and discount by the keys, paid partly in
// dollars with the change in kwanzas), sees the total in the customer window, parks a sale and takes it back,
// records a cash-out and closes counting notes and coins; the Z report shows the difference. Then the
// administrator reads the insights panel and asks the assistant, enters a monthly payroll change, and sells to
// a customer who pays partly with loyalty points, on the till filling the screen; a sale of twenty lines shows
// in the customer window at 800×600 and at 1920×1080 with one total and its newest lines in view.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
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
const PERMISSOES_CAIXA = [
  'vendas.fatura_recibo',
  'clientes',
  'pos.quantidade',
  'pos.desconto',
  'pos.eliminar_linha',
  'pos.suspenso',
  'pos.fecho_caixa',
  'caixa.movimentos',
];

let servidor;
let contexto;
let pagina;
let pastaPerfil;
let pastaTalao;
let talao;
const errosPagina = [];

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, nome + '.png') });
}

const menu = () => pagina.getByRole('navigation', { name: 'Menu principal' });
const dialogo = () => pagina.getByRole('dialog');

async function aviso(texto) {
  await pagina.locator('.aviso', { hasText: texto }).first().waitFor({ timeout: ESPERA });
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  pastaTalao = await mkdtemp(path.join(tmpdir(), 'vormali-talao-'));
  talao = path.join(pastaTalao, 'impressora.bin');
  servidor = await iniciarServidor();
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Papelaria Mutamba, Lda', nif: '5417000000' },
    admin: ADMIN,
    ramo: 'servicos',
    modo: 'loja',
    moedas_pos: [{ codigo: 'USD', cambio: 900 }],
    base: {
      artigos: [
        { referencia: 'CAD-A4', descricao: 'Caderno A4', preco: 100000, tipo: 'S' },
        { referencia: 'CAN-AZ', descricao: 'Caneta azul', preco: 25000, tipo: 'S' },
        { referencia: 'BOR-01', descricao: 'Borracha branca', preco: 10000, tipo: 'S' },
      ],
    },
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
    permissoes: PERMISSOES_CAIXA,
    limite_desconto: 0,
    mudar_senha: false,
    armazem_id: null,
  });
  // This station closes blind and prints its receipts into a file.
  const { atual } = await servidor.chamar('posto.obter');
  await servidor.chamar('posto.guardar', {
    id: atual.id,
    descricao: atual.descricao,
    armazem_id: atual.armazem_id,
    serie_prefixo: atual.serie_prefixo,
    opcoes: {
      ...(atual.opcoes ?? {}),
      fecho_cego: true,
      escpos: { ativo: true, ligacao: 'ficheiro', destino: talao, gaveta: 'nunca' },
    },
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
  await pagina.getByLabel('Utilizador').fill(CAIXA.login);
  await pagina.getByLabel('Senha').fill(CAIXA.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (pastaTalao) await rm(pastaTalao, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('abrir o caixa, vender com dólares e troco em kwanzas, suspender, uma saída e o fecho Z', async () => {
  // The till sends the cashier to open the cash first.
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  await pagina.getByText('Não há caixa aberto neste posto.').waitFor();
  await pagina.getByRole('button', { name: 'Abrir o caixa' }).click();
  await pagina.getByLabel('Fundo de maneio (Kz)').fill('5 000');
  await pagina.getByRole('button', { name: 'Abrir caixa' }).click();
  await aviso('Caixa aberto.');
  // A blind-close station: the cashier sees no expected cash.
  assert.equal(await pagina.locator('[data-esperado]').textContent(), '•••');
  await pagina.locator('[data-cego]').waitFor();

  // The customer window follows the sale.
  const visor = await contexto.newPage();
  await visor.goto(servidor.url + '#/visor-cliente');
  await visor.getByRole('heading', { name: 'Bem-vindo' }).waitFor();

  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  const linhas = pagina.getByRole('table', { name: 'Linhas da venda' });
  await artigo.fill('CAD-A4');
  await artigo.press('Enter');
  // The code's line first: the box is cleared when it arrives, and would take a search typed before with it.
  await linhas.getByText('Caderno A4').waitFor();
  await artigo.fill('Caneta');
  await pagina.getByRole('option', { name: /Caneta azul/ }).click();
  await linhas.getByText('Caneta azul').waitFor();

  // The keys: the notebook line, three of them at 10 %.
  await linhas.getByText('Caderno A4').click();
  await pagina.keyboard.press('F2');
  await dialogo().getByLabel('Quantidade').fill('3');
  await dialogo().getByRole('button', { name: 'Confirmar' }).click();
  await pagina.keyboard.press('F4');
  await dialogo().getByLabel('Desconto (%)').fill('10');
  await dialogo().getByRole('button', { name: 'Confirmar' }).click();
  await pagina.waitForFunction(
    () => document.querySelector('[data-total-venda]')?.textContent === '3 363,00 Kz',
  );
  await visor.waitForFunction(
    () => document.querySelector('[data-visor-total]')?.textContent === '3 363,00 Kz',
  );
  await visor.screenshot({ path: path.join(CAPTURAS, '72-ecra-do-cliente.png') });
  await captura('70-ponto-de-venda');

  // Paid with 2 dollars (1 800 Kz) and 2 000 Kz: 437 Kz back.
  await pagina.keyboard.press('F9');
  const d = dialogo();
  await d.getByLabel('Entregue (Kz)').fill('2 000');
  await d.getByRole('button', { name: 'Juntar pagamento' }).click();
  await d.getByLabel('Moeda').nth(1).selectOption('USD');
  await d.getByLabel('Entregue (USD)').fill('2');
  await pagina.waitForFunction(() => document.querySelector('[data-troco]')?.textContent === '437,00 Kz');
  await captura('71-pagamento');
  await d.getByRole('button', { name: 'Confirmar o pagamento' }).click();
  await pagina.locator('[data-troco-final]', { hasText: '437,00 Kz' }).waitFor();
  const numero = (
    await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).textContent()
  ).replace('Factura/Recibo ', '');
  // The receipt is asked for once the sale done shows: its file is written a moment later.
  let impresso = Buffer.alloc(0);
  for (let fim = Date.now() + ESPERA; Date.now() < fim && !impresso.includes(Buffer.from(numero));) {
    impresso = await readFile(talao).catch(() => Buffer.alloc(0));
    if (!impresso.includes(Buffer.from(numero))) await pagina.waitForTimeout(100);
  }
  assert.ok(impresso.includes(Buffer.from(numero)), 'o talão na impressora leva o número ' + numero);
  const [fr] = await servidor.chamar('documentos.listar', { q: numero });
  assert.equal(fr.total, 336300);
  await pagina.getByRole('button', { name: 'Nova venda' }).click();

  // A sale parked and taken back.
  await artigo.fill('BOR-01');
  await artigo.press('Enter');
  await linhas.getByText('Borracha branca').waitFor();
  await pagina.keyboard.press('F7');
  await aviso('Venda suspensa.');
  assert.equal(await linhas.getByText('Borracha branca').count(), 0);
  await pagina.keyboard.press('F8');
  await dialogo().getByRole('button', { name: 'Retomar' }).click();
  await linhas.getByText('Borracha branca').waitFor();
  await pagina.keyboard.press('Delete');
  assert.equal(await linhas.getByText('Borracha branca').count(), 0);

  // The blind close holds on the home page too: no sales amount there, nor in what the back end sends this
  // cashier, while the cash is counted blind.
  await menu().getByRole('link', { name: 'Início' }).click();
  await pagina.locator('[data-painel-cego]').waitFor();
  assert.equal(await pagina.locator('[data-vendas-hoje]').textContent(), '•••');
  const painel = await servidor.chamar('dashboard');
  assert.equal(painel.vendas_hoje, null);
  assert.deepEqual(painel.serie, []);
  assert.equal(painel.docs_hoje, 1);

  // A cash-out.
  await menu().getByRole('link', { name: 'Caixa', exact: true }).click();
  await pagina.getByRole('button', { name: 'Saída de caixa' }).click();
  await dialogo().getByLabel('Descrição 1').fill('Água para a loja');
  await dialogo().getByLabel('Valor 1 (Kz)').fill('500');
  await dialogo()
    .getByRole('button', { name: /^Registar/ })
    .click();
  await aviso('Saída registada.');
  assert.equal(await pagina.locator('[data-esperado]').textContent(), '•••');

  // The close: 5 000 + 1 000 + 50 + 10 counted of 6 063 expected (5 000 + 3 363 − 1 800 in dollars − 500).
  await pagina.getByRole('button', { name: 'Fechar caixa (Z)' }).click();
  // The close opens on its first count: the cashier types at once.
  await pagina.waitForFunction(
    () => document.activeElement?.labels?.[0]?.textContent === 'Quantidade de 5000 Kz',
  );
  for (const [nota, n] of [
    ['5000', '1'],
    ['1000', '1'],
    ['50', '1'],
    ['10', '1'],
  ])
    await pagina.getByLabel(`Quantidade de ${nota} Kz`, { exact: true }).fill(n);
  assert.equal(await pagina.locator('[data-contado]').textContent(), '6 060,00 Kz');
  await captura('73-fecho-z');
  await pagina.getByRole('button', { name: 'Fechar caixa', exact: true }).click();
  await pagina.getByRole('article', { name: 'Relatório Z' }).waitFor();
  assert.equal(await pagina.locator('[data-diferenca="NU"]').textContent(), '-3,00 Kz');
  await captura('74-relatorio-z');
  assert.deepEqual(errosPagina, []);
});

test('o painel, o relatório de vendas com gráfico e o processamento de salários de um mês', async () => {
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  await servidor.chamar('rh.funcionarioGuardar', { nome: 'Carla Mendes', salario_base: 15000000 });
  await servidor.chamar('auth.logout');
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: 'Sair' }).click();
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();

  // The home page is the dashboard: today's sale is there.
  await pagina.locator('[data-vendas-hoje]', { hasText: '3 363,00 Kz' }).waitFor();
  await pagina.getByRole('img', { name: 'Vendas dos últimos 30 dias' }).locator('svg').waitFor();
  await captura('75-painel');

  // The address of the daily sales report opens it grouped by day, with its chart.
  await pagina.evaluate(() => (window.location.hash = '#/relatorios?agrupar=dia'));
  await pagina.getByRole('heading', { level: 1, name: 'Relatórios' }).waitFor();
  assert.equal(await pagina.getByLabel('Agrupar').inputValue(), 'dia');
  await pagina.locator('[data-total-relatorio]', { hasText: '3 363,00 Kz' }).waitFor();
  await pagina.getByRole('img', { name: 'Gráfico das vendas' }).locator('svg').waitFor();
  await captura('76-relatorio-vendas');

  // This month's payroll, then a payslip.
  await menu().getByRole('link', { name: 'Salários' }).click();
  await pagina.getByRole('heading', { level: 1, name: 'Salários' }).waitFor();
  await pagina.getByRole('button', { name: /^Processar / }).click();
  await aviso('processado');
  const recibo = pagina.getByRole('article', { name: 'Recibo de Carla Mendes' });
  await recibo.waitFor();
  assert.match(await recibo.locator('[data-liquido]').textContent(), / Kz$/);
  await captura('77-recibo-salario');
  await dialogo().getByRole('button', { name: 'Fechar', exact: true }).last().click();
  await pagina.getByRole('table', { name: 'Processamentos' }).getByText('Processado').waitFor();
  await captura('78-processamento-salarios');
  assert.deepEqual(errosPagina, []);
});

test('o painel de inteligência com o assistente, uma alteração do mês e o pagamento com pontos', async () => {
  // The browser's session is the administrator's (the previous test); an article priced below its cost makes
  // an alert card, and a customer gets points to spend.
  const { taxas } = await servidor.chamar('tabelas');
  await servidor.chamar('artigos.guardar', {
    taxa_iva_id: taxas[0].id,
    referencia: 'AGR-01',
    descricao: 'Agrafador metálico',
    tipo: 'S',
    preco1: 50000,
    custo: 80000,
  });
  await servidor.chamar('fidelizacao.configGuardar', {
    ativa: true,
    compra_por_ponto: 10000,
    valor_ponto: 100,
    minimo_resgate: 10,
  });
  const { id: cliente } = await servidor.chamar('entidades.guardar', {
    id: null,
    tipo: 'C',
    nome: 'Domingas Kiala',
    nif: '5000777777',
  });
  await servidor.chamar('fidelizacao.ajustar', { entidade_id: cliente, pontos: 100, motivo: 'Boas-vindas' });

  // The insights panel: yesterday's summary with its e-mail link, the forecasts and the alert cards.
  await pagina.evaluate(() => (window.location.hash = '#/inteligencia'));
  await pagina.getByRole('heading', { level: 1, name: 'Análise do negócio' }).waitFor();
  await pagina.getByRole('heading', { name: 'Resumo de ontem' }).waitFor();
  assert.equal(await pagina.getByRole('link', { name: 'Por email' }).getAttribute('href'), '#/email/resumo');
  const cartao = pagina.locator('[data-alerta="preco_abaixo_custo"]');
  await cartao.getByText('Agrafador metálico — preço 500,00 Kz, custo 800,00 Kz').waitFor();
  assert.equal(await cartao.locator('a').getAttribute('href'), '#/artigos');
  await cartao.scrollIntoViewIfNeeded();
  await captura('79-painel-inteligencia');
  await pagina.getByRole('heading', { level: 1, name: 'Análise do negócio' }).scrollIntoViewIfNeeded();

  // The assistant answers today's sales with the money in kwanzas.
  await pagina.getByLabel('Pergunte ao assistente').fill('quanto vendi hoje?');
  await pagina.getByRole('button', { name: 'Perguntar' }).click();
  const resposta = pagina.getByRole('article', { name: 'Resposta' });
  await resposta.locator('[data-resposta]', { hasText: '3 363,00 Kz' }).waitFor();
  await captura('80-assistente');

  // A monthly change: refused with the back end's text in the month already processed, entered in the month
  // before, then listed.
  await menu().getByRole('link', { name: 'Salários' }).click();
  await pagina.getByRole('tab', { name: 'Alterações do mês' }).click();
  await pagina.getByRole('button', { name: 'Nova alteração' }).click();
  await dialogo().getByLabel('Rubrica').selectOption('006');
  await dialogo().getByLabel('Quantidade').fill('4');
  await dialogo().getByRole('button', { name: 'Registar' }).click();
  await dialogo()
    .getByText('Este mês já foi processado. Anule o processamento para fazer alterações.')
    .waitFor();
  await dialogo().getByRole('button', { name: 'Cancelar' }).click();
  await pagina
    .getByRole('dialog', { name: 'Descartar o que escreveu?' })
    .getByRole('button', { name: 'Descartar' })
    .click();
  const agora = new Date();
  const anterior = new Date(agora.getFullYear(), agora.getMonth() - 1, 1);
  await pagina.getByLabel('Mês', { exact: true }).selectOption(String(anterior.getMonth() + 1));
  await pagina.getByLabel('Ano', { exact: true }).fill(String(anterior.getFullYear()));
  await pagina.getByLabel('Ano', { exact: true }).blur();
  await pagina.getByRole('button', { name: 'Nova alteração' }).click();
  await dialogo().getByLabel('Rubrica').selectOption('006');
  await dialogo().getByLabel('Quantidade').fill('4');
  await dialogo().getByLabel('Descrição').fill('Inventário');
  await dialogo().getByRole('button', { name: 'Registar' }).click();
  await aviso('Alteração registada.');
  const alteracoes = pagina.getByRole('table', { name: 'Alterações do mês' });
  await alteracoes.getByText('006 Horas extraordinárias').waitFor();
  await alteracoes.getByText('Por processar').waitFor();
  await captura('81-alteracoes-do-mes');

  // The till filling the screen: a pen for the customer, 100 Kz in points and 150 Kz in cash.
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  await pagina.getByRole('button', { name: 'Abrir o caixa' }).click();
  await pagina.getByLabel('Fundo de maneio (Kz)').fill('1 000');
  await pagina.getByRole('button', { name: 'Abrir caixa' }).click();
  await aviso('Caixa aberto.');
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  await pagina.getByRole('button', { name: 'Ecrã inteiro' }).click();
  await menu().waitFor({ state: 'hidden' });
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await artigo.fill('CAN-AZ');
  await artigo.press('Enter');
  await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Caneta azul').waitFor();
  await pagina.keyboard.press('F6');
  await dialogo().getByLabel('Cliente', { exact: true }).fill('Kiala');
  await pagina.getByRole('option', { name: /Domingas Kiala/ }).click();
  await pagina.locator('.pos-cliente', { hasText: 'Domingas Kiala' }).waitFor();
  await captura('82-ponto-de-venda-ecra-inteiro');
  await pagina.keyboard.press('F9');
  await pagina.locator('[data-pontos]', { hasText: '100 pontos, valem 100,00 Kz' }).waitFor();
  await dialogo().getByRole('button', { name: 'Pagar com pontos' }).click();
  assert.equal(await dialogo().getByLabel('Modo').first().inputValue(), 'DE');
  await pagina.waitForFunction(
    () =>
      document.querySelector('[data-falta]')?.textContent === '0,00 Kz' &&
      document.querySelector('[data-troco]')?.textContent === '0,00 Kz',
  );
  await captura('83-pagamento-com-pontos');
  await dialogo().getByRole('button', { name: 'Confirmar o pagamento' }).click();
  await pagina.locator('[data-troco-final]', { hasText: '0,00 Kz' }).waitFor();
  // 100 points spent; the 150 Kz paid otherwise earn 1 point (100 Kz a point).
  const saldo = await servidor.chamar('fidelizacao.saldo', { entidade_id: cliente });
  assert.equal(saldo.pontos, 1);
  await pagina.getByRole('button', { name: 'Nova venda' }).click();
  await pagina.getByRole('button', { name: 'Sair do ecrã inteiro' }).click();
  await menu().waitFor();
  assert.deepEqual(errosPagina, []);
});

/** What the customer window shows: the numbers of the lines ("Artigo NN") whole in view, whether each of them and
 * the total sit on one line each inside the window without covering one another, and how many times the page
 * writes the total's amount. */
function vistaDoVisor(visor) {
  return visor.evaluate(() => {
    const cabe = (r) =>
      r.top >= -0.5 && r.left >= -0.5 && r.bottom <= innerHeight + 0.5 && r.right <= innerWidth + 0.5;
    const cruzam = (a, b) =>
      a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
    // The lines of text an element's words take.
    const linhasDeTexto = (el) => {
      const g = document.createRange();
      g.selectNodeContents(el);
      const altura = parseFloat(getComputedStyle(el).fontSize) / 2;
      const topos = [];
      for (const r of g.getClientRects())
        if (r.width > 0 && !topos.some((t) => Math.abs(t - r.top) < altura)) topos.push(r.top);
      return topos.length;
    };
    const total = document.querySelector('[data-visor-total]');
    const caixaTotal = total.getBoundingClientRect();
    const lista = total.closest('.visor').querySelector('ul');
    const caixaLista = lista.getBoundingClientRect();
    const aVista = [...lista.querySelectorAll('li')].filter((li) => {
      const r = li.getBoundingClientRect();
      return cabe(r) && r.top >= caixaLista.top - 0.5 && r.bottom <= caixaLista.bottom + 0.5;
    });
    return {
      linhas: aVista.map((li) => Number(/Artigo (\d\d)/.exec(li.textContent)?.[1])),
      inteiras: aVista.every(
        (li) => linhasDeTexto(li) === 1 && !cruzam(li.getBoundingClientRect(), caixaTotal),
      ),
      totalInteiro: cabe(caixaTotal) && linhasDeTexto(total) === 1,
      vezesDoTotal: document.body.innerText.split(total.textContent).length - 1,
    };
  });
}

test('o ecrã do cliente com vinte linhas: um total, as mais recentes à vista, a 800×600 e em ecrã inteiro', async () => {
  // Twenty articles, some with long names and large prices.
  const { taxas } = await servidor.chamar('tabelas');
  const nomes = Array.from({ length: 20 }, (_, i) =>
    i % 3 === 0
      ? `Artigo ${String(i + 1).padStart(2, '0')} de uma marca com um nome muito comprido para o ecrã`
      : `Artigo ${String(i + 1).padStart(2, '0')}`,
  );
  for (const [i, descricao] of nomes.entries())
    await servidor.chamar('artigos.guardar', {
      taxa_iva_id: taxas[0].id,
      referencia: `VIS-${String(i + 1).padStart(2, '0')}`,
      descricao,
      tipo: 'S',
      preco1: 1234500 + i * 1000001,
    });

  // The customer window beside the till, at the size the till opens it.
  const visor = await contexto.newPage();
  await visor.setViewportSize({ width: 800, height: 600 });
  await visor.goto(servidor.url + '#/visor-cliente');
  await visor.getByRole('heading', { name: 'Bem-vindo' }).waitFor();

  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  const linhas = pagina.getByRole('table', { name: 'Linhas da venda' });
  for (let i = 1; i <= 20; i++) {
    await artigo.fill(`VIS-${String(i).padStart(2, '0')}`);
    await artigo.press('Enter');
    await linhas
      .locator('tbody tr')
      .nth(i - 1)
      .waitFor();
  }
  const total = await pagina.locator('[data-total-venda]').textContent();
  await visor.waitForFunction(
    (t) =>
      document.querySelector('[data-visor-total]')?.textContent === t &&
      /Artigo 20/.test(document.body.innerText),
    total,
  );

  for (const [tamanho, nome] of [
    [{ width: 800, height: 600 }, '108-ecra-do-cliente-800x600'],
    [{ width: 1920, height: 1080 }, '108-ecra-do-cliente-1920x1080'],
  ]) {
    await visor.setViewportSize(tamanho);
    await visor.waitForTimeout(150);
    await visor.screenshot({ path: path.join(CAPTURAS, nome + '.png') });
    const v = await vistaDoVisor(visor);
    const onde = `a ${tamanho.width}×${tamanho.height}`;
    assert.equal(v.vezesDoTotal, 1, `o total aparece uma vez ${onde}`);
    assert.ok(v.totalInteiro, `o total cabe numa linha ${onde}`);
    assert.ok(v.inteiras, `cada linha cabe numa linha sem tapar o total ${onde}`);
    assert.ok(v.linhas.length >= 5, `${v.linhas.length} linhas à vista ${onde}`);
    // The newest lines, in order, down to the last one read.
    const primeira = 21 - v.linhas.length;
    assert.deepEqual(
      v.linhas,
      Array.from({ length: v.linhas.length }, (_, i) => primeira + i),
      `as linhas à vista ${onde}`,
    );
  }
  await visor.close();
  assert.deepEqual(errosPagina, []);
});
