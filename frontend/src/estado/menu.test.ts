import { describe, expect, it } from 'vitest';
import { AREAS, MENU_DO_UTILIZADOR, MENU_LATERAL, ROTAS } from '../areas';
import { CATALOGO, gruposPermissoes, ordenarPermissoes } from './permissoes';
import { menuLateral, menuVisivel, pode, rotaDe, type ContextoMenu } from './menu';

// The basic profile's list (the cashier's default) and the manager's exclusions, as the back end resolves them.
const CAIXA = [
  'vendas.fatura',
  'vendas.fatura_recibo',
  'vendas.proforma',
  'clientes',
  'tesouraria.recibo',
  'escola',
  'pos.quantidade',
  'pos.eliminar_linha',
  'pos.suspenso',
  'pos.fecho_caixa',
  'pos.relatorio',
];
const EXCLUIDAS_GESTOR = [
  'sistema.utilizadores',
  'sistema.configuracoes',
  'sistema.atualizacoes',
  'sistema.fe',
  'sistema.importar',
  'sistema.parametrizacao',
  'sistema.certificacao',
  'sistema.auditoria',
  'rh.configuracao',
  'sistema.api',
];
const TODAS = CATALOGO.map((p) => p.codigo);
const GESTOR = TODAS.filter((c) => !EXCLUIDAS_GESTOR.includes(c));

const rotas = (perms: string[]) =>
  menuVisivel(perms, MENU_LATERAL).flatMap((g) => g.entradas.map((e) => e.rota));
const rotasEm = (perms: string[], contexto: ContextoMenu) =>
  menuVisivel(perms, MENU_LATERAL, contexto).flatMap((g) => g.entradas.map((e) => e.rota));

describe('menu by permission', () => {
  it('shows a cashier its customers and no catalogue, treasury, administration or configuration entries', () => {
    expect(menuVisivel(CAIXA, MENU_LATERAL).map((g) => g.area)).toEqual([
      'inicio',
      'venda',
      'documentos',
      'entidades',
      'sectores',
    ]);
    expect(rotas(CAIXA)).toEqual([
      '/',
      '/pos',
      '/caixa',
      '/emitir',
      '/documentos',
      '/quadro',
      '/clientes',
      '/contas/receber',
      '/avencas',
      '/escola/propinas',
      '/escola/devedores',
      '/escola/turmas',
    ]);
  });

  it('shows the administrator every entry, grouped in group order', () => {
    expect(MENU_LATERAL.map((g) => g.titulo)).toEqual([
      'Geral',
      'Ponto de venda',
      'Catálogo e stock',
      'Documentos',
      'Clientes e fornecedores',
      'Tesouraria',
      'AGT e fiscal',
      'Avenças e sectores',
      'Relatórios',
      'Recursos humanos',
      'Administração',
      'Registos',
      'Empresa',
      'Configuração',
      'Sistema',
    ]);
    expect(rotas(TODAS)).toEqual([
      '/',
      '/pos',
      '/caixa',
      '/artigos',
      '/tabelas',
      '/stock',
      '/lotes',
      '/promocoes',
      '/emitir',
      '/documentos',
      '/quadro',
      '/compras/sugestao',
      '/clientes',
      '/fornecedores',
      '/fidelizacao',
      '/contas/receber',
      '/contas/pagar',
      '/tesouraria',
      '/fluxo-caixa',
      '/series',
      '/facturacao-electronica',
      '/saft',
      '/integridade',
      '/avencas',
      '/tv',
      '/metas',
      '/escola/propinas',
      '/escola/devedores',
      '/escola/turmas',
      '/oficina/ordens',
      '/oficina/viaturas',
      '/relatorios',
      '/inteligencia',
      '/contabilidade',
      '/salarios',
      '/comissoes',
      '/utilizadores',
      '/perfis',
      '/seguranca',
      '/sessoes',
      '/acessos',
      '/auditoria',
      '/empresa',
      '/certificacao',
      '/postos',
      '/impressora',
      '/parametros',
      '/actividade',
      '/aparencia',
      '/email',
      '/copias',
      '/sistema',
      '/importar',
      '/atualizacoes',
      '/internet',
      '/rede',
      '/api',
      '/api/chaves',
      '/webhooks',
      '/acesso-internet',
    ]);
  });

  it.each([
    [['pos.config_posto'], ['/', '/postos', '/impressora']],
    [['sistema.auditoria'], ['/', '/integridade', '/acessos', '/auditoria']],
    [['sistema.certificacao'], ['/', '/integridade', '/certificacao']],
    [
      ['sistema.utilizadores'],
      ['/', '/emitir', '/documentos', '/quadro', '/utilizadores', '/perfis', '/seguranca', '/sessoes'],
    ],
    [['artigos.editar'], ['/', '/artigos', '/promocoes']],
    [
      ['relatorios.ver'],
      [
        '/',
        '/documentos',
        '/quadro',
        '/fidelizacao',
        '/facturacao-electronica',
        '/tv',
        '/relatorios',
        '/inteligencia',
        '/contabilidade',
        '/comissoes',
      ],
    ],
    [['sistema.saft'], ['/', '/saft']],
    [['sistema.series'], ['/', '/series']],
    [['sistema.fe'], ['/', '/facturacao-electronica']],
    [['documentos.anular'], ['/', '/documentos']],
    [['sistema.tabelas'], ['/', '/tabelas']],
    [['fornecedores'], ['/', '/fornecedores', '/contas/pagar']],
    [['clientes'], ['/', '/clientes', '/contas/receber']],
    [['rh.processamento'], ['/', '/salarios', '/comissoes']],
    [['stock.saida'], ['/', '/stock', '/lotes', '/emitir', '/documentos', '/quadro']],
    [['tesouraria.fluxo'], ['/', '/tesouraria', '/fluxo-caixa']],
    [['sistema.backup'], ['/', '/copias', '/sistema']],
    [['sistema.importar'], ['/', '/importar']],
    [['escola'], ['/', '/escola/propinas', '/escola/devedores', '/escola/turmas']],
    [['oficina'], ['/', '/oficina/ordens', '/oficina/viaturas']],
    [['sistema.atualizacoes'], ['/', '/sistema', '/atualizacoes', '/internet']],
    [['sistema.api'], ['/', '/api', '/api/chaves', '/webhooks']],
    [
      GESTOR,
      [
        '/',
        '/pos',
        '/caixa',
        '/artigos',
        '/tabelas',
        '/stock',
        '/lotes',
        '/promocoes',
        '/emitir',
        '/documentos',
        '/quadro',
        '/compras/sugestao',
        '/clientes',
        '/fornecedores',
        '/fidelizacao',
        '/contas/receber',
        '/contas/pagar',
        '/tesouraria',
        '/fluxo-caixa',
        '/series',
        '/facturacao-electronica',
        '/saft',
        '/avencas',
        '/tv',
        '/escola/propinas',
        '/escola/devedores',
        '/escola/turmas',
        '/oficina/ordens',
        '/oficina/viaturas',
        '/relatorios',
        '/inteligencia',
        '/contabilidade',
        '/salarios',
        '/comissoes',
        '/postos',
        '/impressora',
        '/copias',
        '/sistema',
      ],
    ],
  ])('with %j shows exactly %j', (perms, esperado) => {
    expect(rotas(perms)).toEqual(esperado);
  });

  it.each([
    // A shop hides the school screens and a sector other than a workshop the workshop's.
    [TODAS, { nivel: 3, modo: 'loja', ramo: 'comercio' }, ['/escola/', '/oficina/'], []],
    [TODAS, { nivel: 3, modo: 'escola', ramo: 'comercio' }, ['/oficina/'], ['/escola/turmas']],
    [TODAS, { nivel: 3, modo: 'loja', ramo: 'oficina' }, ['/escola/'], ['/oficina/ordens']],
    // Mode and sector not read yet: nothing hidden.
    [TODAS, {}, [], ['/escola/turmas', '/oficina/ordens']],
  ])('in the context %#, hides the entries of other modes and sectors', (perms, contexto, fora, dentro) => {
    const lista = rotasEm(perms, contexto);
    for (const f of fora) expect(lista.filter((r) => r.startsWith(f))).toEqual([]);
    for (const d of dentro) expect(lista).toContain(d);
  });

  it('shows a cashier (level 1) only the screens a cashier uses, even with more permissions', () => {
    expect(rotasEm(CAIXA, { nivel: 1, modo: 'loja', ramo: 'comercio' })).toEqual([
      '/',
      '/pos',
      '/caixa',
      '/emitir',
      '/documentos',
      '/clientes',
    ]);
    expect(rotasEm(TODAS, { nivel: 1, modo: 'escola', ramo: 'comercio' })).toEqual([
      '/',
      '/pos',
      '/caixa',
      '/emitir',
      '/documentos',
      '/clientes',
      '/escola/propinas',
      '/escola/devedores',
    ]);
  });

  it('gives the dashboard entries distinct names', () => {
    const titulos = MENU_LATERAL.flatMap((g) => g.entradas.map((e) => e.titulo));
    expect(new Set(titulos).size).toBe(titulos.length);
    expect(titulos.filter((t) => /painel/i.test(t))).toEqual(['Painel de vendas']);
  });

  it('drops groups left empty and keeps the order of the groups', () => {
    expect(
      menuVisivel(['sistema.parametrizacao', 'sistema.auditoria'], MENU_LATERAL).map((g) => g.area),
    ).toEqual(['inicio', 'fiscal', 'registos', 'configuracao']);
  });

  it('needs an exact code: case and neighbours do not count', () => {
    expect(pode(['Sistema.utilizadores', 'sistema.utilizadores2'], 'sistema.utilizadores')).toBe(false);
    expect(pode([], undefined)).toBe(true);
    expect(pode(['a'], ['b', 'a'])).toBe(true);
    expect(pode([], [])).toBe(true);
  });

  it('finds the route of an address (the longest that contains it), so direct addresses are checked too', () => {
    expect(rotaDe('/utilizadores', ROTAS)?.permissao).toBe('sistema.utilizadores');
    expect(rotaDe('/utilizadores/5', ROTAS)?.rota).toBe('/utilizadores');
    expect(rotaDe('/conta/senha', ROTAS)?.permissao).toBeUndefined();
    expect(rotaDe('/', ROTAS)?.rota).toBe('/');
    expect(rotaDe('/utilizadoresx', ROTAS)).toBeUndefined();
    expect(rotaDe('/visor-cliente', ROTAS)?.semMoldura).toBe(true);
  });

  it('has entries only for screens that exist, each route once', () => {
    const todas = ROTAS.map((r) => r.rota);
    expect(new Set(todas).size).toBe(todas.length);
    for (const r of ['/vendas', '/rh']) expect(rotaDe(r, ROTAS)).toBeUndefined();
    expect(rotaDe('/relatorios/stock', ROTAS)?.rota).toBe('/relatorios/stock');
    expect(rotaDe('/documentos/12', ROTAS)?.rota).toBe('/documentos');
    expect(rotaDe('/emitir', ROTAS)?.rota).toBe('/emitir');
    expect(MENU_DO_UTILIZADOR.map((e) => e.rota)).toEqual([
      '/conta/perfil',
      '/conta/senha',
      '/conta/dois-passos',
      '/conta/aparelhos',
    ]);
  });

  it('lets an area join a group that another area opens, and drops entries of an unknown group', () => {
    const menu = menuLateral([
      ...AREAS,
      {
        nome: 'nova',
        grupos: [{ chave: 'nova', titulo: 'Nova', ordem: 25 }],
        rotas: [
          { rota: '/nova', titulo: 'Nova', ecra: () => null, menu: 'nova' },
          { rota: '/extra', titulo: 'Extra', ecra: () => null, menu: 'registos' },
          { rota: '/perdida', titulo: 'Perdida', ecra: () => null, menu: 'inexistente' },
        ],
      },
    ]);
    expect(menu.map((g) => g.area)).toEqual([
      'inicio',
      'venda',
      'catalogo',
      'documentos',
      'entidades',
      'tesouraria',
      'fiscal',
      'sectores',
      'relatorios',
      'rh',
      'administracao',
      'nova',
      'registos',
      'empresa',
      'configuracao',
      'sistema',
    ]);
    expect(menu.find((g) => g.area === 'registos')!.entradas.map((e) => e.rota)).toEqual([
      '/acessos',
      '/auditoria',
      '/extra',
    ]);
    expect(menu.flatMap((g) => g.entradas).some((e) => e.rota === '/perdida')).toBe(false);
  });
});

describe('permission catalogue', () => {
  it('has the 50 codes once each, grouped by prefix in catalogue order', () => {
    expect(TODAS).toHaveLength(50);
    expect(new Set(TODAS).size).toBe(50);
    const grupos = gruposPermissoes();
    expect(grupos.flatMap((g) => g.permissoes.map((p) => p.codigo)).sort()).toEqual([...TODAS].sort());
    expect(grupos.map((g) => g.grupo).slice(0, 4)).toEqual(['artigos', 'stock', 'vendas', 'clientes']);
    // "tesouraria.regularizar" (48th) joins the group opened by "tesouraria.recibo" (17th).
    expect(grupos.find((g) => g.grupo === 'tesouraria')!.permissoes.map((p) => p.codigo)).toEqual([
      'tesouraria.recibo',
      'tesouraria.pagamento',
      'tesouraria.fluxo',
      'tesouraria.regularizar',
    ]);
    for (const g of grupos)
      expect(g.titulo).not.toBe(g.grupo === 'oficina' || g.grupo === 'escola' ? '' : g.grupo);
  });

  it('orders a chosen list by the catalogue and drops repeats and unknown codes', () => {
    expect(ordenarPermissoes(['pos.desconto', 'x', 'artigos.criar', 'pos.desconto'])).toEqual([
      'artigos.criar',
      'pos.desconto',
    ]);
  });

  it('every permission that a route asks for is in the catalogue', () => {
    for (const r of ROTAS) for (const p of [r.permissao ?? []].flat()) expect(TODAS).toContain(p);
  });
});
