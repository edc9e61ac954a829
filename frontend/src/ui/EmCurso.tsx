// Work whose call reports no partial progress (an import, a download, a diagnosis): an indeterminate bar and
// the time since it began, counted each second while it is shown.
import { useEffect, useState } from 'react';

/** Seconds as "0:07", "12:30" or "1:02:03". */
export function tempoDecorrido(segundos: number): string {
  const s = Math.max(0, Math.floor(segundos));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

/** `desde`: when the work began (Date.now()), when that was before this is shown; by default, now. */
export function EmCurso({ texto, desde }: { texto: string; desde?: number }) {
  const [inicio] = useState(() => desde ?? Date.now());
  const [agora, setAgora] = useState(inicio);
  useEffect(() => {
    const t = window.setInterval(() => setAgora(Date.now()), 1000);
    return () => window.clearInterval(t);
  }, []);
  return (
    <div className="em-curso" role="status" aria-live="polite">
      <div className="em-curso-texto">
        <span>{texto}</span>
        <span className="em-curso-tempo" aria-label="Tempo decorrido">
          {tempoDecorrido((agora - inicio) / 1000)}
        </span>
      </div>
      <div className="progresso-indeterminado" aria-hidden="true">
        <span />
      </div>
    </div>
  );
}
