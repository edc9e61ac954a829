// The customer-facing window: shows the state of the sale that the point of sale sends (its lines and its
// total, in the one kwanza form).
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
  return (
    <div className="visor" data-fase={estado.fase}>
      {estado.fase === 'livre' ? <h1>Bem-vindo</h1> : <h1>{String(estado.titulo ?? '')}</h1>}
      {linhas.length > 0 && (
        <ul className="visor-linhas">
          {linhas.slice(-8).map((l, i) => (
            <li key={i}>
              <span>
                {formatarNumero(l.quantidade)} × {l.descricao}
              </span>
              <strong>{kwanzas(l.total)}</strong>
            </li>
          ))}
        </ul>
      )}
      {typeof estado.total === 'number' && (
        <div className="visor-total" data-visor-total>
          {kwanzas(estado.total)}
        </div>
      )}
    </div>
  );
}
