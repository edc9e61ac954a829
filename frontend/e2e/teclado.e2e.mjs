// Browser tests of the till run by the keyboard and a scanner alone, against the real program on the same
// harness as the other browser tests. A shop whose prices include VAT and whose station has no thermal printer
// (the 80 mm page is shown instead): the cash is opened from the till with Enter, two articles are scanned, F9
// and Enter pay them in cash, and the next sale starts without the mouse; a parked sale comes back by F8 and
// Enter. At 1024 px the side menu folds and no amount breaks over two lines. A first sale of an article without
// stock says how stock is entered, and the Z close asks before it closes with a difference. Each changed
// screen is photographed at 1366×768 and 1024×768.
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

/** Types a code as a scanner does (the characters, then Enter) into whatever has the focus. */
async function ler(codigo, descricao) {
  await pagina.keyboard.type(codigo);
  await pagina.keyboard.press('Enter');
  await linhas().getByText(descricao).first().waitFor();
}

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
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  // The shelf prices include VAT.
  const { opcoes } = await servidor.chamar('parametros.obter');
  await servidor.chamar('parametros.opcoesGuardar', { ...opcoes, precos_com_iva: true });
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
  await pagina.keyboard.type('1000');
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
