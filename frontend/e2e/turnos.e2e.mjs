// Browser tests of one till shared by several users in turn, against the real program on the same harness as
// the other browser tests: a sale on screen is never found by the next user. Signing out with a sale parks it
// under the user who made it (and asks first when that user may not park sales), and the list of parked sales
// names who parked each; after a lock the sale comes back only to its maker, whoever signs in between; what the
// page keeps is kept apart per user. A discount the cashier may not give asks for a supervisor's PIN as it is
// given; the notice that direct printing is off is for whom may switch it on.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { PASTA_CAPTURAS, abrirChromium, conchaDeTeste, iniciarServidor } from './servidor.mjs';

const ESPERA = 30_000;
const ARTIGO = 'Artigo (código, leitura ou descrição)';

const ADMIN = { nome: 'Ana Gestora', login: 'ana', senha: 'Gestao-2026' };
const BRUNO = { nome: 'Bruno Caixa', login: 'bruno', senha: 'Caixa-2026' };
// A cashier who may sell but not park sales.
const CARLA = { nome: 'Carla Caixa', login: 'carla', senha: 'Caixa-2027' };
// A supervisor whose PIN authorises discounts at the till.
const SOFIA = { nome: 'Sofia Supervisora', login: 'sofia', senha: 'Super-2026', pin: '4826' };
const VENDER = ['vendas.fatura_recibo', 'pos.quantidade', 'pos.eliminar_linha'];

let servidor;
let contexto;
let pagina;
let pastaPerfil;
const ids = {};
const errosPagina = [];

const menu = () => pagina.getByRole('navigation', { name: 'Menu principal' });
const linhas = () => pagina.getByRole('table', { name: 'Linhas da venda' });

async function ir(rota) {
  await pagina.evaluate((r) => (window.location.hash = '#' + r), rota);
}

async function aviso(texto) {
  await pagina.locator('.aviso', { hasText: texto }).first().waitFor({ timeout: ESPERA });
}

async function entrar(u) {
  await pagina.getByLabel('Utilizador').fill(u.login);
  await pagina.getByLabel('Senha').fill(u.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();
}

async function menuDoUtilizador(entrada) {
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: entrada }).click();
}

/** Signed out, and the page done with it: it reads the session again after the sign-in screen shows, and the
 * test server's calls that follow (which share the page's session) must not be what that reading finds. */
async function saiu() {
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor();
  await pagina.waitForFunction(
    () => window.__rpcEmCurso === 0 && performance.now() - window.__rpcMudou > 300,
  );
}

/** The till with the article box ready, and the descriptions of the sale's lines once there are `n`. */
async function ateAoPdv(n) {
  await ir('/pos');
  await pagina.waitForFunction((r) => document.activeElement?.labels?.[0]?.textContent === r, ARTIGO);
  return linhasDaVenda(n);
}

async function linhasDaVenda(n) {
  await pagina.waitForFunction(
    (n) => document.querySelectorAll('table[aria-label="Linhas da venda"] tbody tr').length === n,
    n,
  );
  return pagina.$$eval('table[aria-label="Linhas da venda"] tbody tr td:first-child', (tds) =>
    tds.map((t) => t.textContent),
  );
}

async function ler(codigo, descricao) {
  await pagina.keyboard.type(codigo);
  await pagina.keyboard.press('Enter');
  await linhas().getByText(descricao).first().waitFor();
}

/** The till's keys in the page's session storage, with whose sale each holds. */
function guardadas() {
  return pagina.evaluate(() =>
    Object.fromEntries(
      Object.keys(sessionStorage)
        .filter((k) => k.startsWith('vormali.pos'))
        .sort()
        .map((k) => [k, JSON.parse(sessionStorage.getItem(k)).linhas.map((l) => l.artigo.descricao)]),
    ),
  );
}

/** The parked sales of the station, as the administrator lists them. */
async function suspensas() {
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  try {
    return (await servidor.chamar('suspensos.listar')).map((s) => ({
      utilizador: s.utilizador,
      descricao: s.descricao,
      total: s.total,
    }));
  } finally {
    await servidor.chamar('auth.logout');
  }
}

before(async () => {
  await mkdir(PASTA_CAPTURAS, { recursive: true });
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
        { referencia: 'BOR-01', descricao: 'Borracha branca', preco: 10000, tipo: 'S' },
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  for (const [u, permissoes] of [
    [BRUNO, [...VENDER, 'pos.suspenso']],
    [CARLA, VENDER],
    [SOFIA, [...VENDER, 'pos.desconto']],
  ])
    await servidor.chamar('utilizadores.guardar', {
      id: null,
      nome: u.nome,
      login: u.login,
      senha: u.senha,
      perfil: 'CAIXA',
      ativo: true,
      pin: u.pin ?? null,
      permissoes,
      limite_desconto: 0,
      mudar_senha: false,
      armazem_id: null,
    });
  for (const u of await servidor.chamar('utilizadores.listar')) ids[u.login] = u.id;
  await servidor.chamar('caixa.abrir', { valor_inicial: 0 });
  await servidor.chamar('auth.logout');

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1366, height: 768 });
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

test('sair com uma venda no ecrã suspende-a em nome de quem a fez; quem entra a seguir não a encontra', async () => {
  await entrar(BRUNO);
  await ateAoPdv(0);
  await ler('CAD-A4', 'Caderno A4');
  await ler('CAN-AZ', 'Caneta azul');
  assert.deepEqual(await guardadas(), {
    [`vormali.pos.venda.${ids.bruno}`]: ['Caderno A4', 'Caneta azul'],
  });

  await menuDoUtilizador('Sair');
  await saiu();
  await aviso('A venda que estava no ecrã ficou suspensa.');
  assert.deepEqual(await guardadas(), {});
  assert.deepEqual(await suspensas(), [
    { utilizador: BRUNO.nome, descricao: '2 artigos: Caderno A4', total: 142500 },
  ]);

  // The next user at this station finds an empty till.
  await entrar(ADMIN);
  assert.deepEqual(await ateAoPdv(0), []);
  await pagina.getByText('Leia um código de barras ou procure um artigo.').waitFor();
  // The parked sales (F8) say who parked each one.
  await pagina.keyboard.press('F8');
  const lista = pagina.getByRole('dialog', { name: 'Vendas suspensas' });
  await lista.getByRole('button', { name: 'Retomar' }).waitFor();
  assert.deepEqual(await lista.locator('[data-suspensa-por]').allTextContents(), [
    `Suspensa por ${BRUNO.nome}`,
  ]);
  await pagina.keyboard.press('Escape');
  await lista.waitFor({ state: 'detached' });
  // With no sale on screen, signing out parks nothing and asks nothing.
  await menuDoUtilizador('Sair');
  await saiu();
  assert.equal((await suspensas()).length, 1);
  assert.deepEqual(errosPagina, []);
});

test('depois de um bloqueio a venda volta só a quem a fez, quem quer que entre entretanto', async () => {
  await entrar(ADMIN);
  await ateAoPdv(0);
  await ler('BOR-01', 'Borracha branca');

  // Locked and resumed by its maker: the sale is back.
  await menuDoUtilizador('Bloquear a sessão');
  await pagina.getByText('Sessão bloqueada').waitFor();
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Continuar' }).click();
  assert.deepEqual(await ateAoPdv(1), ['Borracha branca']);

  // Locked, and another user signs in from the lock screen: the till is empty for them.
  await menuDoUtilizador('Bloquear a sessão');
  await pagina.getByRole('button', { name: 'Entrar com outra conta' }).click();
  await entrar(BRUNO);
  assert.deepEqual(await ateAoPdv(0), []);
  await ler('CAN-AZ', 'Caneta azul');
  assert.deepEqual(await guardadas(), {
    [`vormali.pos.venda.${ids.ana}`]: ['Borracha branca'],
    [`vormali.pos.venda.${ids.bruno}`]: ['Caneta azul'],
  });
  // The page loaded again keeps each one's sale apart.
  await pagina.reload();
  assert.deepEqual(await ateAoPdv(1), ['Caneta azul']);
  await menuDoUtilizador('Sair');
  await saiu();

  // Back to its maker.
  await entrar(ADMIN);
  assert.deepEqual(await ateAoPdv(1), ['Borracha branca']);
  await pagina.keyboard.press('Delete');
  await linhasDaVenda(0);
  assert.deepEqual(await guardadas(), {});
  await menuDoUtilizador('Sair');
  await saiu();
  assert.deepEqual(
    (await suspensas()).map((s) => [s.utilizador, s.descricao]),
    [
      [BRUNO.nome, '1 artigo: Caneta azul'],
      [BRUNO.nome, '2 artigos: Caderno A4'],
    ],
  );
  assert.deepEqual(errosPagina, []);
});

test('quem não pode suspender vendas é perguntado antes de sair; a venda fica só para si', async () => {
  await entrar(CARLA);
  await ateAoPdv(0);
  await ler('CAD-A4', 'Caderno A4');

  await menuDoUtilizador('Sair');
  const pergunta = pagina.getByRole('dialog', { name: 'Sair com uma venda em curso?' });
  await pergunta.waitFor();
  assert.equal(
    await pergunta.locator('.dialogo-corpo').textContent(),
    'A venda em curso no ponto de venda não pôde ser suspensa: Sem permissão para esta operação. Fica ' +
      'guardada neste posto até esta conta voltar a entrar; nenhuma outra conta a vê.',
  );
  await pagina.screenshot({ path: path.join(PASTA_CAPTURAS, '98-pos-sair-com-venda.png') });
  // Cancelled: still signed in, on the till, with the sale.
  await pergunta.getByRole('button', { name: 'Cancelar' }).click();
  assert.deepEqual(await linhasDaVenda(1), ['Caderno A4']);
  await menuDoUtilizador('Sair');
  await pergunta.getByRole('button', { name: 'Sair' }).click();
  await saiu();

  await entrar(ADMIN);
  assert.deepEqual(await ateAoPdv(0), []);
  await menuDoUtilizador('Sair');
  await saiu();
  await entrar(CARLA);
  assert.deepEqual(await ateAoPdv(1), ['Caderno A4']);
  assert.equal((await suspensas()).length, 2);
  assert.deepEqual(errosPagina, []);
});

test('o desconto que a caixa não pode dar pede o PIN do supervisor quando é dado, e a venda já não o pede no fim', async () => {
  await pagina.reload();
  await saiu();
  await entrar(CARLA);
  // Carla's sale of the test before: a Caderno A4 at 1 140,00 Kz.
  assert.deepEqual(await ateAoPdv(1), ['Caderno A4']);
  const pin = pagina.getByRole('dialog', { name: 'Autorização do supervisor' });
  const desconto = async (d) => {
    await pagina.keyboard.press('F4');
    await pagina.waitForFunction(() => document.activeElement?.labels?.[0]?.textContent === 'Desconto (%)');
    await pagina.keyboard.type(d, { delay: 100 });
    await pagina.keyboard.press('Enter');
  };
  const celula = (n) => pagina.locator(`.pos-linhas tbody tr td:nth-child(${n})`).textContent();

  // Given without the permission: the PIN is asked at once, and the discount waits for it.
  await desconto('5');
  await pin
    .getByText('Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).')
    .waitFor();
  assert.equal(await celula(4), '');
  await pagina.screenshot({ path: path.join(PASTA_CAPTURAS, '99-pos-desconto-pin.png') });
  // Left without a PIN, nothing changes.
  await pagina.keyboard.press('Escape');
  await pin.waitFor({ state: 'detached' });
  assert.equal(await celula(4), '');
  assert.equal(await pagina.locator('[data-total-venda]').textContent(), '1 140,00 Kz');

  // A wrong PIN is refused there; the supervisor's gives the discount.
  await desconto('5');
  await pin.getByLabel('PIN do supervisor').fill('0000');
  await pin.getByRole('button', { name: 'Autorizar' }).click();
  await pin.getByText('PIN inválido.').waitFor();
  await pin.getByLabel('PIN do supervisor').fill(SOFIA.pin);
  await pin.getByRole('button', { name: 'Autorizar' }).click();
  await pin.waitFor({ state: 'detached' });
  assert.equal(await celula(4), '5,00 %');
  assert.equal(await pagina.locator('[data-total-venda]').textContent(), '1 083,00 Kz');

  // The price raised at another station once the payment has taken the prices of the moment: Enter is
  // refused, and the payment says why with the new price and amount instead of asking for a PIN.
  await pagina.keyboard.press('F9');
  await pagina.waitForFunction(() => document.activeElement?.labels?.[0]?.textContent === 'Entregue (Kz)');
  await pagina.getByRole('dialog', { name: 'Pagamento de 1 083,00 Kz' }).waitFor();
  await pagina.waitForFunction(
    () => window.__rpcEmCurso === 0 && performance.now() - window.__rpcMudou > 300,
  );
  execFileSync('sqlite3', [
    '-cmd',
    '.timeout 10000',
    path.join(servidor.dados, 'sardup.db'),
    "UPDATE artigos SET preco1 = 110000, pvp1 = 125400 WHERE referencia = 'CAD-A4'",
  ]);
  await pagina.keyboard.press('Enter');
  const pagamento = pagina.getByRole('dialog', { name: 'Pagamento de 1 191,30 Kz' });
  await pagamento
    .locator('[data-precos-mudados]', { hasText: 'O preço de Caderno A4 mudou para 1 254,00 Kz.' })
    .waitFor();
  assert.equal(await pagamento.getByLabel('Entregue (Kz)').inputValue(), '1 191,30');
  assert.equal(await pin.count(), 0);

  // Paid with Enter: issued at the price shown, the supervisor named on the document, no PIN asked again.
  await pagina.keyboard.press('Enter');
  const titulo = pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ });
  await titulo.waitFor();
  assert.equal(await pin.count(), 0);
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  try {
    const [fr] = await servidor.chamar('documentos.listar', {
      q: (await titulo.textContent()).replace('Factura/Recibo ', ''),
    });
    const doc = await servidor.chamar('documentos.obter', { id: fr.id });
    assert.deepEqual(
      [doc.documento.total, doc.documento.autorizado_por_nome, doc.linhas[0].desconto_pct],
      [119130, SOFIA.nome, 5],
    );
  } finally {
    await servidor.chamar('auth.logout');
  }
  assert.deepEqual(errosPagina, []);
});

test('depois da venda, o aviso de que a impressão directa não está activada é só para quem a pode activar', async () => {
  await pagina.reload();
  await saiu();
  for (const [u, aviso] of [
    [BRUNO, null],
    [
      ADMIN,
      'A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configuração › Impressora térmica.',
    ],
  ]) {
    await entrar(u);
    await ateAoPdv(0);
    await ler('BOR-01', 'Borracha branca');
    await pagina.keyboard.press('F9');
    await pagina.waitForFunction(() => document.activeElement?.labels?.[0]?.textContent === 'Entregue (Kz)');
    await pagina.keyboard.press('Enter');
    await pagina.getByRole('heading', { level: 1, name: /^Factura\/Recibo/ }).waitFor();
    // The drawer has had its turn: what the sale done says of printing is final.
    await pagina.waitForFunction(
      () => window.__rpcEmCurso === 0 && performance.now() - window.__rpcMudou > 300,
    );
    await pagina.locator('[data-como-imprimir]').waitFor();
    assert.equal(await pagina.locator('[data-impressao]').count(), aviso === null ? 0 : 1, u.login);
    if (aviso) assert.equal(await pagina.locator('[data-impressao]').textContent(), aviso);
    await pagina.getByRole('button', { name: 'Nova venda' }).click();
    await ateAoPdv(0);
    await menuDoUtilizador('Sair');
    await saiu();
  }
  assert.deepEqual(errosPagina, []);
});

test('o ecrã bloqueia mesmo quando a resposta ao bloqueio é um erro, pela tecla e por inactividade', async () => {
  await pagina.reload();
  await saiu();
  await entrar(ADMIN);

  // The lock key answered with the error of a COMMIT that failed: the screen locks all the same, and says it.
  await pagina.route('**/rpc', (r) =>
    r.request().postDataJSON()?.method === 'auth.bloquear'
      ? r.fulfill({ json: { erro: 'Erro de base de dados: FOREIGN KEY constraint failed' } })
      : r.fallback(),
  );
  await menuDoUtilizador('Bloquear a sessão');
  await pagina.getByText('Sessão bloqueada').waitFor();
  await aviso('Erro de base de dados: FOREIGN KEY constraint failed');
  await pagina.unroute('**/rpc');
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Continuar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();

  // The idle lock after a minute, with the back end out of reach when it falls due: the screen locks, and stays
  // locked once the back end answers again, until the password is given.
  await pagina.waitForFunction(
    () => window.__rpcEmCurso === 0 && performance.now() - window.__rpcMudou > 300,
  );
  const politica = await servidor.chamar('seguranca.obter');
  const guardarPolitica = (inatividade_min) =>
    servidor.chamar('seguranca.guardar', {
      senha_min: politica.senha_min,
      tentativas: politica.tentativas,
      bloqueio_min: politica.bloqueio_min,
      inatividade_min,
      login_pin: politica.login_pin,
      dois_passos_internet: politica.dois_passos_internet,
    });
  await guardarPolitica(1);
  try {
    await pagina.clock.install();
    await pagina.reload();
    await menu().getByRole('link', { name: 'Início' }).waitFor();
    servidor.desligar();
    await pagina.clock.fastForward('02:00');
    await pagina.getByText('Sessão bloqueada').waitFor();
    servidor.ligar();
    // A wrong password reads the session again, which the back end still has open: the lock stays.
    await pagina.getByLabel('Senha').fill('Errada-2026');
    await pagina.getByRole('button', { name: 'Continuar' }).click();
    await pagina.getByText('Utilizador ou senha incorrectos.').waitFor();
    await pagina.waitForFunction(
      () => window.__rpcEmCurso === 0 && performance.now() - window.__rpcMudou > 300,
    );
    assert.equal(await pagina.getByText('Sessão bloqueada').count(), 1);
    assert.equal(await menu().count(), 0);
    await pagina.getByLabel('Senha').fill(ADMIN.senha);
    await pagina.getByRole('button', { name: 'Continuar' }).click();
    await menu().getByRole('link', { name: 'Início' }).waitFor();
  } finally {
    servidor.ligar();
    await guardarPolitica(0);
  }
  assert.deepEqual(errosPagina, []);
});
