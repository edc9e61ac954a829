// What the customer kept back of a sale, on its 80 mm page and on the sale done: each withholding and the
// amount that was to pay, which is what the payments add up to. Without it a sale paid net of its
// withholding reads as paid short of its total.
import { Fragment } from 'react';
import { formatarNumero, kwanzas } from '../../ui';
import type { DocumentoCompleto } from '../documentos/metodos';
import { aPagarDo } from './retencao';

const comRetencao = (d: DocumentoCompleto) => (d.documento.total_retencao ?? 0) > 0;

/** The withholdings of the document as terms of a list of totals; a document read without them, as one. */
function Retencoes({ d }: { d: DocumentoCompleto }) {
  if (d.retencoes.length === 0)
    return (
      <>
        <dt>Retenção na fonte</dt>
        <dd data-retido>{kwanzas(-d.documento.total_retencao)}</dd>
      </>
    );
  return (
    <>
      {d.retencoes.map((r) => (
        <Fragment key={r.codigo}>
          <dt>
            Retenção {r.codigo} ({formatarNumero(r.percentagem)} %)
          </dt>
          <dd data-retido>{kwanzas(-r.valor)}</dd>
        </Fragment>
      ))}
    </>
  );
}

/** The receipt's lines after its total: the withholdings and the total to pay; none without withholding. */
export function RetidoNoTalao({ d }: { d: DocumentoCompleto }) {
  if (!comRetencao(d)) return null;
  return (
    <>
      <Retencoes d={d} />
      <dt className="total">Total a pagar</dt>
      <dd className="total" data-a-pagar>
        {kwanzas(aPagarDo(d.documento))}
      </dd>
    </>
  );
}

/** The sale done's amount: its total, or, with a withholding, the total and what was kept back above the
 * amount that was to pay. */
export function TotalDaVendaFeita({ d }: { d: DocumentoCompleto }) {
  const doc = d.documento;
  if (!comRetencao(d))
    return (
      <div className="pos-total" data-total-feita>
        {kwanzas(doc.total)}
      </div>
    );
  return (
    <>
      <dl className="totais pos-retido">
        <dt>Total</dt>
        <dd>{kwanzas(doc.total)}</dd>
        <Retencoes d={d} />
      </dl>
      <small className="pos-a-pagar">A pagar</small>
      <div className="pos-total" data-total-feita>
        {kwanzas(aPagarDo(doc))}
      </div>
    </>
  );
}
