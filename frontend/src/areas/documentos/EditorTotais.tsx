// The document editor's totals: the preview of the lines' amounts, the VAT summary and the withholdings.
import { Cartao, formatarNumero, kwanzas } from '../../ui';
import type { Previa } from './editorEstado';
import type { Forma } from './tipos';

export function Totais({ forma, previa }: { forma: Forma | null; previa: Previa }) {
  const { totais, totalRetencao, totalDocumento, aPagar } = previa;
  return (
    <Cartao titulo="Totais">
      <dl className="totais">
        {forma?.linhas && (
          <>
            <dt>Ilíquido</dt>
            <dd>{kwanzas(totais.total_bruto)}</dd>
            <dt>Descontos</dt>
            <dd>{kwanzas(totais.total_desconto)}</dd>
            <dt>Base tributável</dt>
            <dd>{kwanzas(totais.total_liquido)}</dd>
            <dt>IVA</dt>
            <dd>{kwanzas(totais.total_iva)}</dd>
          </>
        )}
        {totalRetencao > 0 && (
          <>
            <dt>Retenção</dt>
            <dd>−{kwanzas(totalRetencao)}</dd>
          </>
        )}
        <dt className="total">Total</dt>
        <dd className="total" data-total>
          {kwanzas(totalDocumento)}
        </dd>
        {totalRetencao > 0 && (
          <>
            <dt>A pagar</dt>
            <dd>{kwanzas(aPagar)}</dd>
          </>
        )}
      </dl>
      {totais.erro && <p className="erro-campo">{totais.erro}</p>}
      {forma?.linhas && totais.resumo_iva.length > 0 && (
        <table className="tabela resumo-iva" aria-label="Resumo do IVA">
          <thead>
            <tr>
              <th>Taxa</th>
              <th className="num">Base</th>
              <th className="num">IVA</th>
            </tr>
          </thead>
          <tbody>
            {totais.resumo_iva.map((r) => (
              <tr key={r.taxa}>
                <td>{formatarNumero(r.taxa)} %</td>
                <td className="num">{kwanzas(r.base)}</td>
                <td className="num">{kwanzas(r.iva)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Cartao>
  );
}
