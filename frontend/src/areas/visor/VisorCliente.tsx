// The customer-facing window: shows the state of the sale that the point of sale sends.
import { useEffect, useState } from 'react';
import { ESTADO_LIVRE, ouvirVisor, type EstadoVisor } from '../../visor';

export function VisorCliente() {
  const [estado, setEstado] = useState<EstadoVisor>(ESTADO_LIVRE);
  useEffect(() => ouvirVisor(setEstado), []);
  return (
    <div className="visor" data-fase={estado.fase}>
      {estado.fase === 'livre' ? <h1>Bem-vindo</h1> : <h1>{String(estado.titulo ?? '')}</h1>}
    </div>
  );
}
