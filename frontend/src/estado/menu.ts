// The side menu and the user menu: which entries exist, in which area, and which permission each needs. An
// entry appears only when the session holds its permission (or, with several, at least one of them).

export interface EntradaMenu {
  rota: string;
  titulo: string;
  /** Permission code(s); with none, a session is enough. */
  permissao?: string | string[];
}

export interface GrupoMenu {
  area: string;
  titulo: string;
  entradas: EntradaMenu[];
}

export const MENU_LATERAL: GrupoMenu[] = [
  {
    area: 'inicio',
    titulo: 'Geral',
    entradas: [{ rota: '/', titulo: 'Início' }],
  },
  {
    area: 'administracao',
    titulo: 'Administração',
    entradas: [
      { rota: '/utilizadores', titulo: 'Utilizadores', permissao: 'sistema.utilizadores' },
      { rota: '/perfis', titulo: 'Perfis de acesso', permissao: 'sistema.utilizadores' },
      { rota: '/seguranca', titulo: 'Política de segurança', permissao: 'sistema.utilizadores' },
      { rota: '/sessoes', titulo: 'Sessões abertas', permissao: 'sistema.utilizadores' },
    ],
  },
  {
    area: 'registos',
    titulo: 'Registos',
    entradas: [
      { rota: '/acessos', titulo: 'Registo de acessos', permissao: 'sistema.auditoria' },
      { rota: '/auditoria', titulo: 'Auditoria', permissao: 'sistema.auditoria' },
    ],
  },
  {
    area: 'empresa',
    titulo: 'Empresa',
    entradas: [
      { rota: '/empresa', titulo: 'Dados da empresa', permissao: 'sistema.configuracoes' },
      { rota: '/certificacao', titulo: 'Certificação AGT', permissao: 'sistema.certificacao' },
    ],
  },
  {
    area: 'configuracao',
    titulo: 'Configuração',
    entradas: [
      { rota: '/postos', titulo: 'Postos', permissao: 'pos.config_posto' },
      { rota: '/parametros', titulo: 'Documentos e pagamentos', permissao: 'sistema.parametrizacao' },
      { rota: '/actividade', titulo: 'Ramo e tipo de gestão', permissao: 'sistema.configuracoes' },
      { rota: '/aparencia', titulo: 'Aparência', permissao: 'sistema.configuracoes' },
    ],
  },
];

/** Entries of the user menu (all need only a session). */
export const MENU_UTILIZADOR: EntradaMenu[] = [
  { rota: '/conta/perfil', titulo: 'O meu perfil' },
  { rota: '/conta/senha', titulo: 'Alterar a senha' },
  { rota: '/conta/dois-passos', titulo: 'Verificação em dois passos' },
  { rota: '/conta/aparelhos', titulo: 'Os meus aparelhos' },
];

export function pode(permissoes: readonly string[], pedido?: string | string[]): boolean {
  if (pedido === undefined) return true;
  const lista = Array.isArray(pedido) ? pedido : [pedido];
  if (lista.length === 0) return true;
  return lista.some((p) => permissoes.includes(p));
}

/** The side menu that this permission list sees; empty groups are dropped. */
export function menuVisivel(permissoes: readonly string[], menu: GrupoMenu[] = MENU_LATERAL): GrupoMenu[] {
  return menu
    .map((g) => ({ ...g, entradas: g.entradas.filter((e) => pode(permissoes, e.permissao)) }))
    .filter((g) => g.entradas.length > 0);
}

/** The menu entry of a route (the longest that contains it), for its title and its access check. */
export function entradaDaRota(rota: string, menu: GrupoMenu[] = MENU_LATERAL): EntradaMenu | undefined {
  let melhor: EntradaMenu | undefined;
  const todas = [...menu.flatMap((g) => g.entradas), ...MENU_UTILIZADOR];
  for (const e of todas) {
    const casa = e.rota === '/' ? rota === '/' : rota === e.rota || rota.startsWith(e.rota + '/');
    if (casa && (!melhor || e.rota.length > melhor.rota.length)) melhor = e;
  }
  return melhor;
}
