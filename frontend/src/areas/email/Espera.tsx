// What a screen shows while a message is being sent: a mail server may take minutes to accept it (the mail
// standard lets it), and the program waits that long rather than calling the send a failure. Once the wait
// is longer than a moment the screen says it is still waiting, for how long, and that the message must not be
// sent again meanwhile.
import { useEffect, useState } from 'react';
import { tempoDecorrido } from '../../ui/EmCurso';

/** Seconds after which the wait is said. */
export const SEGUNDOS_ATE_DIZER_ESPERA = 5;

/** The note of a send in progress: nothing at first, then the time waited for the mail server. */
export function EsperaEmail({ aEnviar }: { aEnviar: boolean }) {
  const [segundos, setSegundos] = useState(0);
  useEffect(() => {
    if (!aEnviar) return;
    const inicio = Date.now();
    setSegundos(0);
    const t = window.setInterval(() => setSegundos((Date.now() - inicio) / 1000), 1000);
    return () => window.clearInterval(t);
  }, [aEnviar]);
  if (!aEnviar || segundos < SEGUNDOS_ATE_DIZER_ESPERA) return null;
  return (
    <div className="em-curso" role="status" aria-live="polite" data-espera-email>
      <div className="em-curso-texto">
        <span>
          Ainda à espera do servidor de email: um servidor ocupado pode levar alguns minutos a aceitar a
          mensagem. Não a envie de novo; o resultado aparece aqui.
        </span>
        <span className="em-curso-tempo" aria-label="Tempo decorrido">
          {tempoDecorrido(segundos)}
        </span>
      </div>
      <div className="progresso-indeterminado" aria-hidden="true">
        <span />
      </div>
    </div>
  );
}
