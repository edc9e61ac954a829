// Browser tests of the retainers and network settings screens against the real program, on the harness of
// percurso.e2e.mjs. The installation, a service article and a customer are made through the console; the
// retainer is made and billed through the screens. Screenshots at 1024 x 680 go to VORMALI_CAPTURAS.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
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
  await dialogo().getByText('1 factura(s) emitida(s).').waitFor();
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
  await pagina
    .getByRole('img', { name: 'Vendas por hora, hoje e há uma semana' })
    .locator('canvas')
    .waitFor();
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
});

test('a página não teve erros de script', () => {
  assert.deepEqual(errosPagina, []);
});
