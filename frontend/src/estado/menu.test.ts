import { describe, expect, it } from 'vitest';
import { CATALOGO, gruposPermissoes, ordenarPermissoes } from './permissoes';
import { MENU_LATERAL, entradaDaRota, menuVisivel, pode } from './menu';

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

const rotas = (perms: string[]) => menuVisivel(perms).flatMap((g) => g.entradas.map((e) => e.rota));

describe('menu by permission', () => {
  it('shows a cashier no administration, records, company or configuration entries', () => {
    expect(menuVisivel(CAIXA).map((g) => g.area)).toEqual(['inicio']);
    expect(rotas(CAIXA)).toEqual(['/']);
  });

  it('shows the administrator every entry, in menu order', () => {
    expect(rotas(TODAS)).toEqual(MENU_LATERAL.flatMap((g) => g.entradas.map((e) => e.rota)));
  });

  it.each([
    [['pos.config_posto'], ['/', '/postos']],
    [['sistema.auditoria'], ['/', '/acessos', '/auditoria']],
    [['sistema.certificacao'], ['/', '/certificacao']],
    [['sistema.utilizadores'], ['/', '/utilizadores', '/perfis', '/seguranca', '/sessoes']],
    [GESTOR, ['/', '/postos']],
  ])('with %j shows exactly %j', (perms, esperado) => {
    expect(rotas(perms)).toEqual(esperado);
  });

  it('drops groups left empty and keeps the order of the groups', () => {
    expect(menuVisivel(['sistema.parametrizacao', 'sistema.auditoria']).map((g) => g.area)).toEqual([
      'inicio',
      'registos',
      'configuracao',
    ]);
  });

  it('needs an exact code: case and neighbours do not count', () => {
    expect(pode(['Sistema.utilizadores', 'sistema.utilizadores2'], 'sistema.utilizadores')).toBe(false);
    expect(pode([], undefined)).toBe(true);
    expect(pode(['a'], ['b', 'a'])).toBe(true);
    expect(pode([], [])).toBe(true);
  });

  it('finds the entry of a route (the longest that contains it), so direct addresses are checked too', () => {
    expect(entradaDaRota('/utilizadores')?.permissao).toBe('sistema.utilizadores');
    expect(entradaDaRota('/utilizadores/5')?.rota).toBe('/utilizadores');
    expect(entradaDaRota('/conta/senha')?.permissao).toBeUndefined();
    expect(entradaDaRota('/')?.rota).toBe('/');
    expect(entradaDaRota('/utilizadoresx')).toBeUndefined();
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
});
