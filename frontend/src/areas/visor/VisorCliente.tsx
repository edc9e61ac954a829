// The customer-facing window: shows the state of the sale that the point of sale sends (its lines and its
// total, in the one kwanza form). It fits any screen it is given, the till's 800 × 600 window or a monitor of
// its own: each line on one line, the newest at the bottom and always in view (the oldest give way at the top),
// and the total once, below them; when the customer withholds tax, the total and the withholding in small and
// the amount to pay in its place.
import { useEffect, useState } from 'react';
import { formatarNumero, kwanzas } from '../../ui';
import { ESTADO_LIVRE, ouvirVisor, type EstadoVisor } from '../../visor';

interface LinhaVisor {
  descricao: string;
  quantidade: number;
  total: number;
}

export function VisorCliente() {
  const [estado, setEstado] = useState<EstadoVisor>(ESTADO_LIVRE);
  useEffect(() => ouvirVisor(setEstado), []);
  const linhas = Array.isArray(estado.linhas) ? (estado.linhas as LinhaVisor[]) : [];
  const titulo = typeof estado.titulo === 'string' ? estado.titulo : '';
  // A customer who withholds tax pays the total less the withholding: that is the amount shown large.
  const retido = typeof estado.retido === 'number' ? estado.retido : 0;
  const aPagar = typeof estado.aPagar === 'number' && retido > 0 ? estado.aPagar : estado.total;
  if (estado.fase === 'livre')
    return (
      <div className="visor" data-fase="livre">
        <h1>Bem-vindo</h1>
      </div>
    );
  return (
    <div className="visor" data-fase={estado.fase}>
      {titulo && <h1 className="visor-titulo">{titulo}</h1>}
      <ul className="visor-linhas" aria-label="Artigos da compra">
        {linhas.map((l, i) => (
          <li key={i}>
            <span className="visor-quantidade">{formatarNumero(l.quantidade)} ×</span>
            <span className="visor-descricao">{l.descricao}</span>
            <strong className="visor-valor">{kwanzas(l.total)}</strong>
          </li>
        ))}
      </ul>
      {retido > 0 && typeof estado.total === 'number' && (
        <dl className="visor-retencao">
          <dt>Total</dt>
          <dd>{kwanzas(estado.total)}</dd>
          <dt>Retenção {typeof estado.retencao === 'string' ? estado.retencao : ''}</dt>
          <dd data-visor-retido>{kwanzas(-retido)}</dd>
        </dl>
      )}
      {typeof aPagar === 'number' && (
        <div className="visor-total">
          <span>{retido > 0 ? 'A pagar' : 'Total'}</span>
          <strong data-visor-total>{kwanzas(aPagar)}</strong>
        </div>
      )}
    </div>
  );
}
