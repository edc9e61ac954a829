// A small hash router: the route is the part of the address after "#" ("#/pos", "#/visor-cliente"), so the
// same files serve the desktop window, a browser and the manifest's shortcuts. A screen that holds work not
// yet saved (the document being typed) may guard its leaving: a change of address to another screen (a menu
// entry, a link, the back button) is then held back, the old address put back where it was, and taken only
// once the screen agrees.
import { useEffect, useState } from 'react';

/** The route of an address's hash ("#/emitir?tipo=FT" gives "/emitir"). */
export function rotaDoHash(hash: string): string {
  const h = hash.replace(/^#/, '');
  return h.startsWith('/') ? h.split('?')[0] : '/';
}

export function rotaAtual(): string {
  return rotaDoHash(window.location.hash);
}

/** A screen's guard: whether it holds work that leaving would lose now, and the question that lets it go
 *  (true) or keeps it (false). */
export interface GuardaDeSaida {
  temTrabalho: () => boolean;
  perguntar: () => Promise<boolean>;
}

let guarda: GuardaDeSaida | null = null;
let aPerguntar = false;
/** The address the program itself goes to, or the one the screen agreed to: let through once. */
let passe: string | null = null;
/** The address a change held back is being taken back to: that change is no change. */
let aRepor: string | null = null;
let reposto: (() => void) | null = null;

/** The screen on show guards its leaving with `g` until the function returned is called. */
export function guardarSaida(g: GuardaDeSaida): () => void {
  guarda = g;
  return () => {
    if (guarda === g) guarda = null;
  };
}

/** Whether the screen on show may be left (before signing out): its guard asks, when it has one. */
export function podeSair(): Promise<boolean> {
  if (aPerguntar) return Promise.resolve(false);
  return guarda?.temTrabalho() ? guarda.perguntar() : Promise.resolve(true);
}

interface Historia {
  state: unknown;
  replaceState: (estado: unknown, titulo: string, url?: string) => void;
  back: () => void;
  go: (passos: number) => void;
}

interface JanelaRotas {
  location: { href: string };
  history: Historia;
  addEventListener: (
    tipo: 'hashchange',
    f: (ev: { oldURL: string; newURL: string; stopImmediatePropagation: () => void }) => void,
    captura: boolean,
  ) => void;
}

const hashDe = (url: string) => {
  const i = url.indexOf('#');
  return i < 0 ? '' : url.slice(i);
};

/**
 * Holds back, before any screen hears of it, a change of address away from a guarded screen until the screen
 * agrees. Each entry of the window's history carries its place (`vormali` in its state), so that a change is
 * known for what it was and undone as such: a new address (a link, a menu entry) by going back to the entry
 * it left, a step back or forward by the opposite steps; agreed, it is made again. The history then stays as
 * the user made it. Installed once, first of the page's listeners.
 */
export function instalarGuardaDeSaida(w: JanelaRotas): void {
  const lugar = (): number | null => {
    const e = w.history.state as { vormali?: unknown } | null;
    return e && typeof e.vormali === 'number' ? e.vormali : null;
  };
  let atual = lugar() ?? 0;
  const marcar = (n: number) => {
    atual = n;
    const e = w.history.state;
    w.history.replaceState({ ...(e && typeof e === 'object' ? e : {}), vormali: n }, '');
  };
  if (lugar() === null) marcar(0);

  w.addEventListener(
    'hashchange',
    (ev) => {
      const chegada = lugar();
      // A new entry (no place yet) follows the one it was made from.
      const aceitar = () => (chegada === null ? marcar(atual + 1) : (atual = chegada));
      if (aRepor !== null) {
        const foi = ev.newURL === aRepor;
        aRepor = null;
        reposto?.();
        reposto = null;
        if (foi) {
          aceitar();
          ev.stopImmediatePropagation();
          return;
        }
      }
      if (passe !== null && passe === ev.newURL) {
        passe = null;
        aceitar();
        return;
      }
      passe = null;
      const g = guarda;
      const outroEcra = rotaDoHash(hashDe(ev.oldURL)) !== rotaDoHash(hashDe(ev.newURL));
      if (!outroEcra || (!aPerguntar && !g?.temTrabalho())) {
        aceitar();
        return;
      }
      ev.stopImmediatePropagation();
      const passos = chegada === null ? null : chegada - atual;
      aRepor = ev.oldURL;
      // Taken back once the step that undoes the change has come (or after a second, should it not come).
      const desfeito = new Promise<void>((r) => {
        reposto = r;
        setTimeout(r, 1000);
      });
      if (passos === null) w.history.back();
      else w.history.go(-passos);
      if (aPerguntar || !g) return;
      aPerguntar = true;
      void Promise.all([g.perguntar().catch(() => false), desfeito]).then(([sim]) => {
        aPerguntar = false;
        if (!sim) return;
        passe = ev.newURL;
        if (passos === null) w.location.href = ev.newURL;
        else w.history.go(passos);
      });
    },
    true,
  );
}

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function')
  instalarGuardaDeSaida(window);

/** Follows the address: `mudou` gets the route as it stands now, then at each change; the returned function
 * stops. The route is read again once the listener is in place, since an address changed between the first
 * reading and then (a screen opened while the application starts) sends its event to no one. */
export function seguirRota(mudou: (rota: string) => void): () => void {
  const f = () => mudou(rotaAtual());
  window.addEventListener('hashchange', f);
  f();
  return () => window.removeEventListener('hashchange', f);
}

export function useRota(): string {
  const [rota, setRota] = useState(rotaAtual);
  useEffect(() => seguirRota(setRota), []);
  return rota;
}

/** Goes to `rota`; `semPerguntar` when the program itself leaves a guarded screen whose work is done (a
 *  document issued, a session ended). */
export function navegar(rota: string, semPerguntar = false): void {
  if (semPerguntar) {
    const i = window.location.href.indexOf('#');
    passe = (i < 0 ? window.location.href : window.location.href.slice(0, i)) + '#' + rota;
  }
  window.location.hash = rota;
}
