// A small hash router: the route is the part of the address after "#" ("#/pos", "#/visor-cliente"), so the
// same files serve the desktop window, a browser and the manifest's shortcuts.
import { useEffect, useState } from 'react';

export function rotaAtual(): string {
  const h = window.location.hash.replace(/^#/, '');
  return h.startsWith('/') ? h.split('?')[0] : '/';
}

export function useRota(): string {
  const [rota, setRota] = useState(rotaAtual);
  useEffect(() => {
    const mudou = () => setRota(rotaAtual());
    window.addEventListener('hashchange', mudou);
    return () => window.removeEventListener('hashchange', mudou);
  }, []);
  return rota;
}

export function navegar(rota: string): void {
  window.location.hash = rota;
}
