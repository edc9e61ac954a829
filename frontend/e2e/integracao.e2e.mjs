// Browser tests of the integration API, webhooks, mail and sharing screens against the real program, on the
// harness of percurso.e2e.mjs, with a webhook receiver and a plain SMTP server of our own on 127.0.0.1
// (substitutos.mjs). The installation, a customer with e-mail and phone, one invoice-receipt and a cashier are
// made through the console; everything else through the screens. Screenshots at 1280 x 800 go to
// VORMALI_CAPTURAS.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHmac } from 'node:crypto';
import { mkdir, mkdtemp, rm } from 'node:fs/promises';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirChromium, conchaDeTeste, iniciarServidor } from './servidor.mjs';
import { portaLivre, recetorAvisos, servidorSmtp } from './substitutos.mjs';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const CAPTURAS = process.env.VORMALI_CAPTURAS
  ? path.resolve(process.env.VORMALI_CAPTURAS)
  : path.join(aqui, 'capturas');
const ESPERA = 30_000;
const ADMIN = { nome: 'Ana Gestora', login: 'ana', senha: 'Gestao-2026' };
const CAIXA = { nome: 'Bruno Caixa', login: 'bruno', senha: 'Caixa-2026' };
const CLIENTE = { nome: 'Mercearia Kianda', email: 'compras@kianda.ao', telefone: '923456789' };

let servidor;
let smtp;
let recetor;
let contexto;
let pagina;
let pastaPerfil;
let documento;
const errosPagina = [];

async function captura(nome) {
  await pagina.waitForTimeout(150);
  await pagina.screenshot({ path: path.join(CAPTURAS, 'integracao-' + nome + '.png'), fullPage: true });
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

async function entrar(u) {
  await pagina.getByLabel('Utilizador').fill(u.login);
  await pagina.getByLabel('Senha').fill(u.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();
}

async function sair() {
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: 'Sair' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: ESPERA });
}

/** A request to the running API, with the key when one is given. */
async function pedidoApi(porta, caminho, chave, metodo = 'GET') {
  const r = await fetch(`http://127.0.0.1:${porta}/api/v1${caminho}`, {
    method: metodo,
    headers: {
      ...(chave ? { authorization: 'Bearer ' + chave } : {}),
      ...(metodo === 'POST' ? { 'content-type': 'application/json' } : {}),
    },
    body: metodo === 'POST' ? JSON.stringify({ descricao: 'Capa', preco: 1000 }) : undefined,
  });
  await r.arrayBuffer();
  return r.status;
}

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  smtp = await servidorSmtp();
  recetor = await recetorAvisos();
  servidor = await iniciarServidor();
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Papelaria Mutamba, Lda', nif: '5417000000' },
    admin: ADMIN,
    ramo: 'servicos',
    modo: 'loja',
    base: { artigos: [{ referencia: 'ENC', descricao: 'Encadernação', preco: 150000, tipo: 'S' }] },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  const cliente = await servidor.chamar('entidades.guardar', {
    id: null,
    tipo: 'C',
    nome: CLIENTE.nome,
    nif: '5417000001',
    endereco: 'Rua da Missão, 12',
    localidade: 'Luanda',
    provincia: 'Luanda',
    pais: 'AO',
    estado: true,
    observacoes: null,
    telefone: CLIENTE.telefone,
    email: CLIENTE.email,
    limite_credito: 0,
    desconto: 0,
    nivel_preco: 1,
    pessoa_contacto: null,
    telefone2: null,
  });
  const [artigo] = await servidor.chamar('artigos.listar', { q: 'Encadernação' });
  const emitido = await servidor.chamar('documentos.emitir', {
    tipo: 'FR',
    entidade_id: typeof cliente === 'object' ? cliente.id : cliente,
    linhas: [{ artigo_id: artigo.id, quantidade: 1 }],
    pagamentos: [{ modo: 'NU', valor: 200000 }],
  });
  documento = emitido.documento;
  await servidor.chamar('utilizadores.guardar', {
    id: null,
    nome: CAIXA.nome,
    login: CAIXA.login,
    senha: CAIXA.senha,
    perfil: 'CAIXA',
    ativo: true,
    pin: null,
    permissoes: ['vendas.fatura_recibo', 'clientes', 'pos.quantidade', 'pos.fecho_caixa'],
    limite_desconto: 0,
    mudar_senha: false,
    armazem_id: null,
  });
  await servidor.chamar('auth.logout');
  // The webhook receiver is on this machine: receivers here are refused unless the installation allows them.
  execFileSync('sqlite3', [
    '-cmd',
    '.timeout 10000',
    path.join(servidor.dados, 'sardup.db'),
    "INSERT OR REPLACE INTO config (chave, valor) VALUES ('webhooks.enderecos_locais', '1')",
  ]);

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, { width: 1280, height: 800 });
  contexto.setDefaultTimeout(ESPERA);
  await contexto.grantPermissions(['clipboard-read', 'clipboard-write']);
  await contexto.addInitScript(conchaDeTeste);
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await entrar(ADMIN);
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  await smtp?.fechar();
  await recetor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
});

test('a API: ligada numa porta livre, uma chave mostrada uma vez, os pedidos com erro no registo, revogada', async () => {
  const porta = await portaLivre({ comTunel: true });
  await menu().getByRole('link', { name: 'API de integração' }).click();
  await titulo('API de integração');
  await pagina.locator('[data-aviso-rede]', { hasText: 'atravessam a rede sem cifra' }).waitFor();

  await pagina.getByLabel('Ligar a API de integração').check();
  await pagina.getByLabel('Porta', { exact: true }).fill(String(porta));
  await pagina.getByLabel('Quem chega à API').selectOption('local');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso(`API ligada na porta ${porta}.`);
  await pagina.locator('[data-estado-api]', { hasText: `A servir na porta ${porta}` }).waitFor();
  await pagina.getByText(`http://127.0.0.1:${porta}/`).waitFor();
  await pagina.getByText(`127.0.0.1:${porta + 2}`).waitFor();
  assert.equal(await pedidoApi(porta, '/'), 401);
  await captura('api');

  // A port already taken: the old server was stopped to move, so the API is now stopped, and the settings
  // saved are still the old ones.
  const ocupante = net.createServer();
  await new Promise((r) => ocupante.listen(0, '127.0.0.1', r));
  const ocupada = ocupante.address().port;
  try {
    await pagina.getByLabel('Porta', { exact: true }).fill(String(ocupada));
    await pagina.getByRole('button', { name: 'Guardar' }).click();
    await pagina
      .getByRole('alert')
      .filter({ hasText: 'A API ficou parada e as definições anteriores mantêm-se.' })
      .waitFor();
    await pagina.locator('[data-estado-api]', { hasText: 'Parado' }).waitFor();
    await assert.rejects(pedidoApi(porta, '/'));
  } finally {
    await new Promise((r) => ocupante.close(() => r()));
  }
  await pagina.reload();
  await titulo('API de integração');
  assert.equal(await pagina.getByLabel('Porta', { exact: true }).inputValue(), String(porta));
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.locator('[data-estado-api]', { hasText: `A servir na porta ${porta}` }).waitFor();

  // A key that reads articles only.
  await menu().getByRole('link', { name: 'Chaves da API' }).click();
  await titulo('Chaves da API');
  await pagina.getByRole('button', { name: 'Nova chave' }).click();
  await dialogo().getByLabel('Nome', { exact: true }).fill('Loja online');
  await dialogo().getByLabel('Ler artigos, preços e tabelas').check();
  await captura('chave-formulario');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await dialogo().getByRole('heading', { name: 'Chave criada: Loja online' }).waitFor();
  await dialogo().getByText('não o volta a mostrar').waitFor();
  const chave = await dialogo().locator('[data-segredo]').innerText();
  assert.match(chave, /^qx_[A-Za-z0-9]{48}$/);
  await dialogo().getByRole('button', { name: 'Copiar' }).click();
  await dialogo().getByText('Copiado para a área de transferência.').waitFor();
  assert.equal(await pagina.evaluate(() => navigator.clipboard.readText()), chave);
  await captura('chave-nova');
  await dialogo().getByRole('button', { name: 'Já copiei, fechar' }).click();
  await dialogo().waitFor({ state: 'detached' });
  const linha = pagina.getByRole('row', { name: /Loja online/ });
  await linha.getByText(chave.slice(0, 11) + '…').waitFor();
  assert.ok(!(await pagina.content()).includes(chave.slice(11)), 'o texto da chave ficou na página');

  // Two requests that work and two refused with the key: reading customers and creating an article are not
  // in it.
  assert.equal(await pedidoApi(porta, '/', chave), 200);
  // A real resource read with the key: the catalogue holds the article of the installation.
  const artigos = await fetch(`http://127.0.0.1:${porta}/api/v1/artigos`, {
    headers: { authorization: 'Bearer ' + chave },
  });
  assert.equal(artigos.status, 200);
  assert.match(
    await artigos.text(),
    /"referencia":\s*"ENC"[^}]*Encadernação|Encadernação[^}]*"referencia":\s*"ENC"/,
  );
  assert.equal(await pedidoApi(porta, '/clientes', chave), 403);
  assert.equal(await pedidoApi(porta, '/artigos', chave, 'POST'), 403);
  await ir('/api');
  await titulo('API de integração');
  // The request log's one writer adds the rows a moment after the requests: the list is opened again (from
  // another screen, so that it is read again) until they are in.
  for (let vez = 1; ; vez++) {
    if (vez > 1) {
      await ir('/api');
      await titulo('API de integração');
    }
    await ir('/api/chaves');
    try {
      await linha.getByText('4 pedidos').waitFor({ timeout: 2000 });
      break;
    } catch (e) {
      if (vez >= 10) throw e;
    }
  }
  await captura('chaves');

  await ir('/api/pedidos');
  await titulo('Registo de pedidos da API');
  const valor = await pagina
    .locator('select[name=filtro-chave] option', { hasText: 'Loja online' })
    .getAttribute('value');
  await pagina.getByLabel('Chave', { exact: true }).selectOption(valor);
  await pagina.getByLabel('Só erros').check();
  const tabela = pagina.getByRole('table', { name: 'Pedidos da API' });
  await tabela
    .getByRole('row', { name: /clientes/ })
    .getByText('403')
    .waitFor();
  await tabela.getByRole('row', { name: /POST/ }).getByText('403').waitFor();
  // Two rows: the requests that worked and the one without a key are filtered out. The key's list alone
  // (which holds these two rows too) stays on screen until the list with both filters comes.
  for (let i = 0; i < 100 && (await tabela.locator('tbody tr').count()) !== 2; i++)
    await pagina.waitForTimeout(100);
  assert.equal(await tabela.locator('tbody tr').count(), 2);
  await captura('pedidos');

  await ir('/api/chaves');
  await titulo('Chaves da API');
  await linha.getByRole('button', { name: 'Revogar' }).click();
  await dialogo().getByText('deixa de entrar de imediato').waitFor();
  await dialogo().getByRole('button', { name: 'Revogar' }).click();
  await aviso('Chave Loja online revogada.');
  await linha.getByText('Revogada').waitFor();
  assert.equal(await pedidoApi(porta, '/', chave), 401);
});

test('webhooks: um destino criado com o segredo mostrado uma vez, testado e a entrega listada', async () => {
  // The webhooks live at an address of their own; "/avisos", which the alerts name, is the customers' debts.
  await ir('/avisos');
  await titulo('Contas a receber');
  await menu().getByRole('link', { name: 'Webhooks' }).click();
  await titulo('Webhooks');
  assert.equal(new URL(pagina.url()).hash, '#/webhooks');
  await pagina.getByRole('button', { name: 'Novo webhook' }).click();
  await dialogo().getByLabel('Nome', { exact: true }).fill('Loja online');
  await dialogo().getByLabel('Endereço que recebe').fill(recetor.url);
  await dialogo().locator('[data-aviso-http]').waitFor();
  await dialogo().getByLabel('Existências de um artigo alteradas').uncheck();
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await dialogo().getByRole('heading', { name: 'Segredo de Loja online' }).waitFor();
  const segredo = await dialogo().locator('[data-segredo]').innerText();
  assert.match(segredo, /^vmwhk_[A-Za-z0-9]{40}$/);
  await dialogo().getByRole('button', { name: 'Já copiei, fechar' }).click();
  await dialogo().waitFor({ state: 'detached' });

  const linha = pagina.getByRole('table', { name: 'Webhooks' }).getByRole('row', { name: /Loja online/ });
  await linha.getByText('Sem cifra (http://)').waitFor();
  await linha.getByRole('button', { name: 'Testar' }).click();
  await linha.locator('[data-teste]', { hasText: 'Aceite pelo destino (HTTP 204).' }).waitFor();
  assert.ok(!(await pagina.content()).includes(segredo), 'o segredo ficou na página');

  // The receiver got the test, signed with the secret shown once.
  assert.equal(recetor.pedidos.length, 1);
  const [p] = recetor.pedidos;
  assert.equal(p.cabecalhos['x-vormali-evento'], 'ping');
  const [, t, v1] = /^t=(\d+),v1=([0-9a-f]{64})$/.exec(p.cabecalhos['x-vormali-assinatura']) ?? [];
  assert.equal(v1, createHmac('sha256', segredo).update(`${t}.${p.corpo}`).digest('hex'));

  const entregas = pagina.getByRole('table', { name: 'Entregas' });
  await entregas.getByRole('row', { name: /ping/ }).getByText('Entregue').waitFor();
  await captura('webhooks');
});

test('email: definições guardadas, a senha nunca mostrada, e um envio de teste com a resposta do servidor', async () => {
  await menu().getByRole('link', { name: 'Email' }).click();
  await titulo('Email');
  await pagina.getByLabel('Servidor (SMTP)').fill('127.0.0.1');
  // The port follows the kind of security while it is the usual one.
  await pagina.getByLabel('Segurança').selectOption('STARTTLS');
  assert.equal(await pagina.getByLabel('Porta', { exact: true }).inputValue(), '587');
  await pagina.getByLabel('Segurança').selectOption('NENHUMA');
  assert.equal(await pagina.getByLabel('Porta', { exact: true }).inputValue(), '25');
  await pagina.getByLabel('Porta', { exact: true }).fill(String(smtp.porta));
  await pagina.getByLabel('Email do remetente').fill('loja@mutamba.ao');
  await pagina.getByLabel('Nome do remetente').fill('Papelaria Mutamba');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Definições de email guardadas.');
  await pagina.getByText('Sem senha guardada.').waitFor();
  assert.equal(await pagina.getByLabel('Senha', { exact: true }).inputValue(), '');

  await pagina.getByLabel('Enviar para').fill('gerente@mutamba.ao');
  await pagina.getByRole('button', { name: 'Enviar teste' }).click();
  await pagina.locator('[data-teste-email]', { hasText: '2.0.0 Aceite na fila 4242' }).waitFor();
  assert.equal(smtp.mensagens.length, 1);
  assert.deepEqual(smtp.mensagens[0].para, ['<gerente@mutamba.ao>']);
  await captura('email');
});

test('email: um servidor de email lento é esperado, e o ecrã diz que ainda espera, sem enviar duas vezes', async () => {
  const lento = await servidorSmtp({ demoraDados: 9000 });
  try {
    await pagina.getByLabel('Porta', { exact: true }).fill(String(lento.porta));
    await pagina.getByRole('button', { name: 'Guardar' }).click();
    await aviso('Definições de email guardadas.');
    await pagina.getByLabel('Enviar para').fill('gerente@mutamba.ao');
    await pagina.getByRole('button', { name: 'Enviar teste' }).click();
    await pagina.locator('[data-espera-email]', { hasText: 'Ainda à espera do servidor de email' }).waitFor();
    await captura('email-lento');
    await pagina.locator('[data-teste-email]', { hasText: '2.0.0 Aceite na fila 4242' }).waitFor();
    assert.equal(await pagina.locator('[data-espera-email]').count(), 0);
    assert.equal(lento.mensagens.length, 1);
  } finally {
    await pagina.getByLabel('Porta', { exact: true }).fill(String(smtp.porta));
    await pagina.getByRole('button', { name: 'Guardar' }).click();
    await aviso('Definições de email guardadas.');
    await lento.fechar();
  }
});

test('um documento enviado por email ao cliente e o diálogo de partilha', async () => {
  await ir('/documentos/' + documento.id);
  await pagina.getByRole('heading', { level: 1, name: new RegExp(documento.numero_doc) }).waitFor();
  await pagina.getByRole('button', { name: 'Enviar por email' }).click();
  const para = dialogo().getByLabel('Para');
  await para.waitFor();
  assert.equal(await para.inputValue(), CLIENTE.email);
  await captura('documento-email');
  await dialogo().getByRole('button', { name: 'Enviar' }).click();
  await aviso(`${documento.numero_doc} enviado para ${CLIENTE.email}`);
  assert.equal(smtp.mensagens.length, 2);
  assert.deepEqual(smtp.mensagens[1].para, ['<' + CLIENTE.email + '>']);

  await pagina.getByRole('button', { name: 'Partilhar' }).click();
  await dialogo()
    .getByRole('heading', { name: 'Partilhar ' + documento.numero_doc })
    .waitFor();
  const telefone = dialogo().getByLabel('Telefone');
  await telefone.waitFor();
  assert.equal(await telefone.inputValue(), CLIENTE.telefone);
  assert.match(await dialogo().getByLabel('Mensagem').inputValue(), new RegExp(documento.numero_doc));
  // In the program's window the link opens in this computer's browser.
  await dialogo().getByRole('button', { name: 'Abrir no WhatsApp' }).waitFor();
  await captura('documento-partilha');
  // A phone the back end cannot read is refused before anything opens.
  await telefone.fill('12');
  await dialogo().getByRole('button', { name: 'Abrir no WhatsApp' }).click();
  await dialogo().getByText('Telefone inválido para o WhatsApp').waitFor();
  await dialogo().getByRole('button', { name: 'Fechar', exact: true }).last().click();
  await dialogo().waitFor({ state: 'detached' });
});

test('o resumo diário por email: ligado para dois endereços e enviado já', async () => {
  await ir('/email');
  await titulo('Email');
  await pagina.getByRole('button', { name: 'Resumo diário por email' }).click();
  await titulo('Resumo diário por email');
  assert.equal(await pagina.locator('[data-sem-email]').count(), 0);
  await pagina.getByLabel('Enviar todos os dias o resumo de ontem').check();
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await pagina.getByText('Indique o email para onde vai o resumo.').waitFor();
  await pagina.getByLabel('Para', { exact: true }).fill('gerente@mutamba.ao; dono@mutamba.ao');
  await pagina.getByLabel('A partir das').selectOption('7');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Resumo diário ligado.');
  // Saved as the back end keeps it: the addresses joined with a comma.
  assert.equal(
    await pagina.getByLabel('Para', { exact: true }).inputValue(),
    'gerente@mutamba.ao, dono@mutamba.ao',
  );
  await pagina.locator('[data-enviado]', { hasText: 'Ainda nenhum' }).waitFor();
  await pagina.getByRole('button', { name: 'Enviar agora' }).click();
  await pagina
    .locator('[data-envio-resumo]', { hasText: 'Resumo enviado para gerente@mutamba.ao, dono@mutamba.ao.' })
    .waitFor();
  assert.equal(smtp.mensagens.length, 3);
  assert.deepEqual(smtp.mensagens[2].para, ['<gerente@mutamba.ao>', '<dono@mutamba.ao>']);
  await captura('resumo');
});

test('um caixa não vê nenhuma destas definições', async () => {
  await sair();
  await entrar(CAIXA);
  for (const nome of ['API de integração', 'Chaves da API', 'Webhooks', 'Email'])
    assert.equal(await menu().getByRole('link', { name: nome, exact: true }).count(), 0, nome);
  for (const rota of ['/api', '/api/chaves', '/api/pedidos', '/webhooks', '/email', '/email/resumo']) {
    await ir(rota);
    await pagina.getByText('O seu perfil não tem permissão para este ecrã.').waitFor();
  }
  await sair();
  await entrar(ADMIN);
  assert.deepEqual(errosPagina, []);
});
