// Browser tests of the screens that the menu reaches since they were added (commissions, the accountant's
// export, the board of quotations and orders, the stock inventory file, article variants and extra codes, the
// station's printer, the cash voucher read again, deleting customers, the accounts receivable and payable),
// of the reports' print and CSV, and of the menu by management mode, sector and level, on the harness of
// percurso.e2e.mjs. The installation, a seller, the customers and the documents are made through the console;
// each screen is walked through and photographed at 1366 x 768 and 1024 x 768 into VORMALI_CAPTURAS.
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
const GRANDE = { width: 1366, height: 768 };
const PEQUENO = { width: 1024, height: 768 };

let servidor;
let contexto;
let pagina;
let pastaPerfil;
let casa;
const errosPagina = [];
const ids = {};

/** The page at both sizes, then back to the large one. */
async function captura(nome) {
  for (const [tamanho, sufixo] of [
    [GRANDE, '1366'],
    [PEQUENO, '1024'],
  ]) {
    await pagina.setViewportSize(tamanho);
    await pagina.waitForTimeout(150);
    await pagina.screenshot({ path: path.join(CAPTURAS, `ecras-${nome}-${sufixo}.png`) });
  }
  await pagina.setViewportSize(GRANDE);
}

/** The labels of the screen's choices (selects) of which some option does not show whole in the box. */
function escolhasCortadas() {
  return pagina.evaluate(() => {
    const medida = document.createElement('span');
    medida.style.cssText = 'position: absolute; white-space: pre; visibility: hidden';
    document.body.append(medida);
    const cortadas = [];
    for (const s of document.querySelectorAll('#conteudo select')) {
      const e = getComputedStyle(s);
      medida.style.font = e.font;
      const livre = s.clientWidth - parseFloat(e.paddingLeft) - parseFloat(e.paddingRight);
      const maior = Math.max(
        ...[...s.options].map((o) => {
          medida.textContent = o.text;
          return medida.getBoundingClientRect().width;
        }),
      );
      if (maior > livre + 0.5) cortadas.push(s.labels?.[0]?.textContent ?? s.name);
    }
    medida.remove();
    return cortadas;
  });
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

async function fecharAvisos() {
  await pagina.locator('.aviso button').evaluateAll((bs) => bs.forEach((b) => b.click()));
}

async function entrar(u) {
  await pagina.getByLabel('Utilizador').fill(u.login);
  await pagina.getByLabel('Senha').fill(u.senha);
  await pagina.getByRole('button', { name: 'Entrar' }).click();
  await menu().getByRole('link', { name: 'Início' }).waitFor();
}

async function sair() {
  await ir('/');
  await pagina.locator('.menu-utilizador-botao').click();
  await pagina.getByRole('menuitem', { name: 'Sair' }).click();
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: ESPERA });
}

const cliente = (nome, nif, extra = {}) => ({
  id: null,
  tipo: 'C',
  nome,
  nif,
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
  ...extra,
});
const idDe = (r) => (typeof r === 'object' ? r.id : r);

before(async () => {
  await mkdir(CAPTURAS, { recursive: true });
  // The program's exports folder is HOME/Downloads: a folder of this test.
  casa = await mkdtemp(path.join(tmpdir(), 'vormali-casa-'));
  await mkdir(path.join(casa, 'Downloads'));
  servidor = await iniciarServidor({ env: { HOME: casa } });
  await servidor.chamar('setup.inicializar', {
    empresa: { nome: 'Comercial Tunda, Lda', nif: '5417000000' },
    admin: ADMIN,
    ramo: 'comercio',
    modo: 'loja',
    base: {
      familias: ['Vestuário'],
      artigos: [
        { referencia: 'CAM', descricao: 'Camisa de algodão', familia: 'Vestuário', preco: 500000, tipo: 'P' },
      ],
    },
  });
  await servidor.chamar('auth.login', { login: ADMIN.login, senha: ADMIN.senha });
  const [camisa] = await servidor.chamar('artigos.listar', { q: 'Camisa' });
  ids.camisa = camisa.id;
  ids.vendedor = idDe(
    await servidor.chamar('rh.funcionarioGuardar', { nome: 'Carla Mendes', salario_base: 15000000 }),
  );
  ids.cliente = idDe(await servidor.chamar('entidades.guardar', cliente('Mercearia Kianda', '5417000001')));
  ids.semDocumentos = idDe(
    await servidor.chamar('entidades.guardar', cliente('Loja Antiga Ngola', '5417000002')),
  );
  // Stock in (10 shirts), a sale of 2 by the seller and an open quotation.
  await servidor.chamar('documentos.emitir', {
    tipo: 'ES',
    linhas: [{ artigo_id: camisa.id, quantidade: 10, preco: 200000 }],
  });
  ids.factura = await servidor.chamar('documentos.emitir', {
    tipo: 'FT',
    entidade_id: ids.cliente,
    vendedor_id: ids.vendedor,
    linhas: [{ artigo_id: camisa.id, quantidade: 2 }],
  });
  await servidor.chamar('documentos.emitir', {
    tipo: 'PP',
    entidade_id: ids.cliente,
    linhas: [{ artigo_id: camisa.id, quantidade: 1 }],
  });
  // A paid invoice and a credit note of one shirt for another customer: a credit of 5 700,00 Kz.
  ids.luena = idDe(await servidor.chamar('entidades.guardar', cliente('Farmácia Luena', '5417000003')));
  const fr = await servidor.chamar('documentos.emitir', {
    tipo: 'FR',
    entidade_id: ids.luena,
    linhas: [{ artigo_id: camisa.id, quantidade: 2 }],
    pagamentos: [{ modo: 'NU', valor: 1140000 }],
  });
  await servidor.chamar('documentos.emitir', {
    tipo: 'NC',
    entidade_id: ids.luena,
    doc_origem_id: fr.documento.id,
    motivo: 'Devolução de uma camisa',
    linhas: [{ artigo_id: camisa.id, quantidade: 1 }],
  });
  await servidor.chamar('fidelizacao.configGuardar', {
    ativa: true,
    compra_por_ponto: 10000,
    valor_ponto: 100,
    minimo_resgate: 10,
  });
  await servidor.chamar('fidelizacao.ajustar', { entidade_id: ids.luena, pontos: 50, motivo: 'Boas-vindas' });
  await servidor.chamar('caixa.abrir', { valor_inicial: 1000000 });
  ids.vale = (
    await servidor.chamar('caixa.movimento', {
      tipo: 'SAIDA',
      valor: 250000,
      descricao: 'Compra de sacos',
      beneficiario: 'Papelaria Mutamba',
    })
  ).movimento_id;
  await servidor.chamar('utilizadores.guardar', {
    id: null,
    nome: CAIXA.nome,
    login: CAIXA.login,
    senha: CAIXA.senha,
    perfil: 'CAIXA',
    ativo: true,
    pin: null,
    permissoes: null,
    limite_desconto: 0,
    mudar_senha: false,
    armazem_id: null,
  });
  await servidor.chamar('auth.logout');

  pastaPerfil = await mkdtemp(path.join(tmpdir(), 'vormali-chromium-'));
  contexto = await abrirChromium(pastaPerfil, GRANDE);
  contexto.setDefaultTimeout(ESPERA);
  await contexto.addInitScript(conchaDeTeste);
  // The shell's windows as the test sees them: each request is kept.
  await contexto.addInitScript(() => {
    window.__janelas = [];
    window.__VORMALI__.janela = async (op, args) => {
      window.__janelas.push([op, args]);
      return op === 'existe' ? false : null;
    };
  });
  pagina = contexto.pages()[0] ?? (await contexto.newPage());
  pagina.on('pageerror', (e) => errosPagina.push(e.message));
  await pagina.goto(servidor.url);
  await pagina.getByRole('button', { name: 'Entrar' }).waitFor({ timeout: 4 * ESPERA });
  await entrar(ADMIN);
});

after(async () => {
  await contexto?.close();
  await servidor?.fechar();
  if (pastaPerfil) await rm(pastaPerfil, { recursive: true, force: true });
  if (servidor) await rm(servidor.dados, { recursive: true, force: true });
  if (casa) await rm(casa, { recursive: true, force: true });
});

test('contas a receber e a pagar: no menu e abertas pelos números do início', async () => {
  await ir('/');
  await menu().getByRole('link', { name: 'Contas a receber' }).waitFor();
  await menu().getByRole('link', { name: 'Contas a pagar' }).waitFor();
  const receber = pagina.getByRole('link', { name: /^A receber/ });
  assert.equal(await receber.getAttribute('href'), '#/contas/receber');
  await captura('inicio-a-receber');
  await receber.click();
  await titulo('Contas a receber');
  await pagina.getByText('Mercearia Kianda').first().waitFor();
  await ir('/');
  await pagina.getByRole('link', { name: /^A pagar/ }).click();
  await titulo('Contas a pagar');
  assert.deepEqual(errosPagina, []);
});

test('o quadro de propostas e encomendas mostra a pró-forma em aberto', async () => {
  await menu().getByRole('link', { name: 'Propostas e encomendas' }).click();
  await titulo('Propostas e encomendas');
  const aberto = pagina.getByRole('region', { name: 'Em aberto' });
  await aberto.getByText('Mercearia Kianda').waitFor();
  assert.match(await aberto.textContent(), /PP /);
  await captura('quadro');
  await pagina.getByRole('tab', { name: 'Encomendas e orçamentos de fornecedores' }).click();
  await pagina.getByText('Nenhum documento.').waitFor();
  assert.deepEqual(errosPagina, []);
});

test('comissões: a taxa do vendedor, o relatório e o lançamento nos salários', async () => {
  await menu().getByRole('link', { name: 'Comissões' }).click();
  await titulo('Comissões de vendedores');
  await pagina.getByRole('tab', { name: 'Taxas' }).click();
  const vendedores = pagina.getByRole('table', { name: 'Taxas dos vendedores' });
  await vendedores.getByText('Carla Mendes').click();
  await dialogo().getByLabel('Taxa (%)').fill('200');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await dialogo().locator('.erro-campo').first().waitFor();
  await dialogo().getByLabel('Taxa (%)').fill('5');
  await dialogo().getByRole('button', { name: 'Guardar' }).click();
  await aviso('Taxa guardada.');
  await vendedores.getByText('5 %').waitFor();
  await captura('comissoes-taxas');

  // Two shirts at 5 000,00 Kz without VAT: 500,00 Kz of commission.
  await pagina.getByRole('tab', { name: 'Relatório' }).click();
  const tabela = pagina.getByRole('table', { name: 'Comissões por vendedor' });
  await tabela.getByText('Carla Mendes').waitFor();
  assert.equal(await pagina.locator('[data-total-comissoes]').textContent(), '500,00 Kz');
  await pagina.getByRole('button', { name: 'Imprimir' }).waitFor();
  await captura('comissoes-relatorio');

  await pagina.getByRole('tab', { name: 'Lançar nos salários' }).click();
  await pagina.getByRole('button', { name: /^Lançar as comissões de/ }).click();
  await dialogo().getByRole('button', { name: 'Lançar' }).click();
  await pagina.locator('[data-lancamento]').waitFor();
  assert.match(await pagina.locator('[data-lancamento]').textContent(), /1 vendedor com 500,00 Kz/);
  await captura('comissoes-lancar');
  const agora = new Date();
  const alteracoes = await servidor.chamar('rh.alteracoes', {
    ano: agora.getFullYear(),
    mes: agora.getMonth() + 1,
  });
  assert.ok(JSON.stringify(alteracoes).includes('50000'), 'a comissão entrou nas alterações do mês');
  assert.deepEqual(errosPagina, []);
});

test('exportação para a contabilidade: lançamentos equilibrados, CSV gravado e o plano de contas', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Contabilidade' }).click();
  await titulo('Exportação para a contabilidade');
  await pagina.getByRole('button', { name: 'Este mês' }).click();
  const linhas = pagina.getByRole('table', { name: 'Lançamentos contabilísticos' });
  await linhas.getByText('Mercearia Kianda').first().waitFor();
  assert.equal(await pagina.locator('[data-equilibrado]').getAttribute('data-equilibrado'), 'true');
  await captura('contabilidade-lancamentos');
  await pagina.getByRole('button', { name: 'Exportar CSV' }).click();
  await aviso('Gravado em');
  const hoje = new Date().toISOString().slice(0, 10);
  const csv = await readFile(path.join(casa, 'Downloads', `lancamentos-contabilisticos-${hoje}.csv`), 'utf8');
  assert.match(csv, /Data;Documento;Diário;Conta;Descrição;NIF;Débito;Crédito/);
  assert.match(csv, /Mercearia Kianda/);

  await pagina.getByRole('tab', { name: 'Plano de contas' }).click();
  await pagina.getByLabel('Clientes', { exact: true }).fill('211');
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Plano de contas guardado.');
  assert.equal((await servidor.chamar('contabilidade.contas')).contas.clientes, '211');
  await captura('contabilidade-plano');
  assert.deepEqual(errosPagina, []);
});

test('uma factura A4 imprime uma página por via, cada uma com o seu nome', async () => {
  const ft = (await servidor.chamar('parametros.obter')).tipos.find((t) => t.codigo === 'FT');
  const tipo = (t, vias) => ({
    codigo: t.codigo,
    descricao: t.descricao,
    vias,
    validade_dias: t.validade_dias,
    repetir_linhas: !!t.repetir_linhas,
    prefixo_extenso: t.prefixo_extenso,
    texto_rodape: t.texto_rodape,
    formato: t.formato,
  });
  await servidor.chamar('parametros.tipoGuardar', tipo(ft, 3));
  const id = ids.factura.id ?? ids.factura.documento?.id;
  await ir('/documentos/' + id);
  await pagina.getByRole('article', { name: 'Pré-visualização da impressão' }).waitFor();
  const vias = () => pagina.locator('.folha-vias [data-via]').allTextContents();
  assert.deepEqual(await vias(), ['Original'], 'o ecrã mostra só o original');
  await pagina.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.deepEqual(await vias(), ['Original', 'Duplicado', 'Triplicado']);
  await pagina.emulateMedia({ media: 'print' });
  const quebras = await pagina
    .locator('.folha-vias > .folha-a4')
    .evaluateAll((fs) => fs.map((f) => getComputedStyle(f).breakAfter));
  assert.deepEqual(quebras, ['page', 'page', 'auto']);
  await pagina.emulateMedia({ media: 'screen' });
  await pagina.evaluate(() => window.dispatchEvent(new Event('afterprint')));
  assert.deepEqual(await vias(), ['Original']);
  await servidor.chamar('parametros.tipoGuardar', tipo(ft, ft.vias));
  assert.deepEqual(errosPagina, []);
});

test('o recibo de salário traz o nome e o NIF da entidade patronal', async () => {
  const agora = new Date();
  await servidor.chamar('rh.processar', { ano: agora.getFullYear(), mes: agora.getMonth() + 1 });
  await fecharAvisos();
  await ir('/salarios');
  await titulo('Salários');
  await pagina.getByRole('tab', { name: 'Processamento' }).click();
  await pagina.locator('tbody').getByRole('button', { name: 'Recibos' }).click();
  const recibo = dialogo().getByRole('article', { name: 'Recibo de Carla Mendes' });
  await recibo.locator('[data-entidade-patronal]').waitFor();
  assert.match(
    await recibo.locator('[data-entidade-patronal]').textContent(),
    /^Comercial Tunda, Lda · NIF 5417000000/,
  );
  await captura('recibo-salario');
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();
  assert.deepEqual(errosPagina, []);
});

test('todos os separadores dos salários abrem com os dados do mês', async () => {
  await fecharAvisos();
  await ir('/salarios');
  await titulo('Salários');
  for (const [separador, ficheiro] of [
    ['Processamento', 'salarios-processamento'],
    ['Alterações do mês', 'salarios-alteracoes'],
    ['Funcionários', 'salarios-funcionarios'],
    ['Honorários', 'salarios-honorarios'],
    ['Férias', 'salarios-ferias'],
    ['Prestações sociais', 'salarios-prestacoes'],
    ['Agregados', 'salarios-agregados'],
    ['Tabelas e parâmetros', 'salarios-parametros'],
  ]) {
    await pagina.getByRole('tab', { name: separador, exact: true }).click();
    await pagina
      .locator('#conteudo .estado-carga')
      .first()
      .waitFor({ state: 'detached' })
      .catch(() => {});
    assert.equal(await pagina.locator('#conteudo .alerta.erro').count(), 0, separador);
    if (separador === 'Processamento')
      await pagina.locator('tbody').getByRole('button', { name: 'Recibos' }).waitFor();
    if (separador === 'Alterações do mês')
      await pagina
        .getByRole('table', { name: 'Alterações do mês' })
        .getByText('Carla Mendes')
        .first()
        .waitFor();
    if (separador === 'Funcionários') await pagina.getByRole('cell', { name: 'Carla Mendes' }).waitFor();
    // Each name of the lookup tables on one line with its "Mudar o nome".
    if (separador === 'Tabelas e parâmetros') {
      const tabela = pagina.getByRole('list', { name: 'Departamentos' });
      await tabela.getByRole('button', { name: 'Mudar o nome' }).first().waitFor();
      const desalinhados = await tabela.evaluate((ul) =>
        [...ul.querySelectorAll('li')]
          .map((li) => {
            const [nome, botao] = [li.querySelector('span'), li.querySelector('button')].map((x) => {
              const r = x.getBoundingClientRect();
              return (r.top + r.bottom) / 2;
            });
            return Math.abs(nome - botao) > 4 ? li.textContent : null;
          })
          .filter(Boolean),
      );
      assert.deepEqual(desalinhados, []);
    }
    await captura(ficheiro);
  }
  assert.deepEqual(errosPagina, []);
});

test('os separadores dos relatórios têm Imprimir e Exportar CSV', async () => {
  await fecharAvisos();
  await ir('/relatorios');
  await titulo('Relatórios');
  for (const separador of [
    'Vendas',
    'Síntese do ano',
    'Mais vendidos',
    'Stock',
    'Fornecedores',
    'Rastreio de lotes',
  ]) {
    await pagina.getByRole('tab', { name: separador, exact: true }).click();
    await pagina.getByRole('button', { name: 'Imprimir' }).first().waitFor();
    await pagina.getByRole('button', { name: 'Exportar CSV' }).first().waitFor();
    // The best sellers' chart keeps its names and figures inside it, on both sides.
    if (separador === 'Mais vendidos') {
      const grafico = pagina.getByRole('img', { name: 'Os mais vendidos' });
      await grafico.locator('[data-desenhado] svg').waitFor();
      const cortados = await grafico.evaluate((el) => {
        const caixa = el.querySelector('svg').getBoundingClientRect();
        return [...el.querySelectorAll('svg text')]
          .filter((t) => {
            const r = t.getBoundingClientRect();
            return r.width > 0 && (r.left < caixa.left - 0.5 || r.right > caixa.right + 0.5);
          })
          .map((t) => t.textContent);
      });
      assert.deepEqual(cortados, [], 'textos do gráfico cortados');
      await captura('relatorio-mais-vendidos');
    }
  }
  await pagina.getByRole('tab', { name: 'Vendas', exact: true }).click();
  await pagina.getByRole('button', { name: 'Exportar CSV' }).click();
  await aviso('Gravado em');
  const hoje = new Date().toISOString().slice(0, 10);
  const csv = await readFile(path.join(casa, 'Downloads', `relatorio-de-vendas-${hoje}.csv`), 'utf8');
  // By day: the documents counted, no quantity.
  assert.match(csv, /^\uFEFF?Grupo;Documentos;Sem IVA;IVA;Total\r?\n/);
  await captura('relatorio-vendas');
  assert.deepEqual(errosPagina, []);
});

test('o ficheiro de inventário para a AGT é gravado a partir do ecrã de stock', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Stock', exact: true }).click();
  await titulo('Stock');
  await pagina.getByRole('button', { name: 'Inventário para a AGT' }).click();
  await dialogo().getByLabel('Exercício (ano)').fill(String(new Date().getFullYear()));
  await dialogo().getByText('Mercadorias').waitFor();
  await captura('inventario');
  await dialogo().getByRole('button', { name: 'Gravar o ficheiro' }).click();
  const caminho = await dialogo().locator('[data-ficheiro-inventario]').textContent();
  assert.equal(
    caminho,
    path.join(casa, 'Downloads', `SAFT_AO_Inventario_5417000000_${new Date().getFullYear()}.csv`),
  );
  const linhas = (await readFile(caminho, 'utf8')).split('\r\n');
  assert.equal(
    linhas[0],
    'ProductCategory;ProductCode;ProductDescription;ProductNumberCode;ClosingStockQuantity;UnitOfMeasure;ClosingStockValue',
  );
  assert.match(linhas[1], /^M;CAM;Camisa de algodão;CAM;7;UN;/);
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();
  assert.deepEqual(errosPagina, []);
});

test('variantes de um artigo e um código lido associado a um artigo', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Artigos' }).click();
  await titulo('Artigos');
  await pagina.getByRole('cell', { name: 'Camisa de algodão', exact: true }).click();
  await dialogo().getByRole('button', { name: 'Criar variantes' }).click();
  await dialogo().getByLabel('Nome 1').fill('tamanho');
  await dialogo().getByLabel('Valores 1').fill('M, L');
  await dialogo().getByRole('button', { name: 'Juntar eixo' }).click();
  await dialogo().getByLabel('Nome 2').fill('cor');
  await dialogo().getByLabel('Valores 2').fill('Azul, Branco');
  await dialogo().locator('[data-combinacoes="4"]').waitFor();
  await captura('variantes');
  await dialogo().getByRole('button', { name: 'Criar 4 artigos' }).click();
  await aviso('4 artigos criados.');
  await pagina.getByRole('cell', { name: 'CAM-M-AZUL', exact: true }).waitFor();

  await fecharAvisos();
  await pagina.getByRole('button', { name: 'Associar código' }).click();
  await dialogo().getByRole('button', { name: 'Associar' }).click();
  await dialogo().getByText('Leia ou escreva o código.').waitFor();
  await dialogo().getByLabel('Código lido').fill('5601234000026');
  await dialogo().getByLabel('Procurar o artigo').fill('CAM-L-BRANCO');
  const escolha = dialogo().getByLabel('Artigo', { exact: true });
  const opcao = escolha.locator('option', { hasText: 'CAM-L-BRANCO' });
  await opcao.waitFor({ state: 'attached' });
  await escolha.selectOption(await opcao.getAttribute('value'));
  await dialogo().getByLabel('Unidades que o código vende').fill('6');
  await dialogo().getByLabel('Descrição do código').fill('Caixa de 6');
  await captura('associar-codigo');
  await dialogo().getByRole('button', { name: 'Associar' }).click();
  await aviso('Código associado a CAM-L-BRANCO');
  const lido = await servidor.chamar('artigos.codigo', { codigo: '5601234000026' });
  assert.match(JSON.stringify(lido), /CAM-L-BRANCO/);
  assert.deepEqual(errosPagina, []);
});

test('a impressora térmica do posto: desligada aponta para o ecrã, ligada imprime o talão de teste', async () => {
  // The till's drawer with printing off names the screen that switches it on.
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Ponto de venda' }).click();
  await pagina.getByRole('button', { name: 'Abrir a gaveta' }).click();
  await aviso('Active-a em Configuração › Impressora térmica.');
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Impressora térmica' }).click();
  await titulo('Impressora térmica');
  await pagina.getByRole('button', { name: 'Imprimir talão de teste' }).click();
  const resultado = pagina.locator('[data-resultado-teste]');
  await resultado.waitFor();
  assert.equal(
    await resultado.textContent(),
    'A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configuração › Impressora térmica.',
  );
  await pagina.getByRole('button', { name: 'Testar o visor' }).click();
  await resultado.getByText('Escolha «Visor de coluna (porta série)» e grave antes de testar.').waitFor();

  const talao = path.join(casa, 'talao.bin');
  await pagina.getByLabel('Imprimir os talões directamente na impressora térmica').check();
  await pagina.getByLabel('Ligação').selectOption('ficheiro');
  await pagina.getByLabel('Destino').fill(talao);
  await pagina.getByLabel('Fecho cego: quem fecha conta o dinheiro sem ver o valor esperado').check();
  await pagina.getByRole('button', { name: 'Guardar' }).click();
  await aviso('Definições do posto guardadas.');
  await pagina.locator('[data-impressao-activa="true"]').waitFor();
  const { atual } = await servidor.chamar('posto.obter');
  assert.equal(atual.opcoes.fecho_cego, true);
  assert.equal(atual.opcoes.escpos.destino, talao);
  await pagina.getByRole('button', { name: 'Imprimir talão de teste' }).click();
  await aviso('Talão de teste enviado.');
  assert.ok((await readFile(talao)).length > 0, 'o talão de teste foi escrito');
  await captura('impressora');
  // Every choice of the screen reads whole, the connection first, at both sizes.
  for (const tamanho of [GRANDE, PEQUENO]) {
    await pagina.setViewportSize(tamanho);
    assert.deepEqual(await escolhasCortadas(), [], `escolhas cortadas a ${tamanho.width} px`);
  }
  await pagina.setViewportSize(GRANDE);
  assert.deepEqual(errosPagina, []);
});

test('um vale de caixa é lido de novo a partir do ecrã de caixa', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Caixa', exact: true }).click();
  await pagina.getByRole('table', { name: 'Movimentos de caixa' }).waitFor();
  await pagina.getByRole('button', { name: `Ver o vale n.º ${ids.vale}` }).click();
  const vale = dialogo().getByRole('article', { name: `Vale de caixa n.º ${ids.vale}` });
  await vale.getByText('Papelaria Mutamba').waitFor();
  await vale.getByText('Compra de sacos').waitFor();
  assert.equal(await vale.locator('[data-total-vale]').textContent(), '2 500,00 Kz');
  await captura('vale');
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();
  assert.deepEqual(errosPagina, []);
});

test('uma devolução de crédito em dinheiro e uma regularização na conta corrente', async () => {
  await fecharAvisos();
  await ir('/clientes/' + ids.luena);
  await titulo('Conta corrente — Farmácia Luena');
  await pagina.getByRole('tab', { name: 'Créditos' }).click();
  await pagina.getByRole('table', { name: 'Créditos' }).getByText('NC ').first().waitFor();
  await pagina.getByRole('button', { name: 'Devolver em dinheiro' }).click();
  await dialogo().getByLabel('Valor a devolver (Kz)').fill('1 000,00');
  await dialogo().getByLabel('Conta de tesouraria').selectOption({ label: 'Caixa Principal' });
  await captura('devolver-credito');
  await dialogo().getByRole('button', { name: 'Devolver' }).click();
  await aviso('Devolução registada na tesouraria.');
  const credito = async () =>
    (await servidor.chamar('contas.creditos', { entidade_id: ids.luena }))[0].credito_disponivel;
  assert.equal(await credito(), 570000 - 100000);

  await fecharAvisos();
  await pagina.getByRole('tab', { name: 'Regularizações' }).click();
  await pagina.getByRole('button', { name: 'Nova regularização' }).click();
  await dialogo().getByLabel('Tipo').selectOption('DEBITO');
  await dialogo().getByLabel('Valor (Kz)').fill('500,00');
  await dialogo().getByRole('button', { name: 'Registar' }).click();
  await dialogo().locator('.erro-campo').first().waitFor();
  await dialogo().getByLabel('Justificação').fill('Acerto de arredondamentos');
  await dialogo().getByRole('button', { name: 'Registar' }).click();
  await aviso('Regularização registada.');
  await pagina
    .getByRole('table', { name: 'Regularizações' })
    .getByText('Acerto de arredondamentos')
    .waitFor();
  assert.equal(await credito(), 570000 - 100000 - 50000);
  await captura('regularizacoes');
  assert.deepEqual(errosPagina, []);
});

test('o histórico de pontos de um cliente e um ajuste feito no ecrã', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Fidelização' }).click();
  await titulo('Fidelização');
  await pagina.getByRole('table', { name: 'Clientes com pontos' }).getByText('Farmácia Luena').click();
  const movimentos = dialogo().getByRole('table', { name: 'Movimentos de pontos' });
  await movimentos.getByText('Boas-vindas').waitFor();
  await dialogo().getByLabel('Pontos a somar ou retirar').fill('-10');
  await dialogo().getByLabel('Motivo do ajuste').fill('Correcção');
  await dialogo().getByRole('button', { name: 'Ajustar' }).click();
  await aviso('Pontos ajustados: saldo de 40.');
  await movimentos.getByText('Correcção').waitFor();
  assert.equal(await movimentos.locator('tbody tr').count(), 2);
  await captura('pontos');
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();
  // The adjustment's fields still hold what was typed: closing asks first.
  await pagina
    .getByRole('dialog', { name: 'Descartar o que escreveu?' })
    .getByRole('button', { name: 'Descartar' })
    .click();
  await dialogo().waitFor({ state: 'detached' });
  assert.deepEqual(errosPagina, []);
});

test('o diário de stock de um artigo com entradas, vendas e uma devolução', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Stock', exact: true }).click();
  await titulo('Stock');
  await pagina.getByRole('cell', { name: 'Camisa de algodão', exact: true }).click();
  const diario = dialogo().getByRole('table', { name: 'Movimentos do artigo' });
  for (const doc of ['ES', 'FT', 'FR', 'NC'])
    await diario
      .getByText(new RegExp(`^${doc} \\d{4}/`))
      .first()
      .waitFor();
  await captura('diario-stock');
  await dialogo().getByRole('button', { name: 'Fechar' }).last().click();
  assert.deepEqual(errosPagina, []);
});

test('eliminar clientes: sem documentos sai, com documentos fica desactivado', async () => {
  await fecharAvisos();
  await menu().getByRole('link', { name: 'Clientes', exact: true }).click();
  await titulo('Clientes');
  await pagina.getByRole('cell', { name: 'Loja Antiga Ngola', exact: true }).click();
  await dialogo().getByRole('button', { name: 'Eliminar' }).click();
  await captura('eliminar-cliente');
  await pagina
    .getByRole('dialog', { name: 'Eliminar a ficha' })
    .getByRole('button', { name: 'Eliminar' })
    .click();
  await aviso('Ficha eliminada.');
  await assert.rejects(servidor.chamar('entidades.obter', { id: ids.semDocumentos }));

  await pagina.getByRole('cell', { name: 'Mercearia Kianda', exact: true }).click();
  await dialogo().getByRole('button', { name: 'Eliminar' }).click();
  await pagina
    .getByRole('dialog', { name: 'Eliminar a ficha' })
    .getByRole('button', { name: 'Eliminar' })
    .click();
  await aviso('A ficha não foi eliminada porque 2 documentos a indicam: ficou desactivada.');
  assert.equal((await servidor.chamar('entidades.obter', { id: ids.cliente })).ativo, 0);
  assert.deepEqual(errosPagina, []);
});

test('o menu segue o tipo de gestão, o ramo e o nível; o painel de vendas abre numa janela sua', async () => {
  await fecharAvisos();
  await ir('/');
  // A shop: no school and no workshop entries; the two dashboards have their own names.
  for (const nome of ['Propinas', 'Anos e turmas', 'Ordens de reparação', 'Viaturas'])
    assert.equal(await menu().getByRole('link', { name: nome, exact: true }).count(), 0, nome);
  await menu().getByRole('link', { name: 'Análise do negócio' }).waitFor();

  // The wall board opens beside this window, which keeps its screen.
  await menu().getByRole('link', { name: 'Painel de vendas' }).click();
  await pagina.waitForFunction(() => window.__janelas.some(([op]) => op === 'criar'));
  const criar = await pagina.evaluate(() => window.__janelas.find(([op]) => op === 'criar')[1]);
  assert.equal(criar.rotulo, 'painel');
  assert.equal(criar.url, 'index.html#/tv');
  assert.equal(await pagina.evaluate(() => window.location.hash), '#/');
  await menu().getByRole('link', { name: 'Início' }).waitFor();

  // A school: its entries show as soon as the mode is saved.
  await menu().getByRole('link', { name: 'Ramo e tipo de gestão' }).click();
  await pagina.getByRole('radio', { name: /^Escola/ }).check();
  await pagina.getByRole('button', { name: 'Guardar' }).last().click();
  await pagina
    .getByRole('dialog', { name: 'Mudar o tipo de gestão' })
    .getByRole('button', { name: 'Mudar' })
    .click();
  await aviso('Tipo de gestão guardado.');
  await menu().getByRole('link', { name: 'Propinas', exact: true }).waitFor();
  assert.equal(await menu().getByRole('link', { name: 'Viaturas', exact: true }).count(), 0);
  await captura('menu-escola');

  // A cashier: only what a cashier uses.
  await sair();
  await entrar(CAIXA);
  const entradas = await menu().getByRole('link').allTextContents();
  assert.deepEqual(entradas.sort(), [
    'Caixa',
    'Clientes',
    'Devedores de propinas',
    'Documentos emitidos',
    'Início',
    'Novo documento',
    'Ponto de venda',
    'Propinas',
  ]);
  await captura('menu-caixa');
  await sair();
  await entrar(ADMIN);
  assert.deepEqual(errosPagina, []);
});
