// On the sign-in, the sale done that the till was showing when the session ended: its number and total, so
// that the cashier knows it was issued and does not ring it again.
import { kwanzas } from '../../ui';
import { useVendaFeitaGuardada } from './feita';

export function VendaFeitaNaEntrada() {
  const feita = useVendaFeitaGuardada();
  if (!feita) return null;
  const d = feita.doc.documento;
  return (
    <div className="alerta sucesso" role="status" data-venda-emitida>
      <strong>
        Venda emitida: {d.tipo_desc} {d.numero_doc}, total {kwanzas(d.total)}.
      </strong>{' '}
      A sessão terminou a seguir. Entre de novo para a ver no ponto de venda e imprimir o talão; não a registe
      outra vez.
    </div>
  );
}
