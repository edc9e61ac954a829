// The areas of the front end, one line each. An area is a folder holding its screens, its index.ts (routes,
// permissions, menu entries, and the side-menu groups it opens) and its metodos.ts (the back-end methods it
// calls, with their params and replies). The side menu, the user menu and the router are made from this list.
import { menuLateral, menuUtilizador } from '../estado/menu';
import type { Area } from './tipos';
import { artigos } from './artigos';
import { entidades } from './entidades';
import { auditoria } from './auditoria';
import { configuracao } from './configuracao';
import { conta } from './conta';
import { empresa } from './empresa';
import { inicio } from './inicio';
import { promocoes } from './promocoes';
import { seguranca } from './seguranca';
import { stock } from './stock';
import { tesouraria } from './tesouraria';
import { utilizadores } from './utilizadores';
import { visor } from './visor';
import { documentos } from './documentos';
import { series } from './series';
import { fe } from './fe';
import { saft } from './saft';
import { caixa } from './caixa';
import { pos } from './pos';
import { relatorios } from './relatorios';
import { rh } from './rh';
import { compras } from './compras';
import { sistema } from './sistema';
import { importacao } from './importacao';
import { atualizacoes } from './atualizacoes';
import { internet } from './internet';
import { avencas } from './avencas';
import { rede } from './rede';
import { tv } from './tv';
import { inteligencia } from './inteligencia';
import { contas } from './contas';
import { api } from './api';
import { avisos } from './avisos';
import { email } from './email';
import { escola } from './escola';
import { oficina } from './oficina';
import { web } from './web';
import { comissoes } from './comissoes';
import { contabilidade } from './contabilidade';
import { quadro } from './quadro';

export const AREAS: readonly Area[] = [
  inicio,
  artigos,
  stock,
  entidades,
  promocoes,
  tesouraria,
  utilizadores,
  seguranca,
  auditoria,
  empresa,
  configuracao,
  conta,
  visor,
  documentos,
  quadro,
  series,
  fe,
  saft,
  pos,
  caixa,
  relatorios,
  rh,
  comissoes,
  compras,
  sistema,
  importacao,
  atualizacoes,
  internet,
  rede,
  avencas,
  tv,
  inteligencia,
  contabilidade,
  contas,
  api,
  avisos,
  email,
  escola,
  oficina,
  web,
];

export const ROTAS = AREAS.flatMap((a) => a.rotas);
export const MENU_LATERAL = menuLateral(AREAS);
export const MENU_DO_UTILIZADOR = menuUtilizador(AREAS);
