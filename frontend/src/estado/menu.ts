// The side menu and the user menu, made from the areas' routes: which entries exist, in which group, and which
// permission each needs. An entry appears only when the session holds its permission (or, with several, at
// least one of them), and only routes with a screen have entries.
import { MENU_UTILIZADOR, type Area, type RotaArea } from '../areas/tipos';

export interface EntradaMenu {
  rota: string;
  titulo: string;
  permissao?: string | string[];
  janela?: boolean;
  modo?: string;
  ramos?: readonly string[];
  caixa?: boolean;
}

/** What besides the permissions decides the menu: the session's level (1 a cashier), and the business's
 *  management mode and sector once they are known. */
export interface ContextoMenu {
  nivel?: number;
  modo?: string | null;
  ramo?: string | null;
}

export interface GrupoVisivel {
  area: string;
  titulo: string;
  entradas: EntradaMenu[];
}

export function pode(permissoes: readonly string[], pedido?: string | string[]): boolean {
  if (pedido === undefined) return true;
  const lista = Array.isArray(pedido) ? pedido : [pedido];
  if (lista.length === 0) return true;
  return lista.some((p) => permissoes.includes(p));
}

const entrada = (r: RotaArea): EntradaMenu => ({
  rota: r.rota,
  titulo: r.titulo,
  permissao: r.permissao,
  janela: r.janela,
  modo: r.modo,
  ramos: r.ramos,
  caixa: r.caixa,
});

/** Does this entry show for this mode, sector and level? An unknown mode or sector hides nothing. */
export function entradaParaContexto(e: EntradaMenu, c: ContextoMenu = {}): boolean {
  if (e.modo && c.modo && e.modo !== c.modo) return false;
  if (e.ramos && c.ramo && !e.ramos.includes(c.ramo)) return false;
  if (c.nivel === 1 && !e.caixa) return false;
  return true;
}

/** The side menu of these areas: groups by their order, entries in the order of the areas and their routes. */
export function menuLateral(areas: readonly Area[]): GrupoVisivel[] {
  const grupos = areas.flatMap((a) => a.grupos ?? []).sort((x, y) => x.ordem - y.ordem);
  const rotas = areas.flatMap((a) => a.rotas);
  return grupos.map((g) => ({
    area: g.chave,
    titulo: g.titulo,
    entradas: rotas.filter((r) => r.menu === g.chave).map(entrada),
  }));
}

/** Entries of the user menu. */
export function menuUtilizador(areas: readonly Area[]): EntradaMenu[] {
  return areas.flatMap((a) => a.rotas.filter((r) => r.menu === MENU_UTILIZADOR).map(entrada));
}

/** The side menu that this permission list sees in this context; empty groups are dropped. */
export function menuVisivel(
  permissoes: readonly string[],
  menu: GrupoVisivel[],
  contexto: ContextoMenu = {},
): GrupoVisivel[] {
  return menu
    .map((g) => ({
      ...g,
      entradas: g.entradas.filter((e) => pode(permissoes, e.permissao) && entradaParaContexto(e, contexto)),
    }))
    .filter((g) => g.entradas.length > 0);
}

/** Does the route `r` answer the address `rota` (itself or one of its sub-addresses)? */
export function rotaCasa(r: string, rota: string): boolean {
  return r === '/' ? rota === '/' : rota === r || rota.startsWith(r + '/');
}

/** The route that answers an address (the longest that contains it), for its screen and its access check. */
export function rotaDe<R extends { rota: string }>(rota: string, rotas: readonly R[]): R | undefined {
  let melhor: R | undefined;
  for (const r of rotas) {
    if (rotaCasa(r.rota, rota) && (!melhor || r.rota.length > melhor.rota.length)) melhor = r;
  }
  return melhor;
}
