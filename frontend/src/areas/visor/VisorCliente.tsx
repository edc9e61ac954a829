// The customer-facing window: shows the state of the sale that the point of sale sends (its lines and its
// total, in the one kwanza form). It fits any screen it is given, the till's 800 × 600 window or a monitor of
// its own: each line on one line, the newest at the bottom and always in view (the oldest give way at the top),
// and the total once, below them.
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
      {typeof estado.total === 'number' && (
        <div className="visor-total">
          <span>Total</span>
          <strong data-visor-total>{kwanzas(estado.total)}</strong>
        </div>
      )}
    </div>
  );
}
