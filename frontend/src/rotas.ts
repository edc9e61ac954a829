// A small hash router: the route is the part of the address after "#" ("#/pos", "#/visor-cliente"), so the
// same files serve the desktop window, a browser and the manifest's shortcuts.
import { useEffect, useState } from 'react';

export function rotaAtual(): string {
  const h = window.location.hash.replace(/^#/, '');
  return h.startsWith('/') ? h.split('?')[0] : '/';
}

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

export function navegar(rota: string): void {
  window.location.hash = rota;
}
