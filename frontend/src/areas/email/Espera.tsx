// What a screen shows while a message is being sent: a mail server may take minutes to accept it (the mail
// standard lets it), and the program waits that long rather than calling the send a failure. Once the wait
// is longer than a moment the screen says it is still waiting, for how long, and that the message must not be
// sent again meanwhile.
import { useEffect, useState } from 'react';
import { EmCurso } from '../../ui/EmCurso';

/** Seconds after which the wait is said. */
export const SEGUNDOS_ATE_DIZER_ESPERA = 5;

/** The note of a send in progress: nothing at first, then the time waited for the mail server. */
export function EsperaEmail({ aEnviar }: { aEnviar: boolean }) {
  const [inicio, setInicio] = useState<number | null>(null);
  useEffect(() => {
    if (!aEnviar) return;
    const comeco = Date.now();
    const t = window.setTimeout(() => setInicio(comeco), SEGUNDOS_ATE_DIZER_ESPERA * 1000);
    return () => {
      window.clearTimeout(t);
      setInicio(null);
    };
  }, [aEnviar]);
  if (!aEnviar || inicio === null) return null;
  return (
    <div data-espera-email>
      <EmCurso
        desde={inicio}
        texto="Ainda à espera do servidor de email: um servidor ocupado pode levar alguns minutos a aceitar a mensagem. Não a envie de novo; o resultado aparece aqui."
      />
    </div>
  );
}
