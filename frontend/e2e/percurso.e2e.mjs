// Browser tests of sign-in and the back office, against the real program: headless Debian chromium driven by
// playwright-core opens the built front end from the test server (servidor.mjs), whose /rpc hands every call to
// a `vormali --consola` child on a fresh data folder. The page is given the desktop shell's script interface,
// so it runs exactly as in the program's own window.
//
// The main road: the first-run wizard completes, the administrator signs in, allows PIN sign-in, creates a
// cashier with a PIN; the cashier signs in by PIN, changes the provisional password, and sees no
// administration menus. A tour then opens every back-office screen. Screenshots go to VORMALI_CAPTURAS
// (the build folder's capturas/ under CTest), else e2e/capturas/.
//
//   npm run build && npm run e2e          (VORMALI_BIN=path/to/vormali, CHROMIUM=path/to/chromium,
//                                          VORMALI_DIST=built front end, VORMALI_CAPTURAS=screenshot folder)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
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

const ADMIN = { nome: 'Ana Administradora', login: 'admin', senha: 'Adm1n-Forte' };
const CAIXA = { nome: 'Carla Caixa', login: 'carla', senha: 'Caixa-123', pin: '4321', nova: 'Carla-Nova-9' };

let servidor;
let contexto;
let pagina;
let pastaPerfil;
const errosPagina = [];
let codigosRecuperacao = [];

// The authenticator app's side of two-step verification (RFC 6238: HMAC-SHA1, 30 s, 6 digits).
function codigoTotp(base32, instante = Date.now()) {
  const alfabeto = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const c of base32.replace(/\s/g, '').toUpperCase())
    bits += alfabeto.indexOf(c).toString(2).padStart(5, '0');
  const segredo = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const passo = Buffer.alloc(8);
  passo.writeBigUInt64BE(BigInt(Math.floor(instante / 30000)));
  const h = createHmac('sha1', segredo).update(passo).digest();
  const o = h[h.length - 1] & 0xf;
  return String((h.readUInt32BE(o) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

async function captura(nome) {
  await pagina.waitForTimeout(150); // let toasts and focus rings settle
  await pagina.screenshot({ path: path.join(CAPTURAS, nome + '.png') });
}

/** The side menu (the home screen's shortcuts are links too). */
function menu() {
  return pagina.getByRole('navigation', { name: 'Menu principal' });
}

/** Is the element wholly inside the window and not cut by the box that holds it (its text not truncated)? */
async function visivelInteiro(l) {
  return l.evaluate((e) => {
    const r = e.getBoundingClientRect();
    const dentro = r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight - 4;
    const semCorte = e.scrollWidth <= e.clientWidth + 1;
    return dentro && semCorte;
  });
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

async function sair() {
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: 'Sair' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: ESPERA });
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  servidor = await iniciarServidor();
  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1024, height: 680 });
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('a instalação, a entrada do administrador, um caixa com PIN e os menus dele', async () => {
  // First-run wizard, while "setup.estado" says not initialised.
  // The back end's first answer waits for its start-up (migrations), slow on a busy machine.
  await pagina.getByText('Bem-vindo ao Vormali').waitFor({ timeout: 4 * ESPERA });
  await pagina.getByLabel('Nome da empresa').fill('Comercial Kianda, Lda');
  await pagina.getByLabel('NIF').fill('5417000000');
  await pagina.getByLabel('Localidade').fill('Luanda');
  // This computer's station gets its name now, for the Z and the reports.
  await pagina.getByLabel('Nome deste posto (opcional)').fill('Caixa da entrada');
  await captura('01-instalacao-empresa');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();

  await pagina.getByLabel('Nome', { exact: true }).fill(ADMIN.nome);
  await pagina.getByLabel('Utilizador', { exact: true }).fill(ADMIN.login);
  await pagina.getByLabel('Senha', { exact: true }).fill(ADMIN.senha);
  await pagina.getByLabel('Repita a senha').fill('outra');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();
  await pagina.getByText('As duas senhas não são iguais.').waitFor(); // inline validation
  await pagina.getByLabel('Repita a senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Seguinte' }).click();

  await pagina.getByLabel('Ramo de actividade').selectOption('supermercado');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();

  await pagina.getByRole('radio', { name: 'Oceano' }).click();
  await captura('02-instalacao-cores');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();

  await pagina.getByLabel('Dólar americano (USD)').check();
  await pagina.getByLabel('Câmbio de 1 USD em Kz').fill('850');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();

  // The starter catalogue: whole descriptions and types in view, a bad price refused under its own cell,
  // the Angolan form of a price kept, and "Seguinte" inside the card at 1024 x 680.
  await pagina.getByLabel('Famílias (uma por linha)').fill('Bebidas\nMercearia');
  await pagina.getByLabel('Referência do artigo 1').fill('agua-15');
  await pagina.getByLabel('Descrição do artigo 1').fill('Água mineral 1,5 L');
  await pagina.getByLabel('Família do artigo 1').fill('Bebidas');
  await pagina.getByRole('button', { name: 'Juntar artigo' }).click();
  await pagina.getByLabel('Preço do artigo 1').fill('abc');
  await pagina.getByLabel('Referência do artigo 2').fill('entrega');
  await pagina.getByLabel('Descrição do artigo 2').fill('Entrega ao domicílio em Luanda');
  await pagina.getByLabel('Preço do artigo 2').fill('1 500,5');
  await pagina.getByLabel('Tipo do artigo 2').selectOption('S');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();
  const erroPreco = pagina
    .locator('.artigo-linha', { has: pagina.getByLabel('Preço do artigo 1') })
    .locator('.erro-campo');
  await erroPreco.filter({ hasText: 'Não é um número' }).waitFor();
  assert.equal(await pagina.getByLabel('Preço do artigo 2').inputValue(), '1 500,50');
  assert.equal(await visivelInteiro(pagina.getByLabel('Descrição do artigo 2')), true);
  assert.equal(await visivelInteiro(pagina.getByLabel('Tipo do artigo 2')), true);
  assert.equal(await visivelInteiro(pagina.getByRole('button', { name: 'Seguinte' })), true);
  await captura('03-instalacao-catalogo');
  await pagina.getByLabel('Preço do artigo 1').fill('150');
  await pagina.getByLabel('Preço do artigo 1').blur();
  assert.equal(await erroPreco.count(), 0, 'o erro do preço sai assim que o preço fica certo');
  await pagina.getByRole('button', { name: 'Seguinte' }).click();

  await captura('03-instalacao-confirmar');
  await pagina.getByRole('button', { name: 'Concluir a instalação' }).click();

  // Sign-in screen, with the administrator's login filled in.
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor();
  assert.equal(await pagina.getByLabel('Utilizador').inputValue(), ADMIN.login);
  const estado = await servidor.chamar('setup.estado');
  assert.equal(estado.inicializado, true);
  assert.deepEqual(estado.cores, { paleta: 'oceano' });

  // A wrong password shows the back end's text as it comes.
  await pagina.getByLabel('Senha').fill('errada');
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.getByRole('alert').filter({ hasText: 'Utilizador ou senha incorrectos.' }).waitFor();
  await captura('04-entrada');
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();

  await menu().getByRole('link', { name: 'Utilizadores' }).waitFor();
  await pagina.locator('[data-posto]', { hasText: 'Caixa da entrada' }).waitFor();
  await captura('05-inicio-administrador');

  // Allow PIN sign-in.
  await menu().getByRole('link', { name: 'Política de segurança' }).click();
  await titulo('Política de segurança');
  await pagina.getByLabel('Permitir a entrada só com o PIN').check();
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Política de segurança guardada.');
  await captura('06-politica-seguranca');

  // Create the cashier with a PIN.
  await menu().getByRole('link', { name: 'Utilizadores' }).click();
  await titulo('Utilizadores');
  await pagina.getByRole('button', { name: 'Novo utilizador' }).click();
  const dialogo = pagina.getByRole('dialog');
  await dialogo.getByLabel('Nome', { exact: true }).fill(CAIXA.nome);
  await dialogo.getByLabel('Utilizador', { exact: true }).fill(CAIXA.login);
  await dialogo.getByLabel('Perfil', { exact: true }).selectOption('CAIXA');
  await dialogo.getByLabel('Senha', { exact: true }).fill(CAIXA.senha);
  await dialogo.getByLabel('PIN', { exact: true }).fill('12');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.getByText('O PIN deve ter entre 4 e 8 dígitos.').waitFor(); // inline validation
  await dialogo.getByLabel('PIN', { exact: true }).fill(CAIXA.pin);
  await captura('07-utilizador-novo');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Utilizador criado.');
  await pagina.getByRole('cell', { name: CAIXA.nome }).waitFor();
  await captura('08-utilizadores');

  // A second user with the same PIN is refused with the back end's message, shown under the PIN field.
  await pagina.getByRole('button', { name: 'Novo utilizador' }).click();
  await dialogo.getByLabel('Nome', { exact: true }).fill('Outro');
  await dialogo.getByLabel('Utilizador', { exact: true }).fill('outro');
  await dialogo.getByLabel('Senha', { exact: true }).fill('Outro-123');
  await dialogo.getByLabel('PIN', { exact: true }).fill(CAIXA.pin);
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.getByText('Este PIN já é usado por outro utilizador. Escolha outro.').waitFor();
  await dialogo.getByRole('button', { name: 'Cancelar' }).click();
  // What was typed is not thrown away without asking.
  await pagina
    .getByRole('dialog', { name: 'Descartar o que escreveu?' })
    .getByRole('button', { name: 'Descartar' })
    .click();

  await sair();

  // The cashier signs in by PIN and must first change the provisional password.
  await pagina.getByRole('tab', { name: 'PIN' }).click();
  for (const d of CAIXA.pin) await pagina.getByRole('button', { name: d, exact: true }).click();
  await captura('09-entrada-pin');
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await pagina.getByText('a sua senha é provisória').waitFor();
  await captura('10-mudar-senha-provisoria');
  await pagina.getByLabel('Senha actual').fill(CAIXA.senha);
  await pagina.getByLabel('Nova senha', { exact: true }).fill(CAIXA.nova);
  await pagina.getByLabel('Repita a nova senha').fill(CAIXA.nova);
  await pagina.getByRole('button', { name: 'Guardar e continuar' }).click();

  const nav = menu();
  await nav.getByRole('link', { name: 'Início' }).waitFor();
  for (const nome of [
    'Utilizadores',
    'Perfis de acesso',
    'Política de segurança',
    'Sessões abertas',
    'Registo de acessos',
    'Auditoria',
    'Dados da empresa',
    'Certificação AGT',
    'Postos',
    'Documentos e pagamentos',
    'Ramo e tipo de gestão',
    'Aparência',
  ]) {
    assert.equal(
      await nav.getByRole('link', { name: nome, exact: true }).count(),
      0,
      `o caixa não deve ver «${nome}»`,
    );
  }
  for (const area of ['administracao', 'registos', 'empresa', 'configuracao']) {
    assert.equal(await pagina.locator(`.menu-grupo[data-area="${area}"]`).count(), 0);
  }
  const sessao = await pagina.evaluate(() =>
    window.__VORMALI__.invocar('rpc', { method: 'auth.sessao', params: null }),
  );
  assert.equal(sessao.login, CAIXA.login);
  assert.equal(sessao.perfil, 'CAIXA');
  assert.ok(!sessao.permissoes.includes('sistema.utilizadores'));
  await captura('11-inicio-caixa');

  // Typing an administration address directly shows no screen either.
  await ir('/utilizadores');
  await pagina.getByText('O seu perfil não tem permissão para este ecrã.').waitFor();
  await captura('12-caixa-sem-acesso');
  await ir('/');

  // Lock and resume with the PIN.
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: 'Bloquear a sessão' }).click();
  await pagina.getByText('Sessão bloqueada').waitFor();
  await captura('13-sessao-bloqueada');
  await pagina.getByRole('tab', { name: 'PIN' }).click();
  await pagina.getByLabel('PIN').fill(CAIXA.pin);
  await pagina.getByRole('button', { name: 'Continuar' }).click();
  await nav.getByRole('link', { name: 'Início' }).waitFor();

  await sair();
  await pagina.getByRole('button', { name: 'Esqueci-me da senha' }).click();
  await pagina.getByText('Recuperar a senha').waitFor();
  await captura('14-recuperar-senha');
  await pagina.getByRole('button', { name: 'Voltar à entrada' }).click();
  assert.deepEqual(errosPagina, []);
});

// Every back-office screen opens for the administrator; each one is photographed. A screen whose methods the
// program does not answer yet still opens and shows the back end's message, which is reported here.
test('os ecrãs da administração abrem e ficam fotografados', async () => {
  // Start from the sign-in screen whatever the first test left behind.
  await pagina.evaluate(() => window.__VORMALI__.invocar('rpc', { method: 'auth.logout', params: null }));
  await pagina.goto(servidor.url);
  await pagina.getByLabel('Utilizador').fill(ADMIN.login);
  await pagina.getByLabel('Senha').fill(ADMIN.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Utilizadores' }).waitFor();

  const ecras = [
    ['/perfis', 'Perfis de acesso', '15-perfis'],
    ['/sessoes', 'Sessões abertas', '16-sessoes'],
    ['/acessos', 'Registo de acessos', '17-acessos'],
    ['/auditoria', 'Auditoria', '18-auditoria'],
    ['/empresa', 'Dados da empresa', '19-empresa'],
    ['/certificacao', 'Certificação AGT', '20-certificacao'],
    ['/postos', 'Postos', '21-postos'],
    ['/parametros', 'Documentos e pagamentos', '22-parametros'],
    ['/actividade', 'Ramo e tipo de gestão', '23-actividade'],
    ['/aparencia', 'Aparência', '24-aparencia'],
    ['/conta/perfil', 'O meu perfil', '25-meu-perfil'],
    ['/conta/senha', 'Alterar a senha', '26-minha-senha'],
    ['/conta/dois-passos', 'Verificação em dois passos', '27-dois-passos'],
    ['/conta/aparelhos', 'Os meus aparelhos', '28-aparelhos'],
  ];
  const falhas = [];
  for (const [rota, nome, ficheiro] of ecras) {
    await pagina.locator('.aviso button').evaluateAll((bs) => bs.forEach((b) => b.click()));
    await ir(rota);
    await titulo(nome);
    await pagina
      .locator('.estado-carga')
      .first()
      .waitFor({ state: 'detached', timeout: ESPERA })
      .catch(() => {});
    if (rota === '/perfis') {
      await pagina.getByRole('button', { name: 'Novo perfil' }).click();
      const d = pagina.getByRole('dialog');
      await d.getByLabel('Nome do perfil').fill('Armazém');
      await d.getByRole('checkbox', { name: 'Entradas de stock' }).check();
      await d.getByRole('button', { name: 'Guardar' }).click();
      await aviso('Perfil guardado.');
      await pagina.getByRole('cell', { name: 'ARMAZEM' }).waitFor();
    }
    if (rota === '/empresa') {
      await pagina.getByLabel('Telefone').fill('+244 923 000 000');
      await pagina.getByRole('button', { name: 'Guardar' }).click();
      await aviso('Dados da empresa guardados.');
    }
    if (rota === '/aparencia') {
      await pagina.getByRole('radio', { name: 'Vinho' }).click();
      await pagina.getByRole('button', { name: 'Guardar' }).click();
      await aviso('Cores guardadas.');
      assert.deepEqual((await servidor.chamar('setup.estado')).cores, { paleta: 'vinho' });
    }
    if (rota === '/auditoria') {
      await pagina.getByRole('button', { name: 'Verificar a integridade' }).click();
      await pagina.locator('[data-verificacao], .aviso.erro').first().waitFor();
    }
    if (rota === '/conta/dois-passos') {
      // Turn two-step verification on: the QR code drawn in the page, a code of the app and the password.
      await pagina.getByRole('button', { name: 'Ligar a verificação em dois passos' }).click();
      const qr = pagina.locator('svg[data-qr]');
      await qr.waitFor();
      assert.match(
        await qr.getAttribute('data-qr'),
        /^otpauth:\/\/totp\/Vormali:admin\?secret=[A-Z2-7]{32}&issuer=Vormali&algorithm=SHA1&digits=6&period=30$/,
      );
      await captura('27-dois-passos-qr');
      const segredo = await pagina.locator('[data-segredo]').textContent();
      await pagina.getByLabel('Código da aplicação').fill(codigoTotp(segredo));
      await pagina.getByLabel('A sua senha').fill(ADMIN.senha);
      await pagina.getByRole('button', { name: 'Confirmar e ligar' }).click();
      await pagina.locator('[data-codigos-recuperacao]').waitFor();
      codigosRecuperacao = (await pagina.locator('[data-codigos-recuperacao] span').allTextContents()).map(
        (c) => c.trim(),
      );
      assert.equal(codigosRecuperacao.length, 8);
    }
    const erros = (await pagina.locator('#conteudo .alerta.erro, .aviso.erro > span').allTextContents()).map(
      (t) => t.replace('Tentar de novo', ''),
    );
    if (erros.length) falhas.push(`${rota}: ${erros.join(' | ')}`);
    await pagina.locator('#conteudo').evaluate((e) => e.scrollTo(0, 0));
    await captura(ficheiro);
  }

  // The same frame on a tablet held upright: the side menu becomes a drawer.
  await pagina.setViewportSize({ width: 800, height: 1180 });
  await ir('/utilizadores');
  await titulo('Utilizadores');
  await pagina.getByRole('button', { name: 'Abrir o menu' }).click();
  await captura('29-tablet-menu');
  await pagina.setViewportSize({ width: 1024, height: 680 });

  // With two-step verification on, the password sign-in asks for a code; a recovery code lets the user in.
  if (codigosRecuperacao.length) {
    await ir('/');
    await sair();
    await pagina.getByLabel('Utilizador').fill(ADMIN.login);
    await pagina.getByLabel('Senha').fill(ADMIN.senha);
    await pagina.getByRole('button', { name: 'Entrar' }).click();
    await pagina.getByLabel('Código de verificação').fill(codigosRecuperacao[0]);
    await captura('30-entrada-codigo');
    await pagina.getByRole('button', { name: 'Confirmar e entrar' }).click();
    await menu().getByRole('link', { name: 'Utilizadores' }).waitFor();
  }

  if (falhas.length) console.log('Ecrãs com mensagens de erro do programa:\n  ' + falhas.join('\n  '));
  assert.deepEqual(falhas, [], 'todos os ecrãs devem abrir sem erro');
  assert.deepEqual(errosPagina, []);
});

// Numbers read in the Angolan form, refused when unreadable or out of range; a date filter read day first with
// its calendar; an audit row opened as a table of fields; a list screen whose back end stopped answering.
test('números e datas na forma angolana, a auditoria em tabela e um ecrã sem servidor', async () => {
  await pagina.setViewportSize({ width: 1024, height: 680 });
  await ir('/');
  await menu().getByRole('link', { name: 'Postos' }).waitFor();

  // The station: "abc" and 9 copies are refused under their fields and nothing is saved; "1 500,50" is kept.
  await ir('/postos');
  await titulo('Postos');
  const antes = (await servidor.chamar('posto.obter')).postos[0];
  await pagina.locator('table[aria-label="Postos"] tbody tr').first().click();
  const dialogo = pagina.getByRole('dialog');
  const valor = dialogo.getByLabel('Valor mínimo para imprimir (Kz)');
  await valor.fill('abc');
  await dialogo.getByLabel('Vias').fill('9');
  await dialogo.getByLabel('Vias').blur();
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.getByText('Não é um número: escreva, por exemplo, 1 500,50.').waitFor();
  await dialogo.getByText('Escreva um valor de 1 a 4.').waitFor();
  await captura('31-posto-valores-recusados');
  assert.deepEqual((await servidor.chamar('posto.obter')).postos[0], antes, 'nada foi guardado');
  await valor.fill('1 500,50');
  await dialogo.getByLabel('Vias').fill('2');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Posto guardado.');
  const depois = (await servidor.chamar('posto.obter')).postos[0];
  assert.equal(depois.opcoes.valor_minimo_impressao, 1500.5);
  assert.equal(depois.opcoes.vias, 2);
  await pagina.locator('table[aria-label="Postos"] tbody tr').first().click();
  assert.equal(await dialogo.getByLabel('Valor mínimo para imprimir (Kz)').inputValue(), '1 500,50');
  await dialogo.getByRole('button', { name: 'Cancelar' }).click();

  // The user: the dialog opens on Nome; a discount limit of 150 % is refused, 12,5 % is kept.
  await ir('/utilizadores');
  await titulo('Utilizadores');
  await pagina.getByRole('cell', { name: CAIXA.nome }).click();
  await dialogo.getByLabel('Nome', { exact: true }).waitFor();
  assert.equal(await pagina.evaluate(() => document.activeElement?.getAttribute('name')), 'nome');
  const limite = dialogo.getByLabel('Limite de desconto (%)');
  await limite.fill('150');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await dialogo.getByText('Escreva um valor de 0 a 100.').waitFor();
  const carla = async () =>
    (await servidor.chamar('utilizadores.listar')).find((u) => u.login === CAIXA.login);
  assert.equal((await carla()).limite_desconto, 0);
  await limite.fill('12,5');
  await dialogo.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Utilizador guardado.');
  assert.equal((await carla()).limite_desconto, 12.5);

  // The access log's period reads day first, whatever the browser's language, and has a calendar.
  await ir('/acessos');
  await titulo('Registo de acessos');
  const p2 = (n) => String(n).padStart(2, '0');
  const d = new Date();
  d.setDate(d.getDate() - 7);
  const de = pagina.getByLabel('De', { exact: true });
  assert.equal(await de.inputValue(), `${p2(d.getDate())}/${p2(d.getMonth() + 1)}/${d.getFullYear()}`);
  await pagina.getByRole('button', { name: 'Abrir o calendário de De' }).click();
  await pagina.getByRole('dialog', { name: 'Calendário de De' }).waitFor();
  await captura('32-acessos-calendario');
  await pagina.keyboard.press('Escape');
  await pagina.locator('table[aria-label="Registo de acessos"] tbody tr').first().waitFor();

  // The audit log fits 1024 px without a sideways scroll; a change opens as a table of field, before and after.
  await ir('/auditoria');
  await titulo('Auditoria');
  const linha = pagina.locator('table[aria-label="Registo de auditoria"] tbody tr', {
    hasText: 'limite de desconto',
  });
  await linha.first().waitFor();
  const envolta = pagina.locator('.tabela-envolta').first();
  assert.equal(await envolta.evaluate((e) => e.scrollWidth <= e.clientWidth), true, 'sem deslocação lateral');
  await captura('33-auditoria');
  await linha.first().click();
  const alteracao = pagina.getByRole('table', { name: 'Alteração' });
  await alteracao.waitFor();
  assert.deepEqual(await alteracao.locator('thead th').allTextContents(), ['Campo', 'Antes', 'Depois']);
  const campo = alteracao.locator('tbody tr', {
    has: pagina.getByRole('rowheader', { name: 'Limite de desconto' }),
  });
  assert.deepEqual(await campo.locator('td').allTextContents(), ['0', '12,5']);
  await captura('34-auditoria-alteracao');
  await pagina.getByRole('dialog').getByRole('button', { name: 'Fechar', exact: true }).last().click();

  // With the back end unreachable a list screen shows the error and "Tentar de novo", not an endless spinner;
  // once it answers again, the retry brings the rows.
  servidor.desligar();
  await ir('/perfis');
  await titulo('Perfis de acesso');
  await pagina.getByText('Não foi possível contactar o servidor Vormali.').waitFor();
  assert.equal(await pagina.locator('#conteudo .estado-carga').count(), 0);
  await captura('35-lista-sem-servidor');
  servidor.ligar();
  await pagina.getByRole('button', { name: 'Tentar de novo' }).click();
  await pagina.getByRole('cell', { name: 'ARMAZEM' }).waitFor();
  assert.deepEqual(errosPagina, []);
});
