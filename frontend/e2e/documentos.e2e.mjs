// Browser tests of the commercial documents and the fiscal screens against the real program, on the same
// harness as the other browser tests: headless Debian chromium driven by playwright-core, the test server and
// a `vormali --consola` child on a fresh data folder. The installation (with two articles) and a customer are
// made through the console; the invoice, its view, its cancellation and the SAF-T file go through the
// screens. Each screen is photographed into VORMALI_CAPTURAS (else e2e/capturas/).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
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

let servidor;
let contexto;
let pagina;
let pastaPerfil;
let casa;
const errosPagina = [];

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, nome + '.png'), fullPage: true });
}

const menu = () => pagina.getByRole('navigation', { name: 'Menu principal' });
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

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  // The SAF-T file goes to the user's Downloads: here, a Downloads of a temporary home.
  casa = await mkdtemp(path.join(tmpdir(), 'vormali-casa-'));
  await mkdir(path.join(casa, 'Downloads'));
  process.env.HOME = casa;
  servidor = await iniciarServidor();
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Papelaria Mutamba, Lda', nif: '5417000000' },
    admin: ADMIN,
    ramo: 'servicos',
    modo: 'loja',
    base: {
      artigos: [
        { referencia: 'CAD-A4', descricao: 'Caderno A4', preco: 100000, tipo: 'S' },
        { referencia: 'CAN-AZ', descricao: 'Caneta azul', preco: 25000, tipo: 'S' },
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  await servidor.chamar('entidades.guardar', {
    tipo: 'C',
    nome: 'Escola Primária do Kilamba',
    nif: '5000123456',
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
  if (casa) await rm(casa, { recursive: true, force: true });
});

let numero = '';

test('uma factura de duas linhas com desconto, vista, anulada com motivo', async () => {
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  await pagina.getByLabel('Tipo de documento').selectOption('FT');

  // The customer by a search; the first article by a search, the second by its code and Enter (a scan).
  await pagina.getByLabel('Cliente', { exact: true }).fill('Kilamba');
  await pagina.getByRole('option', { name: /Escola Primária do Kilamba/ }).click();
  await pagina.locator('[data-entidade]', { hasText: 'Escola Primária do Kilamba' }).waitFor();
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await artigo.fill('Caderno');
  await pagina.getByRole('option', { name: /Caderno A4/ }).click();
  await artigo.fill('CAN-AZ');
  await artigo.press('Enter');
  const linhas = pagina.getByRole('table', { name: 'Linhas do documento' });
  await linhas.getByRole('cell', { name: 'CAN-AZ Caneta azul' }).waitFor();

  // Three notebooks at 10 %: 3 × 1 000 − 300 = 2 700 + 378 of VAT; one pen: 250 + 35.
  await pagina.getByLabel('Quantidade de Caderno A4').fill('3');
  await pagina.getByLabel('Desconto de Caderno A4').fill('10');
  await pagina.getByLabel('Desconto de Caderno A4').blur();
  const total = pagina.locator('[data-total]');
  await pagina.waitForFunction(() => document.querySelector('[data-total]')?.textContent === '3 363,00 Kz');
  const resumo = await pagina
    .getByRole('table', { name: 'Resumo do IVA' })
    .locator('tbody tr')
    .allTextContents();
  assert.deepEqual(resumo, ['14 %2 950,00 Kz413,00 Kz']);
  await captura('60-editor-factura');

  await pagina.getByRole('button', { name: 'Emitir factura' }).click();
  await aviso('emitida');
  const cabeca = pagina.getByRole('heading', { level: 1, name: /^Factura FT / });
  await cabeca.waitFor();
  numero = (await cabeca.textContent()).replace('Factura ', '');

  // The preview's total is the back end's.
  const [emitido] = await servidor.chamar('documentos.listar', { q: numero });
  assert.equal(emitido.total, 336300);
  assert.equal(await pagina.locator('[data-total-documento]').textContent(), '3 363,00 Kz');
  const certificacao = await pagina.locator('[data-certificacao]').textContent();
  assert.ok(
    certificacao.startsWith(emitido.hash_controlo + '-Processado por programa válido n.º '),
    'linha de certificação: ' + certificacao,
  );
  const folha = pagina.getByRole('article', { name: 'Pré-visualização da impressão' });
  await folha.getByText('Escola Primária do Kilamba').waitFor();
  await folha.getByText('Caneta azul').waitFor();
  await captura('61-documento');

  // The cancellation asks for its reason; the back end's refusal shows in the dialog.
  await pagina.getByRole('button', { name: 'Anular' }).click();
  await dialogo().getByRole('button', { name: 'Anular documento' }).click();
  await dialogo().getByText('Indique o motivo da anulação, com pelo menos 5 caracteres visíveis.').waitFor();
  await dialogo().getByLabel('Motivo da anulação').fill('Quantidades trocadas pelo cliente');
  await dialogo().getByRole('button', { name: 'Anular documento' }).click();
  await aviso('anulada');
  await pagina.getByText('Anulada: Quantidades trocadas pelo cliente').waitFor();
  const [anulado] = await servidor.chamar('documentos.listar', { q: numero });
  assert.equal(anulado.estado, 'A');

  // The list shows it cancelled.
  await menu().getByRole('link', { name: 'Documentos emitidos' }).click();
  await titulo('Documentos');
  const linha = pagina.locator('table[aria-label="Documentos"] tbody tr', { hasText: numero });
  await linha.getByText('Anulado').waitFor();
  await captura('62-documentos');
  assert.deepEqual(errosPagina, []);
});

// The list by area, each area through its own types, and a search that names the whole series, as a cashier
// types it before the number.
test('a lista por área e pela série inteira', async () => {
  assert.ok(numero, 'a factura do primeiro caso');
  const serie = numero.slice(0, numero.indexOf('/') + 1);
  await menu().getByRole('link', { name: 'Documentos emitidos' }).click();
  await titulo('Documentos');
  const tabela = pagina.locator('table[aria-label="Documentos"]');
  const linha = tabela.locator('tbody tr', { hasText: numero });
  await linha.waitFor();

  await pagina.getByLabel('Área').selectOption({ label: 'Compras' });
  await pagina.getByText('Nenhum documento no período.').waitFor();
  await pagina.getByLabel('Área').selectOption({ label: 'Vendas' });
  await linha.waitFor();
  await pagina.getByLabel('Procurar').fill(serie);
  await linha.waitFor();
  await pagina.getByLabel('Procurar').fill(serie + '9');
  await pagina.getByText('Nenhum documento no período.').waitFor();
  await pagina.getByLabel('Procurar').fill(serie);
  await linha.waitFor();
  assert.equal(await tabela.locator('tbody tr').count(), 1);
  await captura('63-documentos-area-serie');
  assert.deepEqual(errosPagina, []);
});

// A notebook on two lines of one invoice-receipt: one at 1 140,00 and ten at 50 %, 6 840,00. The user credits
// five of the discounted ones by giving their discount, then credits what is left with "Creditar o
// disponível": the two notes come to the invoice, each as the editor showed it.
test('uma devolução de um artigo em duas linhas é creditada pelo que o cliente pagou', async () => {
  const artigos = await servidor.chamar('artigos.listar', {});
  const caderno = artigos.find((a) => a.referencia === 'CAD-A4').id;
  const { id: cliente } = await servidor.chamar('entidades.guardar', {
    tipo: 'C',
    nome: 'Colégio da Samba',
    nif: '5000654321',
  });
  const { documento: venda } = await servidor.chamar('documentos.emitir', {
    tipo: 'FR',
    entidade_id: cliente,
    linhas: [
      { artigo_id: caderno, quantidade: 1 },
      { artigo_id: caderno, quantidade: 10, desconto_pct: 50 },
    ],
    pagamentos: [{ modo: 'NU', valor: 684000 }],
  });
  assert.equal(venda.total, 684000);

  const creditar = async ({ disponivel, quantidade, desconto, previsto }) => {
    await menu().getByRole('link', { name: 'Novo documento' }).click();
    await titulo('Novo documento');
    await pagina.getByLabel('Tipo de documento').selectOption('NC');
    await pagina.getByLabel('Procurar o documento a creditar').fill(venda.numero_doc);
    await pagina
      .getByRole('list', { name: 'Documentos que se podem creditar' })
      .getByRole('button', { name: new RegExp(venda.numero_doc) })
      .click();
    await pagina.getByRole('button', { name: 'Creditar o disponível' }).click();
    await pagina.waitForFunction(
      (t) => document.querySelector('[data-total]')?.textContent === t,
      disponivel,
    );
    const q = pagina.getByLabel('Quantidade de Caderno A4');
    if (quantidade) await q.fill(quantidade);
    if (desconto) await pagina.getByLabel('Desconto de Caderno A4').fill(desconto);
    await q.blur();
    await pagina.waitForFunction((t) => document.querySelector('[data-total]')?.textContent === t, previsto);
    await pagina.getByLabel('Motivo', { exact: true }).fill('Devolução de cadernos');
    await pagina.getByRole('button', { name: /^Emitir / }).click();
    await aviso(/Nota de Crédito .* emitida\./);
    await titulo(/^Nota de Crédito /);
    assert.equal(await pagina.locator('[data-total-documento]').textContent(), previsto);
  };

  // What is left is shown at what was paid for it; five named by their 50 % are what those five cost.
  await creditar({
    disponivel: '6 840,00 Kz',
    quantidade: '5',
    desconto: '50',
    previsto: '2 850,00 Kz',
  });
  await creditar({ disponivel: '3 990,00 Kz', previsto: '3 990,00 Kz' });
  const resto = await servidor.chamar('documentos.creditavel', { id: venda.id });
  assert.equal(resto.disponivel, 0);
  assert.deepEqual(errosPagina, []);
});

test('o ficheiro SAF-T do mês, com o nome, a pasta e as contagens', async () => {
  await menu().getByRole('link', { name: 'SAF-T (AO)' }).click();
  await titulo('SAF-T (AO)');
  // The screen says which period it opened on: this month, by its name and its dates; and then the one chosen.
  const MESES =
    'Janeiro Fevereiro Março Abril Maio Junho Julho Agosto Setembro Outubro Novembro Dezembro'.split(' ');
  const p2 = (n) => String(n).padStart(2, '0');
  const mes = (d, qual) => {
    const [a, mm, fim] = [
      d.getFullYear(),
      p2(d.getMonth() + 1),
      new Date(d.getFullYear(), d.getMonth() + 1, 0),
    ];
    return `Período: ${MESES[d.getMonth()]} de ${a} (${qual}), de 01/${mm}/${a} a ${p2(fim.getDate())}/${mm}/${a}.`;
  };
  const hoje = new Date();
  assert.equal(await pagina.locator('[data-periodo]').textContent(), mes(hoje, 'este mês'));
  await pagina.getByRole('button', { name: 'Mês anterior' }).click();
  const anterior = mes(new Date(hoje.getFullYear(), hoje.getMonth() - 1, 1), 'o mês anterior');
  await pagina.locator('[data-periodo]', { hasText: anterior }).waitFor();
  await pagina.getByRole('button', { name: 'Este mês' }).click();
  await pagina.locator('[data-periodo]', { hasText: mes(hoje, 'este mês') }).waitFor();
  // A period that passes into the next year is offered the year's end: a file covers one fiscal year.
  const ano = new Date().getFullYear();
  const ate = pagina.getByLabel('Até', { exact: true });
  await ate.fill(`31/01/${ano + 1}`);
  const aviso = pagina.locator('[data-periodo-dois-anos]');
  await aviso.waitFor();
  await aviso.getByRole('button', { name: `Até 31/12/${ano}` }).click();
  await aviso.waitFor({ state: 'detached' });
  assert.equal(await ate.inputValue(), `31/12/${ano}`);
  await pagina.getByRole('button', { name: 'Este mês' }).click();
  await pagina.getByRole('button', { name: 'Exportar' }).click();
  const nome = pagina.locator('[data-ficheiro]');
  await nome.waitFor();
  const ficheiro = await nome.textContent();
  assert.match(ficheiro, /^SAFT_AO_5417000000_\d{4}-\d{2}-01_\d{4}-\d{2}-\d{2}\.xml$/);
  assert.ok(existsSync(path.join(casa, 'Downloads', ficheiro)), 'o ficheiro está nas Transferências');
  await pagina.getByText(path.join(casa, 'Downloads'), { exact: true }).waitFor();
  const contagens = pagina.getByLabel('Conteúdo do ficheiro');
  await contagens.getByText('Facturas').waitFor();
  await captura('63-saft');
  assert.deepEqual(errosPagina, []);
});

test('um NIF da empresa de antes da regra: aviso no início e o SAF-T recusado com o mesmo texto', async () => {
  // A NIF stored before the company's NIF rule (an older copy, an import) is put back in the file.
  const nif = (valor) =>
    execFileSync('sqlite3', [
      '-cmd',
      '.timeout 10000',
      path.join(servidor.dados, 'sardup.db'),
      `UPDATE empresa SET nif = '${valor}'`,
    ]);
  nif('123');
  try {
    await menu().getByRole('link', { name: 'Início' }).click();
    const aviso = pagina.locator('[data-aviso-nif]');
    await aviso.waitFor();
    const texto = (await aviso.locator('span').textContent()) ?? '';
    assert.match(texto, /^O NIF da empresa \(123\) não é válido: .*Corrija-o em Empresa → Dados da empresa;/);
    await captura('63b-inicio-aviso-nif');

    await menu().getByRole('link', { name: 'SAF-T (AO)' }).click();
    await titulo('SAF-T (AO)');
    await pagina.getByRole('button', { name: 'Exportar' }).click();
    await pagina.locator('.alerta.erro', { hasText: texto }).waitFor();

    await menu().getByRole('link', { name: 'Início' }).click();
    await aviso.getByRole('link', { name: 'Abrir os dados da empresa' }).click();
    await titulo('Dados da empresa');
  } finally {
    nif('5417000000');
  }
  assert.deepEqual(errosPagina, []);
});

test('séries, facturação electrónica e integridade abrem e ficam fotografados', async () => {
  await menu().getByRole('link', { name: 'Séries' }).click();
  await titulo('Séries');
  await pagina.locator('table[aria-label="Séries"] tbody tr', { hasText: 'FT' }).first().waitFor();
  await captura('64-series');

  await menu().getByRole('link', { name: 'Facturação electrónica' }).click();
  await titulo('Facturação electrónica');
  await pagina.locator('[data-chave-software]', { hasText: 'Sem chave.' }).waitFor();
  await captura('65-facturacao-electronica');
  await pagina.getByRole('tab', { name: 'Fila de envio' }).click();
  await pagina.getByText('Nenhum documento na fila.').waitFor();

  await menu().getByRole('link', { name: 'Verificação de integridade' }).click();
  await titulo('Verificação de integridade');
  await pagina.getByRole('button', { name: 'Verificar agora' }).click();
  await pagina.locator('[data-integridade="ok"]').waitFor();
  await pagina
    .getByRole('table', { name: 'Séries verificadas' })
    .getByText(numero.split('/')[0].split(' ')[1])
    .first()
    .waitFor();
  await captura('66-integridade');
  assert.deepEqual(errosPagina, []);
});

test('o documento A4 mostra o texto do motivo de isenção ao lado da linha a 0 %; a tabela dos motivos', async () => {
  // An exempt book (0 %, reason M13) sold through the console, in the browser's session.
  const { taxas } = await servidor.chamar('tabelas');
  const isenta = taxas.find((t) => t.percentagem === 0);
  const { id: livro } = await servidor.chamar('artigos.guardar', {
    taxa_iva_id: isenta.id,
    motivo_isencao: 'M13',
    referencia: 'LIV-01',
    descricao: 'Livro de leitura',
    tipo: 'S',
    preco1: 150000,
  });
  const { documento } = await servidor.chamar('documentos.emitir', {
    tipo: 'FR',
    linhas: [{ artigo_id: livro, quantidade: 1 }],
    pagamentos: [{ modo: 'NU', valor: 150000 }],
  });

  await ir('/documentos/' + documento.id);
  const folha = pagina.getByRole('article', { name: 'Pré-visualização da impressão' });
  const linha = folha.locator('tbody tr', { hasText: 'Livro de leitura' });
  await linha.waitFor();
  assert.equal(
    await linha.locator('[data-isencao]').textContent(),
    'Isenção: M13 – Isento nos termos da alínea d) do nº1 do artigo 12.º do CIVA',
  );
  assert.match(await linha.locator('td.num').nth(3).textContent(), /^0 % \(M13\)$/);
  await captura('67-documento-isento');

  // The lookup tables list the reasons as the tax authority publishes them, with their law, read only.
  await ir('/tabelas');
  await titulo('Tabelas');
  await pagina.getByRole('tab', { name: 'Motivos de isenção' }).click();
  const motivos = pagina.getByRole('table', { name: 'Motivos de isenção' });
  const m20 = motivos.locator('tbody tr', { hasText: 'M20' });
  await m20.waitFor();
  assert.deepEqual(await m20.locator('td').allTextContents(), [
    'M20',
    'Isento nos termos da alínea k) do nº1 do artigo 12.º do CIVA',
    'Artigo 12.º do CIVA',
  ]);
  assert.equal(await motivos.locator('tbody tr').count(), 39);
  assert.equal(await pagina.getByRole('button', { name: 'Nova linha' }).count(), 0);
  await captura('68-motivos-isencao');
  assert.deepEqual(errosPagina, []);
});

/** "YYYY-MM-DD" of today moved by `dias`, and the same day as the screens write it. */
function dia(dias) {
  const d = new Date();
  d.setDate(d.getDate() + dias);
  const p2 = (n) => String(n).padStart(2, '0');
  return `${p2(d.getDate())}/${p2(d.getMonth() + 1)}/${d.getFullYear()}`;
}

/** The editor on a new document of type `tipo`, for the customer of the school, with `artigo` on a line. */
async function facturaAEscola(tipo, artigo) {
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  await pagina.getByLabel('Tipo de documento').selectOption(tipo);
  await pagina.getByLabel('Cliente', { exact: true }).fill('Kilamba');
  await pagina.getByRole('option', { name: /Escola Primária do Kilamba/ }).click();
  await pagina.locator('[data-entidade]', { hasText: 'Escola Primária do Kilamba' }).waitFor();
  const caixa = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await caixa.fill(artigo);
  await caixa.press('Enter');
  await pagina.getByRole('table', { name: 'Linhas do documento' }).locator('tbody tr').first().waitFor();
}

async function emitirEAbrir(botao) {
  await pagina.getByRole('button', { name: botao }).click();
  await aviso('emitida');
  const cabeca = pagina.getByRole('heading', { level: 1, name: /^Factura FT / });
  await cabeca.waitFor();
  return (await cabeca.textContent()).replace('Factura ', '');
}

test('o prazo de pagamento dá o vencimento: 30 dias na factura e nas contas a receber; uma data escrita fica', async () => {
  await facturaAEscola('FT', 'CAN-AZ');
  const vencimento = pagina.getByLabel('Vencimento', { exact: true });
  assert.equal(await vencimento.inputValue(), '');
  // The term chosen fills the due date from today; another term moves it.
  await pagina.getByLabel('Prazo de pagamento').selectOption({ label: '15 dias' });
  assert.equal(await vencimento.inputValue(), dia(15));
  await pagina.getByLabel('Prazo de pagamento').selectOption({ label: '30 dias' });
  assert.equal(await vencimento.inputValue(), dia(30));
  await captura('69-factura-prazo');
  const numero = await emitirEAbrir('Emitir factura');

  // The document falls due in 30 days, on paper and in the accounts receivable, and is not overdue.
  const folha = pagina.getByRole('article', { name: 'Pré-visualização da impressão' });
  await folha.getByText(dia(30), { exact: true }).waitFor();
  const [doc] = await servidor.chamar('documentos.listar', { q: numero });
  const esperado = dia(30).split('/').reverse().join('-');
  assert.equal(doc.data_vencimento, esperado);
  await menu().getByRole('link', { name: 'Contas a receber' }).click();
  await titulo('Contas a receber');
  const linha = pagina
    .getByRole('table', { name: 'Documentos em aberto' })
    .locator('tbody tr', { hasText: numero });
  await linha.getByRole('cell', { name: dia(30), exact: true }).waitFor();
  assert.equal((await linha.locator('td').nth(3).textContent()).trim(), '');
  await pagina.getByLabel('Só os vencidos').check();
  await linha.waitFor({ state: 'detached' });

  // A date typed over the term's is the one kept.
  await facturaAEscola('FT', 'CAN-AZ');
  await pagina.getByLabel('Prazo de pagamento').selectOption({ label: '15 dias' });
  assert.equal(await vencimento.inputValue(), dia(15));
  await vencimento.fill(dia(20));
  await vencimento.blur();
  await pagina.getByLabel('Prazo de pagamento').selectOption({ label: '30 dias' });
  assert.equal(await vencimento.inputValue(), dia(20));
  const segundo = await emitirEAbrir('Emitir factura');
  const [outro] = await servidor.chamar('documentos.listar', { q: segundo });
  assert.equal(outro.data_vencimento, dia(20).split('/').reverse().join('-'));
  assert.deepEqual(errosPagina, []);
});

test('uma pró-forma passa a factura a partir da sua vista, da sua linha e do quadro, e fica facturada', async () => {
  const [escola] = await servidor.chamar('entidades.listar', { tipo: 'C', q: 'Kilamba' });
  const { artigos } = { artigos: await servidor.chamar('artigos.listar', { q: 'CAD-A4' }) };
  const proforma = async (quantidade) =>
    (
      await servidor.chamar('documentos.emitir', {
        tipo: 'PP',
        entidade_id: escola.id,
        linhas: [{ artigo_id: artigos[0].id, quantidade, desconto_pct: 5 }],
      })
    ).documento;
  const [pp1, pp2, pp3] = [await proforma(2), await proforma(3), await proforma(4)];

  // From its view: the invoice takes its customer and its lines, at its price and discount, and names it.
  await ir('/documentos/' + pp1.id);
  await titulo(`Factura Proforma ${pp1.numero_doc}`);
  await pagina.getByRole('button', { name: 'Facturar' }).click();
  await titulo('Novo documento');
  await pagina.locator('[data-origem-conversao]', { hasText: pp1.numero_doc }).waitFor();
  await pagina.locator('[data-entidade]', { hasText: 'Escola Primária do Kilamba' }).waitFor();
  await pagina
    .getByRole('table', { name: 'Linhas do documento' })
    .getByRole('cell', { name: 'CAD-A4 Caderno A4' })
    .waitFor();
  assert.equal(await pagina.getByLabel('Tipo de documento').inputValue(), 'FT');
  const centimos = (t) => Math.round(Number(t.replace(/[^\d,-]/g, '').replace(',', '.')) * 100);
  await pagina.locator('[data-total]').waitFor();
  assert.equal(centimos(await pagina.locator('[data-total]').textContent()), pp1.total);
  await captura('70-factura-da-proforma');
  const ft1 = await emitirEAbrir('Emitir factura');
  const folha = pagina.getByRole('article', { name: 'Pré-visualização da impressão' });
  await folha.getByText(pp1.numero_doc, { exact: true }).waitFor();
  const [f1] = await servidor.chamar('documentos.listar', { q: ft1 });
  assert.equal(f1.total, pp1.total);
  // The pro-forma reads as invoiced, by that invoice, and offers no second invoice.
  await ir('/documentos/' + pp1.id);
  await pagina.locator('[data-facturado]', { hasText: `Facturada em Factura ${ft1}.` }).waitFor();
  assert.equal(await pagina.getByRole('button', { name: 'Facturar' }).count(), 0);

  // From its row in the list.
  await menu().getByRole('link', { name: 'Documentos emitidos' }).click();
  await titulo('Documentos');
  await pagina.getByRole('button', { name: 'Facturar ' + pp2.numero_doc }).click();
  await pagina.locator('[data-origem-conversao]', { hasText: pp2.numero_doc }).waitFor();
  await emitirEAbrir('Emitir factura');
  await menu().getByRole('link', { name: 'Documentos emitidos' }).click();
  const linha = pagina.locator('table[aria-label="Documentos"] tbody tr', { hasText: pp2.numero_doc });
  await linha.getByText('Facturada').waitFor();
  assert.equal(await linha.getByRole('button', { name: /^Facturar/ }).count(), 0);

  // From the board of proposals and orders: it moves to the converted, naming its invoice.
  await menu().getByRole('link', { name: 'Propostas e encomendas' }).click();
  await titulo('Propostas e encomendas');
  await pagina.getByRole('button', { name: 'Facturar ' + pp3.numero_doc }).click();
  await pagina.locator('[data-origem-conversao]', { hasText: pp3.numero_doc }).waitFor();
  const ft3 = await emitirEAbrir('Emitir factura');
  await menu().getByRole('link', { name: 'Propostas e encomendas' }).click();
  const convertidos = pagina.getByRole('region', { name: 'Convertidos' });
  await convertidos.getByText(`passou a FT ${ft3.replace(/^FT /, '')}`, { exact: false }).waitFor();
  for (const pp of [pp1, pp2, pp3]) await convertidos.getByText(pp.numero_doc, { exact: true }).waitFor();
  await captura('71-quadro-facturadas');
  assert.deepEqual(errosPagina, []);
});

test('sair de um documento a meio pergunta primeiro, e o documento espera por quem volta', async () => {
  await facturaAEscola('FT', 'CAN-AZ');
  const linhas = pagina.getByRole('table', { name: 'Linhas do documento' });
  await pagina.getByLabel('Quantidade de Caneta azul').fill('7');
  const pergunta = pagina.getByRole('dialog', { name: 'Sair do documento por emitir?' });

  // Another menu entry asks; "Cancelar" stays, with everything as it was.
  await menu().getByRole('link', { name: 'Artigos', exact: true }).click();
  await pergunta.waitFor();
  await captura('72-sair-do-documento');
  await pergunta.getByRole('button', { name: 'Cancelar' }).click();
  await pergunta.waitFor({ state: 'detached' });
  await titulo('Novo documento');
  assert.equal(await pagina.getByLabel('Quantidade de Caneta azul').inputValue(), '7');
  assert.equal(await pagina.evaluate(() => window.location.hash), '#/emitir');

  // The back button asks as well.
  await pagina.goBack();
  await pergunta.waitFor();
  await pergunta.getByRole('button', { name: 'Cancelar' }).click();
  await titulo('Novo documento');
  await linhas.getByRole('cell', { name: 'CAN-AZ Caneta azul' }).waitFor();

  // Closing the page asks too (the browser's own question), and staying keeps it.
  const fecho = new Promise((r) => pagina.once('dialog', (d) => r(d)));
  await pagina.close({ runBeforeUnload: true });
  const d = await fecho;
  assert.equal(d.type(), 'beforeunload');
  await d.dismiss();
  assert.equal(pagina.isClosed(), false);

  // Leaving to create what the document lacks, it is found again on the way back.
  await menu().getByRole('link', { name: 'Artigos', exact: true }).click();
  await pergunta.getByRole('button', { name: 'Sair' }).click();
  await titulo('Artigos');
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  await pagina
    .locator('[data-rascunho]', { hasText: 'Continua o documento que deixou por emitir.' })
    .waitFor();
  await pagina.locator('[data-entidade]', { hasText: 'Escola Primária do Kilamba' }).waitFor();
  assert.equal(await pagina.getByLabel('Quantidade de Caneta azul').inputValue(), '7');
  assert.equal(await pagina.getByLabel('Tipo de documento').inputValue(), 'FT');

  // Issued, it is gone: leaving asks nothing, and the next document starts empty.
  await emitirEAbrir('Emitir factura');
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  await pagina.getByText('Ainda sem linhas: procure ou leia um artigo.').waitFor();
  assert.equal(await pagina.locator('[data-rascunho]').count(), 0);
  await menu().getByRole('link', { name: 'Início' }).click();
  await pagina.waitForFunction(() => window.location.hash === '#/');
  await pagina.getByRole('heading', { level: 1, name: 'Novo documento' }).waitFor({ state: 'detached' });
  assert.equal(await pergunta.count(), 0);
  assert.deepEqual(errosPagina, []);
});
