// What an area of the front end declares: its screens by route, with the permission each needs and where its
// menu entry goes. Each area folder has an index.ts that exports one `Area`; areas/index.ts lists them.
import type { ComponentType } from 'react';

/** A side-menu group that an area opens; entries of any area may join it by its key. */
export interface GrupoMenu {
  chave: string;
  titulo: string;
  /** Position among the groups (smaller first). */
  ordem: number;
}

export interface RotaArea {
  /** The address after "#": "/utilizadores". A route also answers its sub-addresses ("/utilizadores/5"). */
  rota: string;
  titulo: string;
  /** Permission code(s) of the screen (any one of them will do); with none, a session is enough. */
  permissao?: string | string[];
  /** The screen, drawn as a component (its hooks are its own). */
  ecra: ComponentType;
  /** The side-menu group (its key) or "utilizador" (the user menu) that shows the entry; none: no entry. */
  menu?: string;
  /** Drawn alone, without the frame and without a session (the customer window). */
  semMoldura?: boolean;
  /** The side menu folds into its drawer below 1280 px wide, for a screen that needs the width (the till). */
  menuRecolhido?: boolean;
  /** Its menu entry opens the screen in a window of its own (the wall board), leaving this one as it is. */
  janela?: boolean;
  /** Its menu entry shows only in this management mode ("escola"); the route answers in any. */
  modo?: string;
  /** Its menu entry shows only in these business sectors; the route answers in any. */
  ramos?: readonly string[];
  /** A cashier's menu (a session of level 1) shows only the entries marked so. */
  caixa?: boolean;
}

export interface Area {
  nome: string;
  grupos?: GrupoMenu[];
  rotas: RotaArea[];
}

/** The user menu's key in `RotaArea.menu`. */
export const MENU_UTILIZADOR = 'utilizador';
