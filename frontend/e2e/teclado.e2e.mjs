// Browser tests of the till run by the keyboard and a scanner alone, against the real program on the same
// harness as the other browser tests. A shop whose prices include VAT and whose station has no thermal printer
// (the 80 mm page is shown instead): the cash is opened from the till with Enter, two articles are scanned, F9
// and Enter pay them in cash, and the next sale starts without the mouse; a parked sale comes back by F8 and
// Enter. At 1024 px the side menu folds and no amount breaks over two lines. A code scanned while the payment,
// the quantity or the price is open joins the sale and issues nothing, also in the coupon field, where Enter
// applies the coupon without paying; a code scanned as the payment opens is read whole and the payment shows
// its new total. The first figure typed into "Entregue" replaces the amount offered, wherever a click left
// the caret and when the amount offered changed after F9; a change above both the amount due and 50 000,00 Kz
// is confirmed first. A price changed at another station while its article is on the till is shown before
// the money is taken. What the amount fields cannot read is said at once. The 80 mm page prints only when
// asked, with the amount handed over and the change as the thermal receipt prints them.
// A first sale of an article without stock says how stock is entered, and the Z close asks before it closes
// with a difference. Each changed screen is photographed at 1366×768 and 1024×768.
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
const ARTIGO = 'Artigo (código, leitura ou descrição)';

let servidor;
let contexto;
let pagina;
let pastaPerfil;
const errosPagina = [];

/** The screen as it is, at 1366×768 and at 1024×768. */
const capturas = (nome) => capturarNosDoisTamanhos(pagina, nome);

const dialogo = (nome) => pagina.getByRole('dialog', { name: nome });
const linhas = () => pagina.getByRole('table', { name: 'Linhas da venda' });

async function ir(rota) {
  await pagina.evaluate((r) => (window.location.hash = '#' + r), rota);
}

async function aviso(texto) {
  await pagina.locator('.aviso', { hasText: texto }).first().waitFor({ timeout: ESPERA });
}

/** The label (or the text) of the element that has the focus, once it is `esperado`. */
async function focoEm(esperado) {
  await pagina.waitForFunction(
    (e) => {
      const a = document.activeElement;
      const nome = a?.labels?.[0]?.textContent ?? a?.textContent ?? '';
      return nome.trim() === e;
    },
    esperado,
    { timeout: ESPERA },
  );
}

// A scanner types a code's characters 0 to 20 ms apart, then Enter; the pauses come from a fixed series, so
// that every run types alike.
let semente = 20260;
const pausaDoLeitor = () => (semente = (semente * 1103515245 + 12345) % 2147483648) % 21;
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
// A person's keys, a tenth of a second apart: a figure typed so is never taken for a scan.
const HUMANO = 100;

/** Codes typed as a scanner types them into whatever has the focus, `intervalo` ms from one to the next. */
async function lerComoLeitor(codigos, intervalo = 0) {
  for (const codigo of codigos) {
    for (const c of codigo) {
      await pagina.keyboard.type(c);
      const p = pausaDoLeitor();
      if (p) await esperar(p);
    }
    await pagina.keyboard.press('Enter');
    if (intervalo) await esperar(intervalo);
  }
}

/** A code typed as a scanner on a keyboard types it: Shift pressed around each capital. */
async function lerComMaiusculas(codigo) {
  for (const c of codigo) {
    if (c === c.toLowerCase()) await pagina.keyboard.type(c);
    else {
      await pagina.keyboard.down('Shift');
      await pagina.keyboard.press(c);
      await pagina.keyboard.up('Shift');
    }
    const p = pausaDoLeitor();
    if (p) await esperar(p);
  }
  await pagina.keyboard.press('Enter');
}

/** A code read by the scanner, and its line on the sale. */
async function ler(codigo, descricao) {
  await lerComoLeitor([codigo]);
  await linhas().getByText(descricao).first().waitFor();
}

/** The descriptions of the sale's lines, in order, once there are `n`. */
async function linhasDaVenda(n) {
  await pagina.waitForFunction(
    (n) => document.querySelectorAll('table[aria-label="Linhas da venda"] tbody tr').length === n,
    n,
  );
  return pagina.$$eval('table[aria-label="Linhas da venda"] tbody tr td:first-child', (tds) =>
    tds.map((t) => t.textContent),
  );
}

/** The sale's `n` lines deleted one by one with Delete, from the selected one. */
async function apagarLinhas(n) {
  for (; n > 0; n--) {
    await pagina.keyboard.press('Delete');
    await linhasDaVenda(n - 1);
  }
}

/** Whether the selected line of the sale shows whole, inside its list and on the screen. */
function seleccionadaAVista() {
  return pagina.evaluate(() => {
    const lista = document.querySelector('.pos-linhas').getBoundingClientRect();
    const cabeca = document.querySelector('.pos-linhas thead').getBoundingClientRect().height;
    const l = document.querySelector('.pos-linhas tr.seleccionada')?.getBoundingClientRect();
    return (
      !!l &&
      l.top >= lista.top + cabeca - 1 &&
      l.bottom <= lista.bottom + 1 &&
      l.top >= 0 &&
      l.bottom <= window.innerHeight
    );
  });
}

// Twenty articles with barcodes, for the scans sent back to back.
const CODIGOS = Array.from({ length: 20 }, (_, i) => String(5601234000000 + i * 1013));
const NOME = (i) => `Artigo ${String(i + 1).padStart(2, '0')}`;

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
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
        { referencia: 'AGU-1L', descricao: 'Água 1 L', preco: 15000, tipo: 'P' },
        { referencia: 'LAP-HB', descricao: 'Lápis HB', preco: 75000, tipo: 'S' },
        ...CODIGOS.map((c, i) => ({ referencia: c, descricao: NOME(i), preco: 10000 + i * 100, tipo: 'S' })),
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  // The shelf prices include VAT.
  const { opcoes } = await servidor.chamar('parametros.obter');
  await servidor.chamar('parametros.opcoesGuardar', { ...opcoes, precos_com_iva: true });
  await servidor.chamar('promocoes.cupaoGuardar', { codigo: 'DESC10', tipo: 'PCT', valor: 10 });
  await servidor.chamar('auth.logout');

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, LARGO);
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  // The printing dialog of the 80 mm page is the system's, outside the page.
  await contexto.addInitScript(() => (window.print = () => {}));
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
  // A new shop's home page says what its empty lists are; its wall board's chart of a day without sales
  // has a scale of whole kwanzas, each figure once.
  await pagina.getByText('Ainda sem vendas este mês.').waitFor();
  await pagina.getByText('Ainda não há vendas nem recibos.').waitFor();
  await ir('/tv');
  const horas = pagina.getByRole('img', { name: 'Vendas por hora, hoje e há uma semana' });
  await horas.locator('[data-desenhado] svg').waitFor();
  const escala = (await horas.locator('svg text').allTextContents()).filter((t) => /^[\d ]+$/.test(t));
  assert.ok(escala.includes('0'), escala.join(' '));
  assert.equal(new Set(escala).size, escala.length, 'a escala repete ' + escala.join(' '));
  await ir('/');
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('o ponto de venda só com o teclado e o leitor: abrir o caixa, vender duas linhas, pagar e começar outra venda', async () => {
  // No cash open: the till's button has the focus, and the opening form its first field.
  await ir('/pos');
  await focoEm('Abrir o caixa');
  await pagina.keyboard.press('Enter');
  await focoEm('Fundo de maneio (Kz)');
  await capturas('89-caixa-abrir');
  await focoEm('Fundo de maneio (Kz)');
  await pagina.keyboard.type('1 000');
  await pagina.keyboard.press('Enter');
  await aviso('Caixa aberto.');

  // The article box has the focus on arrival and keeps it from one scan to the next.
  await ir('/pos');
  await focoEm(ARTIGO);
  await ler('CAD-A4', 'Caderno A4');
  await focoEm(ARTIGO);
  await ler('CAN-AZ', 'Caneta azul');

  // Prices with VAT, as on the shelf: 1 000 + 14 % and 250 + 14 %, on the lines and in the search.
  const caderno = linhas().getByRole('row', { name: /Caderno A4/ });
  assert.equal(await caderno.locator('td').nth(2).textContent(), '1 140,00 Kz');
  await pagina.keyboard.type('Cader');
  await pagina
    .getByRole('option', { name: /Caderno A4/ })
    .getByText('1 140,00 Kz')
    .waitFor();
  await pagina.keyboard.press('Control+A');
  await pagina.keyboard.press('Backspace');
  await pagina.waitForFunction(
    () => document.querySelector('[data-total-venda]')?.textContent === '1 425,00 Kz',
  );
  await capturas('90-pos-venda');

  // F9: the payment opens on the amount, all of it chosen; Enter pays it in cash.
  await pagina.keyboard.press('F9');
  const pagamento = dialogo('Pagamento de 1 425,00 Kz');
  await pagamento.waitFor();
  await focoEm('Entregue (Kz)');
  assert.equal(await pagamento.getByLabel('Entregue (Kz)').inputValue(), '1 425,00');
  await capturas('91-pos-pagamento');
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).waitFor();
  await focoEm('Nova venda');
  // The receipt shows the unit prices as the shelf does, with the VAT summary below.
  const talao = pagina.getByRole('article', { name: 'Talão' });
  await talao.getByText('1 × 1 140,00 Kz').waitFor();
  await talao.getByText('IVA 14 %').waitFor();
  await capturas('92-pos-talao');

  // The next customer's first scan, while the sale done is still on screen, starts the next sale with it.
  await ler('CAN-AZ', 'Caneta azul');
  await focoEm(ARTIGO);

  // Parked with F7, taken back with F8 and Enter: the list says when and for whom.
  await pagina.keyboard.press('F7');
  await aviso('Venda suspensa.');
  await focoEm(ARTIGO);
  await pagina.keyboard.press('F8');
  const suspensas = dialogo('Vendas suspensas');
  await focoEm('Retomar');
  const suspensa = suspensas.locator('[data-suspensa]').first();
  assert.match(
    await suspensa.locator('[data-suspensa-quem]').textContent(),
    /^Consumidor final · \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}$/,
  );
  await suspensa.getByText('285,00 Kz').waitFor();
  await capturas('93-pos-suspensas');
  await pagina.keyboard.press('Enter');
  await linhas().getByText('Caneta azul').waitFor();
  await focoEm(ARTIGO);

  // At 1024 px the side menu folds into its drawer and no amount breaks, even at hundreds of thousands.
  await pagina.keyboard.press('F2');
  await focoEm('Quantidade');
  await pagina.keyboard.type('1000', { delay: HUMANO });
  await pagina.keyboard.press('Enter');
  await pagina.waitForFunction(
    () => document.querySelector('[data-total-venda]')?.textContent === '285 000,00 Kz',
  );
  await focoEm(ARTIGO);
  await pagina.setViewportSize(ESTREITO);
  await pagina.getByRole('button', { name: 'Abrir o menu' }).waitFor();
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor({ state: 'hidden' });
  const partidos = await pagina.evaluate(() =>
    [...document.querySelectorAll('.pos td.num, .pos dl.totais dd, [data-total-venda]')]
      .filter((el) => {
        const r = document.createRange();
        r.selectNodeContents(el);
        const topos = new Set([...r.getClientRects()].map((x) => Math.round(x.top)));
        return topos.size > 1;
      })
      .map((el) => el.textContent),
  );
  assert.deepEqual(partidos, [], 'valores partidos em duas linhas');
  await pagina.setViewportSize(LARGO);
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();

  // Paid, and Enter alone starts the next sale.
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  await pagina.keyboard.press('Enter');
  await focoEm('Nova venda');
  await pagina.keyboard.press('Enter');
  await focoEm(ARTIGO);
  assert.deepEqual(errosPagina, []);
});

test('cada leitura chega à caixa do artigo, depois de um clique ou de vinte seguidas; a lista segue as leituras; nenhuma venda se perde', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  // A sale parked first, to be taken back later over the one on screen.
  await ler('CAN-AZ', 'Caneta azul');
  await pagina.keyboard.press('F7');
  await aviso('Venda suspensa.');

  // A click or a tap on a line, on the total, on a button or a right-click leaves the focus out of the
  // article box; the scanner's next code still lands there.
  await ler(CODIGOS[0], NOME(0));
  await linhas().getByText(NOME(0)).click();
  await ler(CODIGOS[1], NOME(1));
  await pagina.locator('[data-total-venda]').click();
  await ler(CODIGOS[2], NOME(2));
  await pagina.getByRole('button', { name: 'Ecrã do cliente' }).click();
  await ler(CODIGOS[3], NOME(3));
  await pagina.locator('.pos-linhas').click({ button: 'right' });
  await ler(CODIGOS[4], NOME(4));

  // Twenty codes back to back, with no time between them, after a click beside the list: each is one line,
  // in the order read.
  await pagina.locator('.pos-cliente').click();
  await lerComoLeitor(CODIGOS);
  const esperadas = [...CODIGOS.slice(0, 5), ...CODIGOS].map((_, i) => NOME(i < 5 ? i : i - 5));
  assert.deepEqual(await linhasDaVenda(25), esperadas);
  await pagina.locator('[data-total-venda]', { hasText: '3 078,00 Kz' }).waitFor();
  // The newest line is the selected one, and in view.
  assert.equal(
    await pagina.locator('.pos-linhas tbody tr').last().getAttribute('aria-selected'),
    'true',
    'a linha mais recente é a seleccionada',
  );
  assert.ok(await seleccionadaAVista(), 'a linha mais recente está à vista');
  await capturas('96-pos-vinte-leituras');

  // A line's quantity from the keyboard: up to another line, F2, the figure and Enter; the next code read
  // is a new line at the end.
  for (let i = 0; i < 3; i++) await pagina.keyboard.press('ArrowUp');
  await focoEm(ARTIGO);
  const acima = pagina.locator('.pos-linhas tbody tr').nth(21);
  assert.equal(await acima.getAttribute('aria-selected'), 'true');
  assert.ok(await seleccionadaAVista(), 'a linha escolhida com as setas está à vista');
  await pagina.keyboard.press('F2');
  await focoEm('Quantidade');
  await pagina.keyboard.type('4');
  await pagina.keyboard.press('Enter');
  await acima.locator('td').nth(1).getByText('4', { exact: true }).waitFor();
  await focoEm(ARTIGO);
  await lerComoLeitor([CODIGOS[19]]);
  await linhasDaVenda(26);
  const nova = pagina.locator('.pos-linhas tbody tr').last();
  assert.equal(await nova.getAttribute('aria-selected'), 'true');
  assert.equal(await nova.locator('td').nth(1).textContent(), '1');

  // F8 and Enter take back the parked sale: the one on screen is parked first, and comes back in turn.
  await pagina.keyboard.press('F8');
  const suspensas = dialogo('Vendas suspensas');
  await suspensas.locator('[data-suspende-actual]').waitFor();
  await focoEm('Retomar');
  await pagina.keyboard.press('Enter');
  await aviso('A venda que estava no ecrã ficou suspensa.');
  assert.deepEqual(await linhasDaVenda(1), ['Caneta azul']);
  await pagina.keyboard.press('F8');
  await suspensas.locator('[data-suspensa]', { hasText: '26 artigos' }).getByRole('button').click();
  await linhasDaVenda(26);

  // Leaving the till keeps the sale on screen for when it opens again.
  await ir('/');
  await pagina.getByRole('heading', { level: 1, name: /, Ana\.$/ }).waitFor();
  await ir('/pos');
  assert.deepEqual((await linhasDaVenda(26)).slice(0, 5), esperadas.slice(0, 5));

  // Paid with F9 and Enter: the invoice-receipt has every line, also a code read just before F9 whose lookup
  // takes longer (the payment waits for it).
  await focoEm(ARTIGO);
  await pagina.route('**/rpc', async (r) => {
    if (r.request().postDataJSON()?.method === 'artigos.codigo') await esperar(500);
    await r.continue();
  });
  await lerComoLeitor([CODIGOS[0]]);
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  await pagina.unroute('**/rpc');
  await pagina.keyboard.press('Enter');
  const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
  await titulo.waitFor();
  const [fr] = await servidor.chamar('documentos.listar', {
    q: (await titulo.textContent()).replace('Factura/Recibo ', ''),
  });
  const doc = await servidor.chamar('documentos.obter', { id: fr.id });
  assert.equal(doc.linhas.length, 27);
  assert.equal(
    doc.linhas.reduce((s, l) => s + l.quantidade, 0),
    25 - 1 + 4 + 1 + 1,
  );
  await pagina.keyboard.press('Enter');
  await focoEm(ARTIGO);
  assert.equal(await linhas().locator('tbody tr').count(), 0);
  assert.deepEqual(errosPagina, []);
});

test('um código desconhecido fica à vista ao lado da caixa, que fica livre: as leituras seguintes chegam todas; Esc limpa a caixa', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const caixa = pagina.getByLabel(ARTIGO);
  const desconhecido = pagina.locator('[data-codigo-desconhecido]');
  const ESTRANHO = '5609999999994';

  // A shelf label with a code nobody registered, then the next articles 0, 500 and 2 000 ms later: each of
  // them is a line of its own, and the unknown code stays in view with its message.
  const depois = [0, 500, 2000];
  for (const [i, ms] of depois.entries()) {
    await lerComoLeitor([ESTRANHO], ms);
    await lerComoLeitor([CODIGOS[i]]);
    assert.deepEqual(
      await linhasDaVenda(i + 1),
      depois.slice(0, i + 1).map((_, k) => NOME(k)),
      `a leitura ${ms} ms depois do código desconhecido`,
    );
  }
  await desconhecido.waitFor();
  assert.equal(
    await desconhecido.locator('span').textContent(),
    `Nenhum artigo com este código ou descrição. (${ESTRANHO})`,
  );
  assert.equal(await caixa.inputValue(), '');
  await capturas('97-pos-codigo-desconhecido');

  // A text that names several articles comes back into the box, all chosen, with the search's results; the
  // next scan replaces it instead of joining it, wherever the focus was left.
  await pagina.keyboard.type('Artigo');
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('listbox', { name: 'Artigos encontrados' }).waitFor();
  await pagina.waitForFunction(() => {
    const c = document.activeElement;
    return (
      c instanceof HTMLInputElement && c.value === 'Artigo' && c.selectionStart === 0 && c.selectionEnd === 6
    );
  });
  await lerComoLeitor([CODIGOS[3]]);
  await linhasDaVenda(4);
  assert.equal(await caixa.inputValue(), '');
  await pagina.keyboard.type('Artigo');
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('listbox', { name: 'Artigos encontrados' }).waitFor();
  await linhas().getByText(NOME(0)).click();
  await lerComoLeitor([CODIGOS[4]]);
  await linhasDaVenda(5);
  assert.equal(await caixa.inputValue(), '');
  // Brought back to be corrected: an arrow or a click keeps the text, and what is typed joins it.
  await caixa.focus();
  await pagina.keyboard.type('Artigo 1');
  await pagina.keyboard.press('Enter');
  await pagina.waitForFunction((v) => document.activeElement?.value === v, 'Artigo 1');
  await pagina.keyboard.press('End');
  await pagina.keyboard.type('5');
  await pagina.keyboard.press('Enter');
  assert.equal((await linhasDaVenda(6)).at(-1), NOME(14));
  await pagina.keyboard.type('Artigo 1');
  await pagina.keyboard.press('Enter');
  await pagina.waitForFunction((v) => document.activeElement?.value === v, 'Artigo 1');
  await caixa.click();
  await pagina.keyboard.type('6');
  await pagina.keyboard.press('Enter');
  assert.equal((await linhasDaVenda(7)).at(-1), NOME(15));

  // Escape empties the box and leaves the unknown code in view; a second one puts it away.
  await pagina.keyboard.type('Cader');
  await pagina.keyboard.press('Escape');
  assert.equal(await caixa.inputValue(), '');
  await desconhecido.waitFor();
  await pagina.keyboard.press('Escape');
  await desconhecido.waitFor({ state: 'detached' });

  // The unknown code attached to an article from the till: the article joins the sale, and the code now
  // names it.
  await lerComoLeitor([ESTRANHO]);
  await desconhecido.getByRole('button', { name: 'Associar a um artigo' }).click();
  const associar = dialogo('Associar um código a um artigo');
  assert.equal(await associar.getByLabel('Código lido').inputValue(), ESTRANHO);
  await focoEm('Procurar o artigo');
  await pagina.keyboard.type('Caderno');
  await associar.getByLabel('Artigo', { exact: true }).selectOption({ label: 'CAD-A4 — Caderno A4' });
  await associar.getByRole('button', { name: 'Associar' }).click();
  await aviso('Código associado a CAD-A4 «Caderno A4».');
  assert.equal((await linhasDaVenda(8)).at(-1), 'Caderno A4');
  await desconhecido.waitFor({ state: 'detached' });
  await focoEm(ARTIGO);
  await lerComoLeitor([ESTRANHO]);
  assert.equal((await linhasDaVenda(9)).at(-1), 'Caderno A4');

  await apagarLinhas(9);
  assert.deepEqual(errosPagina, []);
});

test('uma leitura com o pagamento, a quantidade ou o preço abertos vai para a venda e não emite nada; um valor impossível é recusado', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const documentos = async () => (await servidor.chamar('documentos.listar', {})).length;
  const emitidos = await documentos();
  await ler(CODIGOS[0], NOME(0));

  // One more article scanned while the payment is open on "Entregue" (all of it chosen), then while the
  // quantity and the price of the newest line are: each dialog closes changing nothing, and the article joins
  // the sale.
  const passos = [
    ['F9', 'Entregue (Kz)'],
    ['F2', 'Quantidade'],
    ['F3', 'Preço (Kz)'],
  ];
  for (const [i, [tecla, campo]] of passos.entries()) {
    await pagina.keyboard.press(tecla);
    await focoEm(campo);
    await lerComoLeitor([CODIGOS[i + 1]]);
    assert.deepEqual(
      await linhasDaVenda(i + 2),
      Array.from({ length: i + 2 }, (_, k) => NOME(k)),
      `a leitura com ${tecla}`,
    );
    await pagina.getByRole('dialog').waitFor({ state: 'detached' });
    await focoEm(ARTIGO);
  }
  await aviso('O código lido foi para a caixa do artigo; o diálogo fechou-se sem alterar nada.');
  const celulas = (n) =>
    pagina.$$eval(`.pos-linhas tbody tr td:nth-child(${n})`, (tds) => tds.map((t) => t.textContent));
  assert.deepEqual(await celulas(2), ['1', '1', '1', '1']);
  // The shelf prices, with VAT: 100,00, 101,00, 102,00 and 103,00 Kz + 14 %.
  assert.deepEqual(await celulas(3), ['114,00 Kz', '115,14 Kz', '116,28 Kz', '117,42 Kz']);
  assert.equal(await documentos(), emitidos);
  await capturas('98-pos-leitura-num-dialogo');

  // Typed by hand, a figure no till takes is refused under its field, and Enter confirms nothing.
  await pagina.keyboard.press('F2');
  await focoEm('Quantidade');
  await pagina.keyboard.type('5601234000306', { delay: HUMANO });
  await pagina.keyboard.press('Enter');
  await dialogo(/^Quantidade/)
    .getByText('Escreva um valor de 0 a 1 000 000 000.')
    .waitFor();
  await pagina.keyboard.press('Escape');
  await focoEm(ARTIGO);
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  await pagina.keyboard.type('5601234000108', { delay: HUMANO });
  const pagamento = dialogo(/^Pagamento de/);
  await pagamento.getByText('Escreva um valor de 0 a 1 000 000 000 000.').waitFor();
  assert.ok(await pagamento.getByRole('button', { name: 'Confirmar o pagamento' }).isDisabled());
  await pagina.keyboard.press('Enter');
  await esperar(300);
  await pagamento.waitFor();
  await pagina.keyboard.press('Escape');
  await focoEm(ARTIGO);
  assert.deepEqual(await celulas(2), ['1', '1', '1', '1']);
  assert.equal(await documentos(), emitidos);

  await apagarLinhas(4);
  assert.deepEqual(errosPagina, []);
});

const documentosEmitidos = async () => (await servidor.chamar('documentos.listar', {})).length;
const totalDaVenda = () => pagina.locator('[data-total-venda]').textContent();

/** Cêntimos as the screens write them: 500000 is "5 000,00 Kz". */
function kz(c) {
  const [inteira, decimal] = (c / 100).toFixed(2).split('.');
  return `${inteira.replace(/\B(?=(\d{3})+$)/g, ' ')},${decimal} Kz`;
}
const centimos = (texto) => Math.round(Number(texto.replace(/[^\d,]/g, '').replace(',', '.')) * 100);

/** The sale done on screen, as the program keeps it. */
async function documentoFeito() {
  const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
  await titulo.waitFor();
  const [fr] = await servidor.chamar('documentos.listar', {
    q: (await titulo.textContent()).replace('Factura/Recibo ', ''),
  });
  return servidor.chamar('documentos.obter', { id: fr.id });
}

test('Enter no cupão aplica-o e não paga; uma leitura no cupão junta-se à venda; só Enter no «Entregue» paga', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const emitidos = await documentosEmitidos();
  // 121,98 + 1 140,00 Kz with VAT.
  await ler(CODIGOS[7], NOME(7));
  await ler('CAD-A4', 'Caderno A4');
  assert.equal(await totalDaVenda(), '1 261,98 Kz');

  // The code typed by hand and Enter: the coupon is applied, the box stays open on the new total, which
  // "Entregue" offers, and nothing is issued.
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  const pagamento = dialogo(/^Pagamento de/);
  const entregue = pagamento.getByLabel('Entregue (Kz)');
  await pagamento.getByLabel('Cupão de desconto').click();
  await focoEm('Cupão de desconto');
  await pagina.keyboard.type('DESC10', { delay: HUMANO });
  await pagina.keyboard.press('Enter');
  await pagina.locator('.pos-lado').getByText('Cupão DESC10').waitFor();
  await dialogo('Pagamento de 1 135,78 Kz').waitFor();
  assert.equal(await entregue.inputValue(), '1 135,78');
  await esperar(300);
  await pagamento.waitFor();
  assert.equal(await documentosEmitidos(), emitidos);
  await capturas('100-pos-cupao-aplicado');

  // Enter in "Entregue" pays: the invoice-receipt carries the coupon and its total, with no change.
  await entregue.focus();
  await pagina.keyboard.press('Enter');
  const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
  await titulo.waitFor();
  const [fr] = await servidor.chamar('documentos.listar', {
    q: (await titulo.textContent()).replace('Factura/Recibo ', ''),
  });
  const { documento } = await servidor.chamar('documentos.obter', { id: fr.id });
  assert.equal(documento.cupao, 'DESC10');
  assert.equal(documento.total, 113578);
  assert.equal(documento.troco, 0);
  await pagina.keyboard.press('Enter');
  await focoEm(ARTIGO);

  // A scanner's code read into the coupon field is an article for the sale, as in the box's other fields.
  await ler(CODIGOS[8], NOME(8));
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  await pagamento.getByLabel('Cupão de desconto').click();
  await focoEm('Cupão de desconto');
  await lerComoLeitor([CODIGOS[9]]);
  assert.deepEqual(await linhasDaVenda(2), [NOME(8), NOME(9)]);
  await pagina.getByRole('dialog').waitFor({ state: 'detached' });
  await focoEm(ARTIGO);
  assert.equal(
    await pagina
      .locator('.pos-lado')
      .getByText(/^Cupão /)
      .count(),
    0,
  );
  assert.equal(await documentosEmitidos(), emitidos + 1);

  await apagarLinhas(2);
  assert.deepEqual(errosPagina, []);
});

test('uma leitura 0 ou 50 ms depois de F9, com um artigo ainda a ser procurado, junta-se à venda, nada é emitido e «Entregue» oferece o novo total', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const emitidos = await documentosEmitidos();
  const caixa = pagina.getByLabel(ARTIGO);
  const pagamento = dialogo(/^Pagamento de/);
  // Each lookup of a code answers `demora` ms late: the payment asked for by F9 waits for the code read just
  // before it, and the next scan starts before that lookup ends, while it does, or after.
  let demora = 0;
  await pagina.route('**/rpc', async (r) => {
    if (r.request().postDataJSON()?.method === 'artigos.codigo') await esperar(demora);
    await r.continue();
  });
  for (const depoisDeF9 of [0, 50]) {
    for (const resto of [30, 80, 400]) {
      const caso = `leitura ${depoisDeF9} ms depois de F9, procura pendente por mais ${resto} ms`;
      demora = 0;
      await ler(CODIGOS[10], NOME(10));
      demora = depoisDeF9 + resto;
      await lerComoLeitor([CODIGOS[11]]);
      await pagina.keyboard.press('F9');
      if (depoisDeF9) await esperar(depoisDeF9);
      await lerComoLeitor([CODIGOS[12]]);

      // The payment shows once both codes are in the sale, on its total, which "Entregue" offers; it stays so.
      assert.deepEqual(await linhasDaVenda(3), [NOME(10), NOME(11), NOME(12)], caso);
      await pagamento.waitFor({ timeout: 5000 }).catch((e) => assert.fail(`${caso}: ${e.message}`));
      await esperar(400);
      const total = await totalDaVenda();
      assert.equal(total, '379,62 Kz', caso);
      assert.equal(await pagamento.getByRole('heading').textContent(), `Pagamento de ${total}`, caso);
      assert.equal((await pagamento.getByLabel('Entregue (Kz)').inputValue()) + ' Kz', total, caso);
      assert.equal(await caixa.inputValue(), '', caso);
      assert.equal(await pagina.locator('[data-codigo-desconhecido]').count(), 0, caso);
      assert.equal(await documentosEmitidos(), emitidos, caso);

      await pagina.keyboard.press('Escape');
      await focoEm(ARTIGO);
      await apagarLinhas(3);
    }
  }
  await pagina.unroute('**/rpc');
  assert.deepEqual(errosPagina, []);
});

test('um código com maiúsculas, que o leitor escreve com Shift, lido com a quantidade aberta vai para a venda', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const emitidos = await documentosEmitidos();
  await ler(CODIGOS[14], NOME(14));
  await pagina.keyboard.press('F2');
  await focoEm('Quantidade');
  await lerComMaiusculas('CAD-A4');
  assert.deepEqual(await linhasDaVenda(2), [NOME(14), 'Caderno A4']);
  await pagina.getByRole('dialog').waitFor({ state: 'detached' });
  await focoEm(ARTIGO);
  assert.deepEqual(
    await pagina.$$eval('.pos-linhas tbody tr td:nth-child(2)', (tds) => tds.map((t) => t.textContent)),
    ['1', '1'],
  );
  assert.equal(await documentosEmitidos(), emitidos);
  await apagarLinhas(2);
  assert.deepEqual(errosPagina, []);
});

test('«Entregue», a quantidade e o preço dizem logo porque não leem o que lá se cola; um valor a meio de escrever, ao sair do campo; a recusa vai-se ao corrigir', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const emitidos = await documentosEmitidos();
  await ler(CODIGOS[13], NOME(13));
  const NAO_LIDO = 'Não é um número: escreva, por exemplo, 1 500,50.';
  /** The message under a field, read as a screen reader reads it. */
  const mensagem = (campo) =>
    campo.evaluate((el) => {
      const id = el.getAttribute('aria-describedby');
      return id ? (document.getElementById(id)?.textContent ?? '') : '';
    });

  // F2 and F3: pasted, what no figure can become is said at once; a refusal given at Enter goes once the
  // figure is typed over.
  for (const [tecla, rotulo, colado, esperada] of [
    ['F2', 'Quantidade', '12abc', NAO_LIDO],
    ['F3', 'Preço (Kz)', '1e30', NAO_LIDO],
    ['F2', 'Quantidade', '9'.repeat(5000), 'Escreva um valor de 0 a 1 000 000 000.'],
  ]) {
    await pagina.keyboard.press(tecla);
    await focoEm(rotulo);
    const campo = pagina.getByRole('dialog').getByLabel(rotulo);
    await campo.fill(colado);
    await pagina.getByRole('dialog').getByText(esperada, { exact: true }).waitFor();
    await focoEm(rotulo);
    assert.equal(await mensagem(campo), esperada, `${tecla} ${colado.slice(0, 12)}`);
    await pagina.keyboard.press('Escape');
    await focoEm(ARTIGO);
  }
  await pagina.keyboard.press('F2');
  await focoEm('Quantidade');
  const quantidade = pagina.getByRole('dialog').getByLabel('Quantidade');
  await pagina.keyboard.type('0', { delay: HUMANO });
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('dialog').getByText('A quantidade tem de ser positiva.').waitFor();
  await pagina.keyboard.press('Backspace');
  await pagina.keyboard.type('2', { delay: HUMANO });
  await pagina
    .getByRole('dialog')
    .getByText('A quantidade tem de ser positiva.')
    .waitFor({ state: 'detached' });
  assert.equal(await mensagem(quantidade), '');
  await pagina.keyboard.press('Enter');
  await focoEm(ARTIGO);
  assert.equal(await pagina.locator('.pos-linhas tbody tr td:nth-child(2)').textContent(), '2');

  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  const pagamento = dialogo(/^Pagamento de/);
  const entregue = pagamento.getByLabel('Entregue (Kz)');
  const confirmar = pagamento.getByRole('button', { name: 'Confirmar o pagamento' });
  for (const [colado, esperada] of [
    ['9'.repeat(5000), 'Escreva um valor de 0 a 1 000 000 000 000.'],
    ['1e30', NAO_LIDO],
    ['12abc', NAO_LIDO],
  ]) {
    const caso = `${colado.slice(0, 12)} (${colado.length} caracteres)`;
    await entregue.fill(colado);
    await pagamento.getByText(esperada, { exact: true }).waitFor();
    assert.equal(await mensagem(entregue), esperada, caso);
    await focoEm('Entregue (Kz)');
    assert.ok(await confirmar.isDisabled(), caso);
    await pagina.keyboard.press('Enter');
    await esperar(300);
    await pagamento.waitFor();
    assert.equal(await documentosEmitidos(), emitidos, caso);
  }
  await capturas('101-pos-entregue-ilegivel');

  // "1 5" on the way to "1 500" is no error yet; left so, the field says it.
  await entregue.fill('');
  await pagina.keyboard.type('1 5', { delay: HUMANO });
  await esperar(200);
  assert.equal(await mensagem(entregue), '');
  await pagamento.getByLabel('Cupão de desconto').focus();
  await pagina.waitForFunction(
    (m) => [...document.querySelectorAll('[role="dialog"] .erro-campo')].some((e) => e.textContent === m),
    NAO_LIDO,
  );
  await pagina.keyboard.press('Escape');
  await focoEm(ARTIGO);
  await apagarLinhas(1);
  assert.deepEqual(errosPagina, []);
});

test('sem impressora térmica, o talão de 80 mm só se imprime quando pedido e a leitura seguinte chega', async () => {
  await pagina.evaluate(() => {
    window.impressoes = 0;
    window.print = () => window.impressoes++;
  });
  await ir('/pos');
  await focoEm(ARTIGO);
  await ler(CODIGOS[5], NOME(5));
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  await pagina.keyboard.type('200', { delay: HUMANO });
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).waitFor();
  await focoEm('Nova venda');
  // The page prints the money as the thermal receipt does: the amount handed over, the change, and the cash
  // line as the cash handed over (the document keeps it net of the change). 105,00 Kz + 14 % = 119,70 Kz.
  const talao = pagina.getByRole('article', { name: 'Talão' });
  const termos = async (onde) =>
    (await onde.locator('dt, dd').allTextContents()).reduce(
      (r, t, i, todos) => (i % 2 ? r : { ...r, [t]: todos[i + 1] }),
      {},
    );
  const totais = await termos(talao.locator('dl').first());
  assert.equal(totais['Valor Entregue'], '200,00 Kz');
  assert.equal(totais['Troco'], '80,30 Kz');
  const pagamentos = talao.getByRole('region', { name: 'Modo de Pagamento' });
  assert.deepEqual(await termos(pagamentos), { Numerário: '200,00 Kz' });
  // Nothing printed by itself; the screen says how to print.
  await esperar(500);
  assert.equal(await pagina.evaluate(() => window.impressoes), 0);
  assert.equal(
    await pagina.locator('[data-como-imprimir]').textContent(),
    'Para imprimir o talão em página de 80 mm, prima Ctrl+P ou «Imprimir o talão».',
  );
  await capturas('99-pos-venda-feita-sem-impressora');
  await pagina.keyboard.press('Control+P');
  await pagina.waitForFunction(() => window.impressoes === 1);
  await pagina.getByRole('button', { name: /^Imprimir o talão/ }).click();
  await pagina.waitForFunction(() => window.impressoes === 2);

  // The next customer's first scan starts the next sale.
  await ler(CODIGOS[6], NOME(6));
  await focoEm(ARTIGO);
  assert.deepEqual(await linhasDaVenda(1), [NOME(6)]);
  await pagina.keyboard.press('Delete');
  await linhasDaVenda(0);
  assert.deepEqual(errosPagina, []);
});

test('um clique à esquerda, no meio ou no fim de «Entregue», um duplo clique ou uma promoção que chega depois de F9: o primeiro algarismo substitui o valor oferecido', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const pagamento = dialogo(/^Pagamento de/);
  const entregue = pagamento.getByLabel('Entregue (Kz)');
  /** A hand on "Entregue" once the payment is open on it. */
  const clicar = (onde, vezes) => async () => {
    const b = await entregue.boundingBox();
    const x = { esquerda: b.x + 6, meio: b.x + b.width / 2, fim: b.x + b.width - 6 }[onde];
    await pagina.mouse.click(x, b.y + b.height / 2, { clickCount: vezes });
  };
  // A 10 % promotion of NOME(16) whose answer comes 1,5 s late: the payment opens on 132,24 Kz, then the
  // amount due becomes 119,02 Kz under the cashier.
  const [promovido] = await servidor.chamar('artigos.listar', { q: CODIGOS[16] });
  await servidor.chamar('promocoes.regraGuardar', {
    descricao: 'Dez por cento',
    tipo: 'QUANTIDADE',
    artigo_id: promovido.id,
    quantidade_min: 1,
    desconto_pct: 10,
  });
  const promocaoTardia = async () => {
    await pagamento.getByRole('heading', { name: 'Pagamento de 119,02 Kz' }).waitFor();
  };
  const casos = [
    ['um clique à esquerda', CODIGOS[15], clicar('esquerda', 1)],
    ['um clique no meio', CODIGOS[15], clicar('meio', 1)],
    ['um clique no fim', CODIGOS[15], clicar('fim', 1)],
    // On 1 140,00 a double click chooses one of its two words, not the amount.
    ['um duplo clique', 'CAD-A4', clicar('fim', 2)],
    ['uma promoção que chega depois de F9', CODIGOS[16], promocaoTardia],
  ];
  for (const [caso, codigo, mao] of casos) {
    const tardia = codigo === CODIGOS[16];
    if (tardia)
      await pagina.route('**/rpc', async (r) => {
        if (r.request().postDataJSON()?.method === 'promocoes.calcular') await esperar(1500);
        await r.fallback();
      });
    await lerComoLeitor([codigo]);
    await linhasDaVenda(1);
    await pagina.keyboard.press('F9');
    await focoEm('Entregue (Kz)');
    if (tardia) assert.equal(await entregue.inputValue(), '132,24', caso);
    await mao();
    await pagina.keyboard.type('5000', { delay: HUMANO });
    assert.equal(await entregue.inputValue(), '5000', caso);
    const total = centimos(await pagamento.getByRole('heading').textContent());
    await pagamento.locator('[data-troco]', { hasText: kz(500000 - total) }).waitFor();
    await pagina.keyboard.press('Enter');
    const { documento } = await documentoFeito();
    assert.deepEqual([documento.total, documento.troco], [total, 500000 - total], caso);
    assert.equal(await pagina.locator('[data-troco-final]').textContent(), kz(500000 - total), caso);
    if (tardia) await pagina.unroute('**/rpc');
    await pagina.keyboard.press('Enter');
    await focoEm(ARTIGO);
  }
  await capturas('102-pos-entregue-substituido');
  assert.deepEqual(errosPagina, []);
});

test('um troco maior do que o valor a pagar e do que 50 000,00 Kz só se dá depois de confirmado, em números grandes', async () => {
  await ir('/pos');
  await focoEm(ARTIGO);
  const pagamento = dialogo(/^Pagamento de/);
  const confirmacao = dialogo('Confirmar o troco');
  for (const confirmar of [false, true]) {
    const emitidos = await documentosEmitidos();
    await ler(CODIGOS[17], NOME(17));
    await pagina.keyboard.press('F9');
    await focoEm('Entregue (Kz)');
    const total = centimos(await pagamento.getByRole('heading').textContent());
    // 60 000 typed for a sale of 133,38 Kz: the change is asked for first, and nothing is issued meanwhile.
    await pagina.keyboard.type('60000', { delay: HUMANO });
    await pagina.keyboard.press('Enter');
    await confirmacao.waitFor();
    assert.equal(await confirmacao.locator('[data-troco-grande]').textContent(), kz(6000000 - total));
    await focoEm('Corrigir o valor');
    assert.equal(await documentosEmitidos(), emitidos);
    if (!confirmar) {
      // Enter pressed on takes the cashier back to the amount, all of it chosen: 200 typed replaces it.
      await capturas('103-pos-confirmar-troco');
      await pagina.keyboard.press('Enter');
      await confirmacao.waitFor({ state: 'detached' });
      await focoEm('Entregue (Kz)');
      await pagina.keyboard.type('200', { delay: HUMANO });
      await pagina.keyboard.press('Enter');
    } else await confirmacao.getByRole('button', { name: 'Dar o troco' }).click();
    const { documento } = await documentoFeito();
    const entregue = confirmar ? 6000000 : 20000;
    assert.deepEqual([documento.valor_entregue, documento.troco], [entregue, entregue - total]);
    assert.equal(await documentosEmitidos(), emitidos + 1);
    await pagina.keyboard.press('Enter');
    await focoEm(ARTIGO);
  }
  assert.deepEqual(errosPagina, []);
});

test('um preço mudado noutro posto com o artigo no ecrã, subido ou descido, e com a venda suspensa: o ponto de venda mostra-o antes de receber e a FR é o que o pagamento disse', async () => {
  // Another till of the shop, in a browser of its own, where the owner changes the shelf price.
  const pastaOutro = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  const outro = await abrirChromium(pastaOutro, LARGO);
  try {
    outro.setDefaultTimeout(ESPERA);
    await outro.addInitScript(conchaDeTeste);
    const dono = outro.pages()[0] ?? (await outro.newPage());
    await dono.goto(servidor.url);
    await dono.getByRole('navigation', { name: 'Menu principal' }).waitFor({ timeout: 4 * ESPERA });
    const mudarPreco = async (comIva) => {
      await dono.evaluate(() => (window.location.hash = '#/artigos'));
      await dono.locator('table[aria-label="Artigos"] tbody tr', { hasText: 'Lápis HB' }).click();
      const ficha = dono.getByRole('dialog');
      await ficha.getByLabel('Preço 1 com IVA').fill(comIva);
      await ficha.getByRole('button', { name: 'Guardar' }).click();
      await ficha.waitFor({ state: 'detached' });
    };
    const precos = () =>
      pagina.$$eval('.pos-linhas tbody tr td:nth-child(3)', (tds) => tds.map((t) => t.textContent));
    const pagamento = dialogo(/^Pagamento de/);
    const entregue = pagamento.getByLabel('Entregue (Kz)');
    /** The sale done at `preco` for its one unit, then the next sale. */
    const feitaA = async (preco) => {
      const doc = await documentoFeito();
      assert.deepEqual([doc.documento.total, doc.linhas[0].pvp_unitario], [preco, preco]);
      await pagina.keyboard.press('Enter');
      await focoEm(ARTIGO);
    };

    await ir('/pos');
    await focoEm(ARTIGO);
    // Raised while two units are on the till (855,00 Kz each): the payment names the new price and asks for
    // the new total, which the document carries.
    await ler('LAP-HB', 'Lápis HB');
    await ler('LAP-HB', 'Lápis HB');
    // The second reading adds to the line already there: its total is waited for, not read at once.
    await pagina.locator('[data-total-venda]', { hasText: '1 710,00 Kz' }).waitFor();
    await mudarPreco('912,00');
    await pagina.keyboard.press('F9');
    await dialogo('Pagamento de 1 824,00 Kz').waitFor();
    await pagamento
      .locator('[data-precos-mudados]', { hasText: 'O preço de Lápis HB mudou para 912,00 Kz.' })
      .waitFor();
    assert.deepEqual(await precos(), ['912,00 Kz', '912,00 Kz']);
    assert.equal(await entregue.inputValue(), '1 824,00');
    await capturas('104-pos-preco-mudou');
    await pagina.keyboard.type('2000', { delay: HUMANO });
    await pagina.keyboard.press('Enter');
    const doc = await documentoFeito();
    assert.deepEqual([doc.documento.total, doc.documento.troco], [182400, 17600]);
    assert.deepEqual(
      doc.linhas.map((l) => l.pvp_unitario),
      [91200, 91200],
    );
    await pagina.keyboard.press('Enter');
    await focoEm(ARTIGO);

    // Lowered while the sale is parked: taken back, the till says so and shows the new price.
    await ler('LAP-HB', 'Lápis HB');
    await pagina.keyboard.press('F7');
    await aviso('Venda suspensa.');
    await mudarPreco('800,00');
    await pagina.keyboard.press('F8');
    await focoEm('Retomar');
    await pagina.keyboard.press('Enter');
    await pagina
      .locator('.pos [data-precos-mudados]', { hasText: 'O preço de Lápis HB mudou para 800,00 Kz.' })
      .waitFor();
    assert.deepEqual(await precos(), ['800,00 Kz']);
    assert.equal(await totalDaVenda(), '800,00 Kz');
    await pagina.keyboard.press('F9');
    await dialogo('Pagamento de 800,00 Kz').waitFor();
    await focoEm('Entregue (Kz)');
    await pagina.keyboard.press('Enter');
    await feitaA(80000);

    // Raised once the payment has taken the prices of the moment: the document is issued at the price the
    // payment showed (this user may sell at another price than the shelf's).
    await ler('LAP-HB', 'Lápis HB');
    await pagina.keyboard.press('F9');
    await dialogo('Pagamento de 800,00 Kz').waitFor();
    await pagina.waitForFunction(
      () => window.__rpcEmCurso === 0 && performance.now() - window.__rpcMudou > 300,
    );
    await mudarPreco('1 000,00');
    await focoEm('Entregue (Kz)');
    await pagina.keyboard.press('Enter');
    await feitaA(80000);
  } finally {
    await outro.close();
    await rm(pastaOutro, { recursive: true, force: true });
  }
  assert.deepEqual(errosPagina, []);
});

test('uma primeira venda sem stock diz como dar entrada; o Z pergunta antes de fechar com diferença', async () => {
  await ler('AGU-1L', 'Água 1 L');
  await pagina.keyboard.press('F9');
  await focoEm('Entregue (Kz)');
  await pagina.keyboard.press('Enter');
  const recusa = dialogo(/^Pagamento de/).getByRole('alert');
  await recusa.getByText('Stock insuficiente para "Água 1 L"').waitFor();
  await recusa.locator('[data-como-entrar-stock]', { hasText: 'Documento de Stock (Entrada)' }).waitFor();
  await capturas('94-pos-sem-stock');
  // The till's dialogs close on Escape without asking; the focus is back in the article box.
  await pagina.keyboard.press('Escape');
  await focoEm(ARTIGO);
  await pagina.keyboard.press('Delete');

  // Counted 5 000 Kz of cash where more is expected: the close says by how much and waits for a yes.
  await ir('/caixa');
  await pagina.getByRole('button', { name: 'Fechar caixa (Z)' }).click();
  await pagina.getByLabel('Quantidade de 5000 Kz', { exact: true }).fill('1');
  await pagina.getByRole('button', { name: 'Fechar caixa', exact: true }).click();
  const pergunta = dialogo('O contado não confere');
  await pergunta.locator('[data-diferenca-aviso]').waitFor();
  assert.match(await pergunta.textContent(), /Numerário: contado 5 000,00 Kz, esperado .* Kz/);
  await capturas('95-fecho-z-diferenca');
  await pergunta.getByRole('button', { name: 'Cancelar' }).click();
  await pergunta.waitFor({ state: 'detached' });
  assert.equal(await pagina.getByRole('article', { name: 'Relatório Z' }).count(), 0);
  await pagina.getByRole('button', { name: 'Fechar caixa', exact: true }).click();
  await pergunta.getByRole('button', { name: 'Fechar com a diferença' }).click();
  await pagina.getByRole('article', { name: 'Relatório Z' }).waitFor();
  assert.deepEqual(errosPagina, []);
});
