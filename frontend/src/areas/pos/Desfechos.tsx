// What became of the sales sent without an answer, said where the cashier looks next: on the sign-in, and on
// the till. Shown from the first look, once asked (desfecho.ts).
import { useEffect } from 'react';
import { Botao } from '../../ui';
import { esquecerDesfechos, perguntarDesfechos, textoDesfecho, useDesfechos } from './desfecho';

export function Desfechos({ utilizador }: { utilizador?: number }) {
  const todos = useDesfechos();
  useEffect(() => {
    void perguntarDesfechos();
  }, []);
  const meus = utilizador === undefined ? todos : todos.filter((d) => d.utilizador === utilizador);
  if (meus.length === 0) return null;
  return (
    <div className="alerta atencao" role="status" data-desfecho-venda>
      {meus.map((d) => (
        <p key={d.chave}>
          <strong>{textoDesfecho(d)}</strong>
        </p>
      ))}
      <Botao onClick={() => esquecerDesfechos(utilizador)}>Entendido</Botao>
    </div>
  );
}
