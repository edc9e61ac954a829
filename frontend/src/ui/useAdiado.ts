import { useEffect, useState } from 'react';

/** The value as it was `ms` milliseconds after it last changed (a search box that does not call per key). */
export function useAdiado<T>(valor: T, ms = 300): T {
  const [adiado, setAdiado] = useState(valor);
  useEffect(() => {
    const t = window.setTimeout(() => setAdiado(valor), ms);
    return () => window.clearTimeout(t);
  }, [valor, ms]);
  return adiado;
}
