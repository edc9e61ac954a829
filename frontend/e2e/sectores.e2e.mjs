// Browser tests of the retainers, school, workshop and network settings screens against the real program, on the harness of
// percurso.e2e.mjs. The installation, a service article and a customer are made through the console; the
// retainer is made and billed through the screens, and so are the school's year, classes, enrolments and
// tuition, and the workshop's vehicle and service order; a seller named as the customer's usual one comes into
// an invoice, a retainer and a sale at the till, whose commission the report shows, and the customer's usual
// withholding into the invoice and the sale at the till, which says why it printed no receipt. Screenshots at
// 1024 x 680 go to VORMALI_CAPTURAS.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'node:net';
import { abrirChromium, capturarNosDoisTamanhos, conchaDeTeste, iniciarServidor } from './servidor.mjs';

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
const errosPagina = [];

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, 'sectores-' + nome + '.png') });
}

const dialogo = () => pagina.getByRole('dialog');

async function ir(rota) {
  await pagina.evaluate((r) => (window.location.hash = '#' + r), rota);
}

async function titulo(texto) {
  await pagina.getByRole('heading', { level: 1, name: texto }).waitFor({ timeout: ESPERA });
}

// At the till, one "Contabilidade" sold to Mercearia Kianda, the customer chosen with F6.
async function vendaAKianda() {
  await ir('/pos');
  const artigo = pagina.getByLabel('Artigo (código, leitura ou descrição)');
  await artigo.fill('CONT');
  await artigo.press('Enter');
  await pagina.getByRole('table', { name: 'Linhas da venda' }).getByText('Contabilidade').waitFor();
  await pagina.keyboard.press('F6');
  await dialogo().getByLabel('Cliente', { exact: true }).fill('Kianda');
  await pagina.getByRole('option', { name: /Mercearia Kianda/ }).click();
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  servidor = await iniciarServidor();
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Contabilidade Mukua, Lda', nif: '5417000000' },
    admin: ADMIN,
    base: {
      familias: ['Serviços'],
      artigos: [
        { referencia: 'CONT', descricao: 'Contabilidade', familia: 'Serviços', preco: 800000, tipo: 'S' },
        { referencia: 'PROP', descricao: 'Propina mensal', familia: 'Serviços', preco: 1500000, tipo: 'S' },
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  await servidor.chamar('entidades.guardar', {
    id: null,
    tipo: 'C',
    nome: 'Mercearia Kianda',
    nif: '5417000001',
    endereco: 'Rua da Missão, 12',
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
  await servidor.chamar('auth.logout');

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1024, height: 680 });
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina
    .getByRole('navigation', { name: 'Menu principal' })
    .getByRole('link', { name: 'Avenças' })
    .waitFor();
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('uma avença criada no editor e facturada: a factura do período e o estado em dia', async () => {
  await ir('/avencas');
  await titulo('Avenças');
  await pagina.getByRole('button', { name: 'Nova avença' }).click();
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await dialogo().getByText('Escolha o cliente.').waitFor();
  await dialogo().getByLabel('Cliente').selectOption({ label: 'Mercearia Kianda (5417000001)' });
  await dialogo().getByLabel('Descrição').fill('Contabilidade mensal');
  await dialogo().getByLabel('Artigo 1').selectOption({ label: 'CONT — Contabilidade' });
  await dialogo().getByLabel('Texto (opcional)').fill('Contabilidade de {periodo}');
  await captura('avenca-editor');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  const tabela = pagina.getByRole('table', { name: 'Avenças' });
  await tabela.getByText('Mercearia Kianda').waitFor();
  await tabela.getByText('Por facturar').waitFor();
  // 8 000,00 Kz without VAT, at the starter catalogue's rate.
  assert.match(await tabela.locator('tbody tr').first().textContent(), /Kz/);
  await captura('avencas');

  await pagina.getByRole('button', { name: /^Facturar/ }).click();
  await dialogo().getByRole('button', { name: 'Facturar' }).click();
  await dialogo().getByText('1 factura emitida.').waitFor();
  const emitidas = dialogo().getByRole('table', { name: 'Facturas emitidas' });
  assert.match(await emitidas.textContent(), /FT /);
  await captura('avencas-facturacao');
  await dialogo().getByRole('button', { name: 'Fechar', exact: true }).last().click();
  await tabela.getByText('Em dia').waitFor();
});

test('metas das lojas e o painel de vendas em ecrã inteiro', async () => {
  await ir('/metas');
  await titulo('Metas de vendas');
  await pagina
    .getByLabel(/Kz por mês/)
    .first()
    .fill('100 000');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.locator('.aviso', { hasText: 'Metas guardadas.' }).waitFor();
  await captura('metas');

  await ir('/tv');
  await pagina.getByRole('heading', { level: 1, name: 'Contabilidade Mukua, Lda' }).waitFor();
  // No frame around the board.
  assert.equal(await pagina.getByRole('navigation', { name: 'Menu principal' }).count(), 0);
  const mes = pagina.locator('.painel-tv-numeros > div', { hasText: 'Este mês' });
  assert.doesNotMatch(await mes.locator('strong').textContent(), /^0 Kz$/);
  await pagina.locator('.painel-tv-numeros > div', { hasText: 'Meta do mês' }).getByText('%').waitFor();
  await pagina.getByRole('img', { name: 'Vendas por hora, hoje e há uma semana' }).locator('svg').waitFor();
  await captura('tv');
  await ir('/');
  await pagina.getByRole('navigation', { name: 'Menu principal' }).waitFor();
});

test('rede: o papel do posto e uma chave gerada de 20 caracteres', async () => {
  await ir('/rede');
  await titulo('Rede');
  await pagina.getByLabel('Papel').selectOption('servidor');
  await pagina.getByRole('button', { name: 'Gerar chave' }).click();
  const chave = await pagina.getByLabel('Chave de rede').inputValue();
  assert.equal(chave.length, 20);
  await pagina.getByRole('button', { name: 'Gerar chave' }).click();
  assert.notEqual(await pagina.getByLabel('Chave de rede').inputValue(), chave);
  await captura('rede');

  // Saved as the server on a free port: it serves there at once.
  const porta = await portaLivre();
  await pagina.getByLabel('Porta').fill(String(porta));
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.locator('.aviso', { hasText: 'Configuração de rede guardada.' }).first().waitFor();
  await pagina.getByText(`Sim, na porta ${porta}`).waitFor();
  const servidorRede = await servidor.chamar('rede.estado');
  assert.equal(servidorRede.modo, 'servidor');
  assert.equal(servidorRede.servidor_activo, porta);
  await captura('rede-servidor');

  // Saved as a client of that address (the save reaches the server first): the address and the key kept; the
  // server of this program stays open until it starts again, and the screen says so.
  const chaveRede = await pagina.getByLabel('Chave de rede').inputValue();
  await pagina.getByLabel('Papel').selectOption('cliente');
  await pagina.getByLabel('Endereço do servidor').fill('127.0.0.1');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByText('O servidor continua aberto até fechar e reabrir a aplicação.').waitFor();
  await pagina.getByRole('button', { name: 'Testar a ligação' }).waitFor();
  const cliente = await servidor.chamar('rede.estado');
  assert.deepEqual(
    [cliente.modo, cliente.servidor, cliente.porta, cliente.chave],
    ['cliente', '127.0.0.1', porta, chaveRede],
  );
  await captura('rede-cliente');

  // Back to working alone, as the other walks expect.
  await pagina.getByLabel('Papel').selectOption('local');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByRole('button', { name: 'Testar a ligação' }).waitFor({ state: 'detached' });
  assert.equal((await servidor.chamar('rede.estado')).modo, 'local');
});

/** A TCP port that nothing listens on now. */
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

/** "mm/aaaa" of the month `n` months from this one. */
function mes(n) {
  const d = new Date();
  d.setDate(1);
  d.setMonth(d.getMonth() + n);
  return String(d.getMonth() + 1).padStart(2, '0') + '/' + d.getFullYear();
}

test('escola: ano, turmas, matrículas, a grelha de propinas facturada e os devedores', async () => {
  await ir('/escola/turmas');
  await titulo('Anos e turmas');
  await pagina.getByText('Ainda não há anos lectivos').waitFor();
  await pagina.getByRole('button', { name: 'Novo ano lectivo' }).click();
  await dialogo().getByLabel('Ano lectivo').fill('Ano de teste');
  await dialogo().getByLabel('Primeiro mês de propina').fill('13/2026');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await dialogo().getByText('Escreva o mês como mm/aaaa.').waitFor();
  await dialogo().getByLabel('Primeiro mês de propina').fill(mes(-3));
  await dialogo().getByLabel('Último mês de propina').fill(mes(6));
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByText(/Propinas de .* · 0 aluno/).waitFor();
  for (const [turma, propina] of [
    ['A', '15 000'],
    ['B', '17 500'],
  ]) {
    await pagina.getByRole('button', { name: 'Nova turma' }).click();
    await dialogo().getByLabel('Classe').fill('7.ª classe');
    await dialogo().getByLabel('Turma', { exact: true }).fill(turma);
    await dialogo()
      .getByLabel(/Propina mensal/)
      .fill(propina);
    await dialogo().getByRole('button', { name: 'Guardar' }).click();
    await pagina
      .getByRole('table', { name: 'Turmas' })
      .getByRole('cell', { name: turma, exact: true })
      .waitFor();
  }

  await ir('/escola/propinas');
  await titulo('Propinas');
  await pagina.getByRole('list', { name: 'Legenda' }).getByText('Bolsa integral').waitFor();
  for (const [nome, bolsa] of [
    ['Ana Kiala', '0'],
    ['Bento Muxima', '100'],
  ]) {
    await pagina.getByRole('button', { name: 'Matricular' }).click();
    await dialogo().getByLabel('Nome do aluno').fill(nome);
    await dialogo().getByLabel('Turma').selectOption({ label: '7.ª classe A' });
    await dialogo().getByLabel('Bolsa ou desconto %').fill(bolsa);
    await dialogo()
      .getByLabel(/Primeiro mês de propina/)
      .fill(mes(-2));
    await dialogo().getByRole('button', { name: 'Matricular' }).click();
    await pagina.getByRole('button', { name: nome }).waitFor();
  }
  const grelha = pagina.getByRole('table', { name: 'Grelha de propinas' });
  const linhaAna = grelha.locator('tbody tr', { hasText: 'Ana Kiala' });
  // Three months due and not billed (two before this one, and this one); the scholarship's months are BOLSA.
  assert.equal(await linhaAna.locator('.propina-por-facturar').count(), 3);
  assert.equal(await linhaAna.locator('.propina-fora').count(), 1);
  assert.equal(
    await grelha.locator('tbody tr', { hasText: 'Bento Muxima' }).locator('.propina-bolsa').count(),
    10,
  );

  await pagina.getByRole('button', { name: /Facturar propinas \(3/ }).click();
  await dialogo().getByRole('button', { name: 'Facturar' }).click();
  await dialogo().getByText('3 facturas emitidas.').waitFor();
  await dialogo().getByRole('button', { name: 'Fechar', exact: true }).last().click();
  await pagina.getByRole('button', { name: 'Nada por facturar' }).waitFor();
  assert.equal(await linhaAna.locator('.propina-divida').count(), 3);
  assert.match(await grelha.locator('tfoot').textContent(), /Totais · 2 alunos · 0 meses por facturar/);
  await captura('propinas');

  // Change of class: the tuition of class B from now on.
  await pagina.getByRole('button', { name: 'Ana Kiala' }).click();
  await dialogo().getByLabel('Turma nova').selectOption({ label: '7.ª classe B' });
  await dialogo().getByRole('button', { name: 'Mudar de turma' }).click();
  await linhaAna.getByText('7.ª classe B').waitFor();
  // Cancellation: a scholarship pupil with nothing billed leaves the grid.
  await pagina.getByRole('button', { name: 'Bento Muxima' }).click();
  await dialogo().getByRole('button', { name: 'Anular a matrícula' }).click();
  await pagina
    .getByRole('dialog', { name: 'Anular a matrícula' })
    .getByRole('button', { name: 'Anular' })
    .click();
  await grelha.locator('tbody tr', { hasText: 'Bento Muxima' }).waitFor({ state: 'detached' });

  await ir('/escola/devedores');
  await titulo('Devedores de propinas');
  const devedores = pagina.getByRole('table', { name: 'Devedores de 7.ª classe B' });
  await devedores.getByText('Ana Kiala').waitFor();
  assert.match(await devedores.locator('tbody tr').textContent(), /Ana Kiala.*3/);
  await pagina.getByText(/Total em dívida: .*Kz/).waitFor();
  await captura('devedores');
});

test('oficina: viatura, ordem de reparação com trabalhos, estados, factura associada e a ordem impressa', async () => {
  await ir('/oficina/viaturas');
  await titulo('Viaturas');
  await pagina.getByRole('button', { name: 'Nova viatura' }).click();
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await dialogo().getByText('Indique a marca da viatura.').waitFor();
  await dialogo().getByLabel('Matrícula').fill('ld-12-34-ab');
  await dialogo().getByLabel('Cliente').selectOption({ label: 'Mercearia Kianda (5417000001)' });
  await dialogo().getByLabel('Marca').fill('Toyota');
  await dialogo().getByLabel('Modelo').fill('Hilux');
  await dialogo().getByLabel('Quilómetros').fill('84 500');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  const viaturas = pagina.getByRole('table', { name: 'Viaturas' });
  await viaturas.getByText('LD-12-34-AB').waitFor();
  // The whole record goes with every save: a field cleared in the editor is cleared in the record.
  await viaturas.getByText('LD-12-34-AB').click();
  await dialogo().getByLabel('Modelo').fill('');
  await dialogo().getByLabel('Cor').fill('Branca');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await viaturas.getByText('Toyota · Branca', { exact: true }).waitFor();

  await ir('/oficina/ordens');
  await titulo('Ordens de reparação');
  await pagina.getByRole('button', { name: 'Nova ordem' }).click();
  await dialogo().getByLabel('Viatura').selectOption({ label: 'LD-12-34-AB — Toyota (Mercearia Kianda)' });
  await dialogo().getByLabel('Avaria descrita').fill('Travões a chiar');
  await dialogo().getByLabel('Trabalho 1', { exact: true }).fill('Substituir as pastilhas de travão');
  await dialogo().getByLabel('Mecânico', { exact: true }).fill('Zé Manuel');
  await dialogo().getByRole('button', { name: 'Juntar trabalho' }).click();
  await dialogo().getByLabel('Trabalho 2', { exact: true }).fill('Revisão geral');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await titulo(/^Ordem OS \d{4}\/1$/);
  const folha = pagina.getByRole('article', { name: /Ordem de reparação OS/ });
  await folha.getByText('Substituir as pastilhas de travão').waitFor();
  assert.match(await folha.textContent(), /Km à entrada84 500 km/);

  await pagina.getByRole('button', { name: 'Passar a em curso' }).click();
  await pagina.getByRole('button', { name: 'Passar a concluída' }).waitFor();
  await pagina.getByRole('button', { name: 'Associar factura' }).click();
  await dialogo().getByLabel('Factura').selectOption({ index: 1 });
  await dialogo().getByRole('button', { name: 'Associar' }).click();
  await folha.getByText(/Factura: FT /).waitFor();
  // An invoiced order is not changed any more.
  assert.equal(await pagina.getByRole('button', { name: 'Alterar' }).count(), 0);
  await captura('oficina-ordem');
  await ir('/oficina/ordens');
  await pagina.getByRole('table', { name: 'Ordens de reparação' }).getByText('Facturada').waitFor();
});

test('vendedores: o habitual do cliente na ficha, numa factura, numa avença e no ponto de venda; a comissão da venda', async () => {
  // A seller on 5 % of what he sells, and the cash open at this station.
  const { id: vendedor } = await servidor.chamar('rh.funcionarioGuardar', {
    nome: 'Eduardo Vendas',
    numero: 'V7',
  });
  await servidor.chamar('comissoes.taxaGuardar', { tipo: 'VENDEDOR', id: vendedor, pct: 5 });
  await servidor.chamar('caixa.abrir', { valor_inicial: 0 });

  // The customer's usual seller and withholding, in the customer's form.
  await ir('/clientes');
  await pagina.getByRole('cell', { name: 'Mercearia Kianda' }).first().click();
  const ficha = pagina.getByRole('dialog', { name: 'Mercearia Kianda' });
  await ficha.getByLabel('Vendedor habitual').selectOption({ label: 'Eduardo Vendas (V7)' });
  await ficha.getByLabel('Retenção na fonte habitual').selectOption('II');
  await ficha.getByRole('button', { name: 'Guardar' }).click();
  await ficha.waitFor({ state: 'detached' });
  const [kianda] = await servidor.chamar('entidades.listar', { tipo: 'C', q: 'Kianda' });
  assert.deepEqual([kianda.vendedor_id, kianda.retencao], [vendedor, 'II']);

  // Both come with the customer into an invoice.
  await ir('/emitir?tipo=FT');
  await pagina.getByLabel('Cliente', { exact: true }).fill('Kianda');
  await pagina.getByRole('option', { name: /Mercearia Kianda/ }).click();
  assert.equal(await pagina.getByLabel('Vendedor', { exact: true }).inputValue(), String(vendedor));
  assert.equal(await pagina.getByLabel('Retenção', { exact: true }).inputValue(), 'II');
  await capturarNosDoisTamanhos(pagina, '84-documento-vendedor', { width: 1024, height: 680 });
  // And the seller into a new retainer of that customer (the invoice left unissued, as its question allows).
  await ir('/avencas');
  await pagina
    .getByRole('dialog', { name: 'Sair do documento por emitir?' })
    .getByRole('button', { name: 'Sair' })
    .click();
  await pagina.getByRole('button', { name: 'Nova avença' }).click();
  const avenca = pagina.getByRole('dialog', { name: 'Nova avença' });
  await avenca.getByLabel('Cliente').selectOption({ label: 'Mercearia Kianda (5417000001)' });
  assert.equal(await avenca.getByLabel('Vendedor').inputValue(), String(vendedor));
  await avenca.getByRole('button', { name: 'Cancelar' }).click();
  await pagina
    .getByRole('dialog', { name: 'Descartar o que escreveu?' })
    .getByRole('button', { name: 'Descartar' })
    .click();

  // A sale at the till to that customer names the seller and keeps back the withholding, as the invoice
  // does: 6,5 % of the 8 000 Kz without VAT. Paid with F9 and Enter, the amount less the withholding.
  await vendaAKianda();
  await pagina.locator('.pos-cliente', { hasText: 'Mercearia Kianda' }).waitFor();
  assert.equal(await pagina.getByLabel('Vendedor', { exact: true }).inputValue(), String(vendedor));
  await pagina.locator('[data-retencao]', { hasText: '-520,00 Kz' }).waitFor();
  const centimos = (t) => Math.round(Number(t.replace(/[^\d,-]/g, '').replace(',', '.')) * 100);
  const aPagar = centimos(await pagina.locator('[data-total-venda]').textContent());
  await capturarNosDoisTamanhos(pagina, '82-ponto-de-venda-vendedor', { width: 1024, height: 680 });
  await pagina.keyboard.press('F9');
  await dialogo().getByLabel('Entregue (Kz)').waitFor();
  assert.equal(centimos(await dialogo().getByLabel('Entregue (Kz)').inputValue()), aPagar);
  await pagina.keyboard.press('Enter');
  const feita = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
  await feita.waitFor();
  const [fr] = await servidor.chamar('documentos.listar', {
    q: (await feita.textContent()).replace('Factura/Recibo ', ''),
  });
  assert.deepEqual([fr.total_retencao, fr.total - fr.total_retencao], [52000, aPagar]);
  // This station prints no receipts: the sale says so, and where printing is switched on.
  assert.equal(
    await pagina.locator('[data-impressao]').textContent(),
    'A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configuração › Impressora térmica.',
  );
  await captura('ponto-de-venda-sem-impressora');
  await pagina.getByRole('button', { name: 'Nova venda' }).click();

  // The seller's commission: 5 % of the 8 000 Kz without VAT.
  await ir('/comissoes');
  await pagina
    .getByRole('table')
    .filter({ hasText: 'Eduardo Vendas' })
    .getByText('400,00 Kz')
    .first()
    .waitFor();
  assert.equal(await pagina.locator('[data-total-comissoes]').textContent(), '400,00 Kz');
  await captura('comissoes');
});

test('uma venda com retenção: o talão, a venda feita e os ecrãs do cliente dizem o retido e o valor a pagar', async () => {
  // The pole display's lines, as the till sends them.
  const visorDeColuna = [];
  const ouvir = (r) => {
    if (!r.url().endsWith('/rpc') || r.method() !== 'POST') return;
    const corpo = r.postDataJSON();
    if (corpo?.method === 'impressao.visor') visorDeColuna.push([corpo.params.linha1, corpo.params.linha2]);
  };
  pagina.on('request', ouvir);
  // The customer window beside the till.
  const visor = await contexto.newPage();
  await visor.goto(servidor.url + '#/visor-cliente');
  await visor.getByRole('heading', { name: 'Bem-vindo' }).waitFor();

  // 8 000 Kz without VAT, 9 120 Kz with it; Mercearia Kianda keeps back 6,5 % of the 8 000 Kz: 520 Kz.
  await vendaAKianda();
  await pagina.locator('[data-retencao]', { hasText: '-520,00 Kz' }).waitFor();
  assert.equal(await pagina.locator('[data-total-venda]').textContent(), '8 600,00 Kz');

  // The customer reads what the cashier asks for: the total, the withholding and the amount to pay.
  await visor.locator('[data-visor-total]', { hasText: '8 600,00 Kz' }).waitFor();
  assert.equal(await visor.locator('[data-visor-retido]').textContent(), '-520,00 Kz');
  assert.match(await visor.locator('.visor-retencao').textContent(), /^Total9 120,00 KzRetenção II/);
  assert.equal(await visor.locator('.visor-total span').textContent(), 'A pagar');
  await visor.screenshot({ path: path.join(CAPTURAS, 'sectores-ecra-do-cliente-retencao.png') });

  await pagina.keyboard.press('F9');
  await dialogo().getByLabel('Entregue (Kz)').waitFor();
  await pagina.keyboard.press('Enter');
  await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).waitFor();

  // The sale done: the total and the withholding above the amount paid, no change.
  const feita = pagina.locator('.pos-feita');
  assert.equal(await feita.locator('[data-total-feita]').textContent(), '8 600,00 Kz');
  assert.deepEqual(await feita.locator('.pos-retido dd').allTextContents(), ['9 120,00 Kz', '-520,00 Kz']);
  assert.equal(await pagina.locator('[data-troco-final]').textContent(), '0,00 Kz');

  // The 80 mm page: after the total, the withholding and the total to pay, which the cash paid adds up to.
  const talao = pagina.getByRole('article', { name: 'Talão' });
  const termos = (dl) =>
    dl.evaluate((d) =>
      [...d.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]),
    );
  const totais = await termos(talao.locator('dl.totais').first());
  const depoisDoTotal = totais.slice(totais.findIndex(([t]) => t === 'Total'));
  assert.deepEqual(depoisDoTotal, [
    ['Total', '9 120,00 Kz'],
    ['Retenção II (6,5 %)', '-520,00 Kz'],
    ['Total a pagar', '8 600,00 Kz'],
    ['Valor Entregue', '8 600,00 Kz'],
  ]);
  assert.deepEqual(await termos(talao.getByRole('region', { name: 'Modo de Pagamento' }).locator('dl')), [
    ['Numerário', '8 600,00 Kz'],
  ]);
  await captura('talao-retencao');

  // The pole display shows the amount paid, not the total.
  await pagina.waitForFunction(() => window.__rpcEmCurso === 0);
  assert.deepEqual(visorDeColuna.at(-1), ['A pagar 8 600,00', 'Troco 0,00']);
  pagina.off('request', ouvir);
  await pagina.getByRole('button', { name: 'Nova venda' }).click();
  await visor.close();
});

test('a página não teve erros de script', () => {
  assert.deepEqual(errosPagina, []);
});
