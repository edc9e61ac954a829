// The document being typed in the editor, kept for the window's session (its session storage) as it changes,
// under the user's id: leaving the editor for another screen (to create the article it lacks), a locked
// session or the page loaded again do not throw it away, and the editor shows it again when it opens. Only a
// document issued, parked or cleared leaves it. Not the browser's lasting storage, for the reasons the till's
// sale in progress gives (pos/venda.ts): the windows of every installation on a computer share it.
import { estadoInicial, novaChave, temDados, type EstadoEditor } from './editorEstado';

const PREFIXO = 'vormali.documento.';
const chaveDe = (utilizador: number) => PREFIXO + utilizador;

const comChaves = <T extends object>(lista: unknown): (T & { chave: number })[] =>
  Array.isArray(lista)
    ? lista.filter((x): x is T => !!x && typeof x === 'object').map((x) => ({ ...x, chave: novaChave() }))
    : [];

/** The user's document kept in this window, or null. Rows get keys of this page. */
export function lerRascunho(utilizador: number): EstadoEditor | null {
  try {
    const t = sessionStorage.getItem(chaveDe(utilizador));
    if (!t) return null;
    const v = JSON.parse(t) as Partial<EstadoEditor>;
    if (!v || typeof v.codigoTipo !== 'string' || !Array.isArray(v.linhas)) return null;
    // A field this version added since it was kept takes its starting value.
    const e: EstadoEditor = {
      ...estadoInicial(v.codigoTipo),
      ...v,
      linhas: comChaves(v.linhas),
      retencoes: comChaves(v.retencoes),
      pagamentos: comChaves(v.pagamentos),
      custos: comChaves(v.custos),
      liquidar: Array.isArray(v.liquidar) ? v.liquidar : [],
      erro: null,
      erroCampo: null,
    };
    return temDados(e) ? e : null;
  } catch {
    return null;
  }
}

/** Keeps the document as it stands now, or forgets it when nothing of it is typed. */
export function guardarRascunho(utilizador: number, e: EstadoEditor): void {
  try {
    if (!temDados(e)) {
      sessionStorage.removeItem(chaveDe(utilizador));
      return;
    }
    const { erro: _erro, erroCampo: _campo, ...resto } = e;
    sessionStorage.setItem(chaveDe(utilizador), JSON.stringify(resto));
  } catch {
    // A full or refused storage keeps nothing; the document on screen goes on.
  }
}

export function largarRascunho(utilizador: number): void {
  try {
    sessionStorage.removeItem(chaveDe(utilizador));
  } catch {
    // Nothing kept.
  }
}
