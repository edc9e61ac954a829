// The first screen: greets the user and shows whether the back end answers (the signed-in session, or the
// text of the error that came back).
import { useEffect, useState } from 'react';
import { chamar } from '../ponte';

type Estado = { fase: 'a-contactar' } | { fase: 'respondido'; texto: string };

export function Inicio() {
  const [estado, setEstado] = useState<Estado>({ fase: 'a-contactar' });
  useEffect(() => {
    let activo = true;
    chamar<{ nome?: string } | null>('auth.sessao')
      .then(
        (s) =>
          activo &&
          setEstado({
            fase: 'respondido',
            texto: s && s.nome ? 'Sessão de ' + s.nome + '.' : 'Sem sessão iniciada.',
          }),
      )
      .catch((e: Error) => activo && setEstado({ fase: 'respondido', texto: e.message }));
    return () => {
      activo = false;
    };
  }, []);
  return (
    <section className="inicio">
      <h1>Bem-vindo ao Vormali</h1>
      <p>Gestão comercial e ponto de venda.</p>
      <p id="estado-servidor" data-fase={estado.fase}>
        {estado.fase === 'a-contactar' ? 'A contactar o servidor…' : estado.texto}
      </p>
    </section>
  );
}
