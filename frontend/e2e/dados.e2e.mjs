// Browser tests of data that must not be lost or shown raw, against the real program on the same harness as the
// other browser tests: a dialog with typed data survives Escape in its calendar and a click beside it, keeps
// the focus, and asks before it is thrown away with the safe answer at hand; an impossible date stops
// "Guardar", and a list's filter refuses it without dropping its date; no export (the SAF-T file, a report's
// CSV) goes while a date field shows its error; "Limpar" asks; the credit note's reason is asked for at its
// field; amounts, dates, rates and chart figures read in the program's own form; the stock report names its
// columns and the sales report shows each grouping's own figures; a success message does not follow the user
// to another screen; the tablet's menu drawer closes on Escape and on its current entry. Each changed screen
// is photographed at 1366×768 and 1024×768.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import {
  PASTA_CAPTURAS as CAPTURAS,
  TAMANHOS,
  abrirChromium,
  capturarNosDoisTamanhos,
  conchaDeTeste,
  iniciarServidor,
} from './servidor.mjs';

const ESPERA = 30_000;
const [LARGO, ESTREITO] = TAMANHOS;

const ADMIN = { nome: 'Ana Gestora', login: 'ana', senha: 'Gestao-2026' };
const CLIENTE = 'Escola Primária do Kilamba';

let servidor;
let contexto;
let pagina;
let pastaPerfil;
let factura;
let casa;
const errosPagina = [];

/** The screen as it is, at 1366×768 and at 1024×768. */
const capturas = (nome) => capturarNosDoisTamanhos(pagina, nome);

const menu = () => pagina.getByRole('navigation', { name: 'Menu principal' });
const dialogo = (nome) => pagina.getByRole('dialog', { name: nome });
const DESCARTAR = 'Descartar o que escreveu?';

async function ir(rota) {
  await pagina.evaluate((r) => (window.location.hash = '#' + r), rota);
}

async function titulo(texto) {
  await pagina.getByRole('heading', { level: 1, name: texto }).waitFor({ timeout: ESPERA });
}

/** The text of a field's message: what its aria-describedby points to. */
/** The corners of the element (a calendar) that another element covers or a box around it cuts. */
async function cantosEscondidos(local) {
  return local.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const pontos = [
      [r.left + 3, r.top + 3],
      [r.right - 3, r.top + 3],
      [r.left + 3, r.bottom - 3],
      [r.right - 3, r.bottom - 3],
    ];
    return pontos.filter(([x, y]) => !el.contains(document.elementFromPoint(x, y))).map((p) => p.join(','));
  });
}

async function mensagemDoCampo(campo) {
  return campo.evaluate((el) => {
    const id = el.getAttribute('aria-describedby');
    return id ? (document.getElementById(id)?.textContent ?? '') : '';
  });
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  // The exported files go to the user's Downloads: here, those of a temporary home.
  casa = await mkdtemp(path.join(tmpdir(), 'vormali-casa-'));
  await mkdir(path.join(casa, 'Downloads'));
  servidor = await iniciarServidor({ env: { HOME: casa } });
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Papelaria Mutamba, Lda', nif: '5417000000' },
    admin: ADMIN,
    ramo: 'servicos',
    modo: 'loja',
    base: {
      familias: ['Papelaria'],
      artigos: [
        { referencia: 'CAD-A4', descricao: 'Caderno A4', familia: 'Papelaria', preco: 100000, tipo: 'P' },
        { referencia: 'CAN-AZ', descricao: 'Caneta azul', familia: 'Papelaria', preco: 25000, tipo: 'P' },
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  const { id: cliente } = await servidor.chamar('entidades.guardar', {
    tipo: 'C',
    nome: CLIENTE,
    nif: '5000123456',
  });
  const artigos = await servidor.chamar('artigos.listar', {});
  const id = (ref) => artigos.find((a) => a.referencia === ref).id;
  // Stock in, at cost, and an invoice of 30 notebooks: the stock report has values and the credit note an origin.
  await servidor.chamar('documentos.emitir', {
    tipo: 'ES',
    linhas: [
      { artigo_id: id('CAD-A4'), quantidade: 40, preco_unitario: 60000 },
      { artigo_id: id('CAN-AZ'), quantidade: 1200, preco_unitario: 12000 },
    ],
  });
  factura = await servidor.chamar('documentos.emitir', {
    tipo: 'FT',
    entidade_id: cliente,
    linhas: [{ artigo_id: id('CAD-A4'), quantidade: 30 }],
  });
  await servidor.chamar('auth.logout');

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, LARGO);
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().waitFor();
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (casa) await rm(casa, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('um diálogo com dados não se perde por engano, e uma data impossível não se guarda vazia', async () => {
  await ir('/series');
  await titulo('Séries');
  await pagina.getByRole('button', { name: 'Nova série' }).click();
  const d = dialogo('Nova série');
  await d.getByLabel('Código da série').fill('LOJA2');
  const desde = d.getByRole('textbox', { name: 'Em vigor desde' });
  await desde.fill('31/02/2024');

  // Escape in the calendar closes the calendar only; a click beside the dialog does nothing.
  await d.getByRole('button', { name: 'Abrir o calendário de Em vigor até' }).click();
  await d.getByRole('dialog', { name: 'Calendário de Em vigor até' }).waitFor();
  await pagina.keyboard.press('Escape');
  await d.getByRole('dialog', { name: 'Calendário de Em vigor até' }).waitFor({ state: 'detached' });
  await pagina.mouse.click(8, 8);
  await d.waitFor();
  // The focus stays in the dialog, after that click and after one on the dialog's own text, and Tab moves
  // through the dialog's controls, not the page's behind it.
  const focoNoDialogo = () => d.evaluate((el) => el.contains(document.activeElement));
  assert.ok(await focoNoDialogo(), 'o foco ficou no diálogo depois do clique ao lado');
  await d.getByRole('heading', { name: 'Nova série' }).click();
  assert.ok(await focoNoDialogo(), 'o foco ficou no diálogo depois do clique no título');
  for (const tecla of ['Tab', 'Shift+Tab', 'Shift+Tab']) {
    await pagina.keyboard.press(tecla);
    assert.ok(await focoNoDialogo(), `o foco ficou no diálogo depois de ${tecla}`);
  }
  // At 1024 px the calendar shows whole, over the dialog's edge, not cut by the dialog.
  await pagina.setViewportSize(ESTREITO);
  await d.getByRole('button', { name: 'Abrir o calendário de Em vigor até' }).click();
  const calendario = d.getByRole('dialog', { name: 'Calendário de Em vigor até' });
  await calendario.waitFor();
  await pagina.waitForFunction(() => getComputedStyle(document.querySelector('.calendario')).opacity === '1');
  assert.deepEqual(await cantosEscondidos(calendario), [], 'o calendário aparece inteiro');
  await pagina.screenshot({ path: path.join(CAPTURAS, '107-calendario-1024.png') });
  await pagina.keyboard.press('Escape');
  await calendario.waitFor({ state: 'detached' });
  await pagina.setViewportSize(LARGO);

  // "Guardar" with a date that does not exist: the field says so, keeps the focus, and nothing is saved.
  await d.getByRole('button', { name: 'Guardar' }).click();
  await pagina.waitForFunction(() => document.activeElement?.getAttribute('name') === 'data_inicio');
  assert.equal(await mensagemDoCampo(desde), 'Escreva a data como dd/mm/aaaa.');
  const series = await servidor.chamar('series.listar', {});
  assert.ok(!series.some((s) => s.serie === 'LOJA2'), 'a série não foi guardada');
  await capturas('96-serie-data-impossivel');

  // Escape asks first, with the safe answer at hand: Enter there (and a click beside it) keeps the dialog as
  // it was; ✕ and "Descartar" close it.
  await pagina.keyboard.press('Escape');
  const descartar = dialogo(DESCARTAR);
  await descartar.waitFor();
  assert.equal(
    await descartar.getByRole('button', { name: 'Cancelar' }).evaluate((b) => b === document.activeElement),
    true,
    '«Cancelar» tem o foco',
  );
  await capturas('97-descartar-o-que-escreveu');
  await pagina.mouse.click(8, 8);
  await descartar.waitFor({ state: 'detached' });
  assert.ok(await focoNoDialogo(), 'o foco voltou ao diálogo');
  await pagina.keyboard.press('Escape');
  await descartar.getByRole('button', { name: 'Cancelar' }).waitFor();
  await pagina.keyboard.press('Enter');
  await descartar.waitFor({ state: 'detached' });
  assert.equal(await d.getByLabel('Código da série').inputValue(), 'LOJA2');
  await d.getByRole('button', { name: 'Fechar' }).first().click();
  await dialogo(DESCARTAR).getByRole('button', { name: 'Descartar' }).click();
  await d.waitFor({ state: 'detached' });
  assert.deepEqual(errosPagina, []);
});

test('uma data impossível num filtro de lista é recusada com a sua mensagem, e o filtro fica', async () => {
  await ir('/documentos');
  await titulo('Documentos');
  // The list's calls, as the page sends them.
  const listagem = (quando) =>
    pagina.waitForRequest((r) => {
      if (!r.url().endsWith('/rpc') || r.method() !== 'POST') return false;
      const c = JSON.parse(r.postData() ?? '{}');
      return c.method === 'documentos.listar' && quando(c.params);
    });
  const p2 = (n) => String(n).padStart(2, '0');
  const d = new Date();
  d.setDate(d.getDate() + 1);
  const amanha = `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}`;
  const de = pagina.getByRole('textbox', { name: 'De', exact: true });

  // From tomorrow: no document yet.
  const primeira = listagem((x) => x.de === amanha);
  await de.fill(`${p2(d.getDate())}/${p2(d.getMonth() + 1)}/${d.getFullYear()}`);
  await primeira;
  await pagina.getByText('Nenhum documento no período.').waitFor();

  // The 31st of February: the field says so at once and keeps the text; the list keeps the date it had.
  await de.fill('31/02/2026');
  await pagina.waitForFunction(() =>
    document.querySelector('input[name="de"]')?.getAttribute('aria-invalid'),
  );
  assert.equal(await mensagemDoCampo(de), 'Escreva a data como dd/mm/aaaa.');
  assert.equal(await de.inputValue(), '31/02/2026');
  const seguinte = listagem((x) => x.grupo === 'VENDAS');
  await pagina.getByLabel('Área').selectOption('VENDAS');
  assert.equal((await seguinte).postDataJSON().params.de, amanha, 'o filtro guardou a última data');
  await pagina.getByText('Nenhum documento no período.').waitFor();
  assert.equal(await de.inputValue(), '31/02/2026');
  await capturas('110-filtro-data-impossivel');
  assert.deepEqual(errosPagina, []);
});

test('uma exportação não sai enquanto uma data mostra o seu erro: o SAF-T e o CSV de um relatório', async () => {
  // The exports the page asks for, as it sends them.
  const exportacoes = [];
  const ouvir = (r) => {
    if (!r.url().endsWith('/rpc') || r.method() !== 'POST') return;
    const c = r.postDataJSON();
    if (/^(saft\.exportar|sistema\.exportar)/.test(c?.method ?? '')) exportacoes.push([c.method, c.params]);
  };
  pagina.on('request', ouvir);
  const focada = () => pagina.evaluate(() => document.activeElement?.labels?.[0]?.textContent ?? '');

  // The 31st of November: the field keeps the period's last good end (this month's), so an export now would
  // take a period other than the one on screen. It is refused, at the field.
  await ir('/saft');
  await titulo('SAF-T (AO)');
  const de = pagina.getByRole('textbox', { name: 'De', exact: true });
  const ate = pagina.getByRole('textbox', { name: 'Até', exact: true });
  await de.fill('01/11/2026');
  await ate.fill('31/11/2026');
  assert.equal(await mensagemDoCampo(ate), 'Escreva a data como dd/mm/aaaa.');
  await pagina.getByRole('button', { name: 'Exportar' }).click();
  await pagina
    .getByRole('alert')
    .getByText('Corrija a data assinalada: escreva-a como dd/mm/aaaa.', { exact: true })
    .waitFor();
  assert.equal(await focada(), 'Até');
  assert.equal(await pagina.getByText('Ficheiro gravado').count(), 0);
  await capturas('111-saft-data-impossivel');

  // Corrected, the refusal goes at once, and the file is of the period on screen.
  await ate.fill('30/11/2026');
  await pagina.getByText('Corrija a data assinalada', { exact: false }).waitFor({ state: 'detached' });
  await pagina.getByRole('button', { name: 'Exportar' }).click();
  assert.match(await pagina.locator('[data-ficheiro]').textContent(), /_2026-11-01_2026-11-30\.xml$/);
  assert.deepEqual(exportacoes, [['saft.exportar', { de: '2026-11-01', ate: '2026-11-30' }]]);

  // A report's CSV likewise: refused while its "De" is wrong, its rows being those of the last good date.
  await ir('/relatorios');
  await titulo('Relatórios');
  const deRelatorio = pagina.getByRole('textbox', { name: 'De', exact: true });
  await deRelatorio.fill('31/11/2026');
  await pagina.getByRole('button', { name: 'Exportar CSV' }).click();
  const recusa = pagina.locator('.aviso', { hasText: 'Corrija a data assinalada' });
  await recusa.waitFor();
  assert.equal(await focada(), 'De');
  assert.equal(exportacoes.length, 1, 'nenhum CSV gravado');
  await recusa.getByRole('button', { name: 'Fechar aviso' }).click();
  await recusa.waitFor({ state: 'detached' });
  // Refused again, the notice goes by itself once the date is corrected, and stays while it is not.
  await pagina.getByRole('button', { name: 'Exportar CSV' }).click();
  await recusa.waitFor();
  await deRelatorio.fill('31/11/202');
  await pagina.waitForTimeout(300);
  await recusa.waitFor();
  await deRelatorio.fill('30/11/2026');
  await recusa.waitFor({ state: 'detached' });
  assert.equal(exportacoes.length, 1, 'nenhum CSV gravado');
  pagina.off('request', ouvir);
  assert.deepEqual(errosPagina, []);
});

test('o documento: Limpar pergunta, valores e datas na forma do programa, o motivo da nota de crédito no seu campo', async () => {
  await menu().getByRole('link', { name: 'Novo documento' }).click();
  await titulo('Novo documento');
  const tipo = pagina.getByLabel('Tipo de documento');
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  const linhas = pagina.getByRole('table', { name: 'Linhas do documento' });

  // "Limpar" asks before it throws lines away.
  await tipo.selectOption('FT');
  await artigo.fill('CAN-AZ');
  await artigo.press('Enter');
  await linhas.getByRole('cell', { name: 'CAN-AZ Caneta azul' }).waitFor();
  await pagina.getByRole('button', { name: 'Limpar' }).click();
  await dialogo('Limpar o documento?').waitFor();
  await capturas('105-documento-limpar');
  await dialogo('Limpar o documento?').getByRole('button', { name: 'Cancelar' }).click();
  await linhas.getByRole('cell', { name: 'CAN-AZ Caneta azul' }).waitFor();
  await pagina.getByRole('button', { name: 'Limpar' }).click();
  await dialogo('Limpar o documento?').getByRole('button', { name: 'Limpar' }).click();
  await pagina.getByText('Ainda sem linhas: procure ou leia um artigo.').waitFor();

  // An invoice-receipt with nothing paid: what is missing, in kwanzas.
  await tipo.selectOption('FR');
  await artigo.fill('CAD-A4');
  await artigo.press('Enter');
  await linhas.getByRole('cell', { name: 'CAD-A4 Caderno A4' }).waitFor();
  await pagina.getByRole('button', { name: /^Emitir / }).click();
  const falta = pagina.locator('.editor-lado .alerta.erro', {
    hasText: 'Valor pago insuficiente. Falta 1 140,00 Kz.',
  });
  await falta.waitFor();
  await capturas('98-editor-falta');
  // A payment added: the refusal of the old amounts goes.
  await pagina.getByRole('button', { name: 'Juntar pagamento' }).click();
  await falta.waitFor({ state: 'detached' });
  // The payment beside the totals shows its mode and its amount whole; the lines keep room for the
  // article's name, at every size.
  const pagamento = await pagina.locator('.editor-lado .pagamento').evaluate((el) => {
    const modo = el.querySelector('select');
    const medida = document.createElement('span');
    medida.style.font = getComputedStyle(modo).font;
    medida.textContent = modo.selectedOptions[0].text;
    document.body.append(medida);
    const texto = medida.getBoundingClientRect().width;
    medida.remove();
    const valor = el.querySelector('input');
    return {
      modo: modo.clientWidth - texto,
      valor: valor.clientWidth - valor.scrollWidth,
      texto: valor.value,
    };
  });
  assert.ok(pagamento.modo >= 30, 'o modo de pagamento lê-se inteiro');
  assert.ok(pagamento.valor >= 0, `o valor ${pagamento.texto} lê-se inteiro`);
  for (const t of [LARGO, ESTREITO, { width: 800, height: 1280 }]) {
    await pagina.setViewportSize(t);
    const l = await linhas.evaluate((el) => ({
      artigo: el.querySelector('thead th').getBoundingClientRect().width,
      cortada: el.parentElement.scrollWidth - el.parentElement.clientWidth,
    }));
    assert.ok(l.artigo >= 180, `a coluna do artigo tem ${l.artigo} px em ${t.width} px`);
    assert.equal(l.cortada, 0, `as linhas cabem em ${t.width} px`);
  }
  await pagina.setViewportSize(LARGO);

  // A receipt lists the open invoice with its date day first.
  await tipo.selectOption('RC');
  await pagina.getByLabel('Cliente', { exact: true }).fill('Kilamba');
  await pagina.getByRole('option', { name: new RegExp(CLIENTE) }).click();
  const aberto = pagina.locator('tr', { hasText: factura.documento.numero_doc });
  const [a, m, dia] = factura.documento.data_emissao.split('-');
  await aberto.getByRole('cell', { name: `${dia}/${m}/${a}`, exact: true }).waitFor();
  await capturas('99-recibo-documentos');

  // A credit note without its reason: the message sits under "Motivo", and the view goes there.
  await tipo.selectOption('NC');
  await pagina.getByLabel('Procurar o documento a creditar').fill(factura.documento.numero_doc);
  await pagina
    .getByRole('list', { name: 'Documentos que se podem creditar' })
    .getByRole('button', { name: new RegExp(factura.documento.numero_doc) })
    .click();
  // Issued without lines, it says what is missing; the lines credited, that goes at once.
  const semLinhas = pagina.getByRole('alert').filter({ hasText: 'Junte pelo menos um artigo.' });
  await pagina.getByRole('button', { name: /^Emitir / }).click();
  await semLinhas.waitFor();
  await pagina.getByRole('button', { name: 'Creditar o disponível' }).click();
  await semLinhas.waitFor({ state: 'detached' });
  await linhas.getByRole('cell', { name: 'CAD-A4 Caderno A4' }).waitFor();
  await pagina.getByLabel('Quantidade de Caderno A4').fill('10');
  await pagina.getByLabel('Quantidade de Caderno A4').blur();
  await pagina.locator('#conteudo').evaluate((e) => e.scrollTo(0, 0));
  await pagina.getByRole('button', { name: /^Emitir / }).click();
  const motivo = pagina.getByLabel('Motivo', { exact: true });
  await pagina.waitForFunction(() => document.activeElement?.getAttribute('name') === 'motivo');
  assert.equal(await mensagemDoCampo(motivo), 'Indique o motivo de emissão do documento.');
  assert.ok(
    await motivo.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= window.innerHeight;
    }),
    'o campo Motivo está à vista',
  );
  await capturas('100-nota-credito-motivo');

  // With its reason it is issued, in the feminine; the success message stays on that screen only.
  await motivo.fill('Devolução de 10 cadernos');
  await pagina.getByRole('button', { name: /^Emitir / }).click();
  await pagina.locator('.aviso', { hasText: /Nota de Crédito .* emitida\./ }).waitFor();
  await titulo(/^Nota de Crédito /);
  await pagina.getByText(/^Emitida em /).waitFor();
  // Still there when the user leaves (it would go by itself only after some seconds), and gone at once after.
  assert.equal(await pagina.locator('.aviso').count(), 1);
  await menu().getByRole('link', { name: 'Relatórios', exact: true }).click();
  await titulo('Relatórios');
  await pagina.locator('.aviso').first().waitFor({ state: 'detached', timeout: 1000 });
  await pagina.goBack();
  await titulo(/^Nota de Crédito /);
  await capturas('106-nota-credito-emitida');
  assert.deepEqual(errosPagina, []);
});

test('relatórios: o stock com colunas pelo nome e em kwanzas; grupos, taxas e gráficos na forma do programa', async () => {
  await ir('/relatorios/stock');
  const stock = pagina.getByRole('table', { name: 'Relatório de stock' });
  await stock.getByRole('cell', { name: 'Caneta azul' }).waitFor();
  const cabecalhos = (await stock.locator('thead th').allTextContents()).map((t) => t.trim());
  assert.deepEqual(cabecalhos.slice(0, 3), ['Referência', 'Artigo', 'Família']);
  assert.ok(cabecalhos.includes('Valor ao custo'), cabecalhos.join(', '));
  assert.ok(!cabecalhos.some((t) => t.includes('_')), cabecalhos.join(', '));
  // 1 200 pens at 120 Kz: their value at cost, in kwanzas.
  await stock
    .getByRole('row', { name: /Caneta azul/ })
    .getByRole('cell', { name: '144 000,00 Kz' })
    .waitFor();
  for (const t of [LARGO, ESTREITO]) {
    await pagina.setViewportSize(t);
    const cortada = await stock.evaluate((el) => el.scrollWidth > el.parentElement.clientWidth + 1);
    assert.equal(cortada, false, `a tabela cabe em ${t.width} px`);
  }
  await pagina.setViewportSize(LARGO);
  await capturas('101-relatorio-stock');

  // Prices and margins, the situation with the most columns, fits as well: nothing scrolls sideways. The shop
  // sells at one price, with no promotion and no subfamily: those columns are not shown.
  await pagina.getByLabel('Situação').selectOption('precos');
  await stock.getByRole('columnheader', { name: 'PVP 1' }).waitFor();
  for (const t of [LARGO, ESTREITO]) {
    await pagina.setViewportSize(t);
    const larguras = await pagina.evaluate(() => {
      const tabela = document.querySelector('table[aria-label="Relatório de stock"]');
      return {
        tabela: tabela.scrollWidth,
        caixa: tabela.parentElement.clientWidth,
        pagina: document.documentElement.scrollWidth,
        janela: window.innerWidth,
      };
    });
    assert.ok(
      larguras.tabela <= larguras.caixa + 1,
      `os preços cabem em ${t.width} px: ${JSON.stringify(larguras)}`,
    );
    assert.ok(larguras.pagina <= larguras.janela, `a página não se desloca para o lado em ${t.width} px`);
  }
  await pagina.setViewportSize(LARGO);
  assert.deepEqual(
    (await stock.locator('thead th').allTextContents())
      .map((x) => x.trim())
      .filter((x) => /PVP|Promo|Subf/.test(x)),
    ['PVP 1'],
  );
  await capturas('112-relatorio-precos');

  // Sales by day: the day as dd/mm/aaaa, and the chart's figures with a space between thousands.
  await ir('/relatorios?agrupar=dia');
  const vendas = pagina.getByRole('table', { name: 'Relatório de vendas' });
  const [a, m, dia] = factura.documento.data_emissao.split('-');
  await vendas.getByRole('cell', { name: `${dia}/${m}/${a}`, exact: true }).waitFor();
  const grafico = pagina.getByRole('img', { name: 'Gráfico das vendas' });
  await grafico.locator('[data-desenhado]').waitFor();
  const caixa = await grafico.boundingBox();
  await pagina.mouse.move(caixa.x + caixa.width / 2, caixa.y + caixa.height / 2);
  // The day's total (the invoice less the credit note) in the chart's tooltip: "22 800", not "22,800".
  const total = await pagina.locator('[data-total-relatorio]').textContent();
  assert.match(total, /^\d{1,3}( \d{3})+,00 Kz$/);
  await grafico.getByText(total.replace(/,00 Kz$/, ''), { exact: true }).waitFor();
  await capturas('102-relatorio-vendas-dia');

  // By VAT rate: "IVA 14 %", not "IVA 14.0%".
  await pagina.getByLabel('Agrupar').selectOption('iva');
  await vendas.getByRole('cell', { name: 'IVA 14 %', exact: true }).first().waitFor();
  await capturas('103-relatorio-iva');

  // Each grouping shows the figures it has, none as a 0 it does not count: those of documents count the
  // documents and sum no quantity, those of lines sum the quantity (30 notebooks sold, 10 credited) and count
  // no documents.
  const numero = factura.documento.numero_doc;
  for (const [agrupar, grupo, figuras] of [
    ['dia', `${dia}/${m}/${a}`, ['Documentos', 'Sem IVA', 'IVA', 'Total']],
    ['cliente', `${CLIENTE} (5000123456)`, ['Documentos', 'Sem IVA', 'IVA', 'Total']],
    ['operador', ADMIN.nome, ['Documentos', 'Sem IVA', 'IVA', 'Total']],
    ['vendedor', '(sem vendedor)', ['Documentos', 'Sem IVA', 'IVA', 'Total']],
    ['artigo', 'CAD-A4 — Caderno A4', ['Quantidade', 'Sem IVA', 'IVA', 'Total', 'Lucro']],
    ['documento', numero, ['Quantidade', 'Sem IVA', 'IVA', 'Total']],
  ]) {
    await pagina.getByLabel('Agrupar').selectOption(agrupar);
    const linha = vendas
      .getByRole('row')
      .filter({ has: pagina.getByRole('cell', { name: grupo }) })
      .first();
    await linha.waitFor();
    const cabecalhos = (await vendas.locator('thead th').allTextContents()).map((t) => t.trim());
    assert.deepEqual(cabecalhos, ['Grupo', ...figuras], `as colunas por ${agrupar}`);
    if (agrupar === 'artigo') {
      await linha.getByRole('cell', { name: '20', exact: true }).waitFor();
      await vendas.scrollIntoViewIfNeeded();
      await capturas('109-relatorio-vendas-artigo');
    }
  }
  assert.deepEqual(errosPagina, []);
});

test('no tablet, a gaveta do menu fecha com Escape e com um toque na entrada aberta', async () => {
  await pagina.setViewportSize({ width: 800, height: 1280 });
  await ir('/utilizadores');
  await titulo('Utilizadores');
  const botao = pagina.getByRole('button', { name: 'Abrir o menu' });
  await botao.click();
  await menu().getByRole('link', { name: 'Utilizadores' }).waitFor();
  await pagina.screenshot({ path: path.join(CAPTURAS, '104-tablet-gaveta-800.png') });
  await pagina.keyboard.press('Escape');
  assert.equal(await botao.getAttribute('aria-expanded'), 'false');
  await menu().waitFor({ state: 'hidden' });
  await botao.click();
  await menu().getByRole('link', { name: 'Utilizadores' }).click();
  assert.equal(await botao.getAttribute('aria-expanded'), 'false');
  await menu().waitFor({ state: 'hidden' });
  await pagina.setViewportSize(LARGO);
  assert.deepEqual(errosPagina, []);
});
