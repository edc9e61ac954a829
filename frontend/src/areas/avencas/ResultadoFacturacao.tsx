// What one run of "avencas.emitir" gave: how many invoices and errors, then the invoices issued and the errors,
// each naming its contract and period in the words of the screen that ran it (retainers or school fees).
import { Tabela, kwanzas, contagem } from '../../ui';
import type { ErroAvenca, FacturaAvenca } from './metodos';

export interface FacturacaoAvencas {
  emitidos: FacturaAvenca[];
  erros: ErroAvenca[];
}

export function ResultadoFacturacao({
  r,
  contrato,
  periodo,
  nada,
}: {
  r: FacturacaoAvencas;
  /** The column title of the contract ("Avença", "Propina"). */
  contrato: string;
  /** The column title of the period ("Período", "Mês"). */
  periodo: string;
  /** The message when there was nothing to invoice. */
  nada: string;
}) {
  return (
    <>
      <div className={'alerta ' + (r.erros.length ? 'atencao' : 'sucesso')} role="status">
        {r.emitidos.length === 0 && r.erros.length === 0
          ? nada
          : contagem(r.emitidos.length, 'factura emitida', 'facturas emitidas') +
            (r.erros.length ? `, ${contagem(r.erros.length, 'erro', 'erros')}.` : '.')}
      </div>
      {r.emitidos.length > 0 && (
        <Tabela
          rotulo="Facturas emitidas"
          colunas={[
            { chave: 'numero', titulo: 'Factura', semQuebra: true },
            { chave: 'avenca', titulo: contrato },
            { chave: 'periodo', titulo: periodo },
            { chave: 'total', titulo: 'Total', numerica: true, mostrar: (x) => kwanzas(x.total) },
          ]}
          linhas={r.emitidos}
          chave={(x) => x.documento_id}
          pesquisa={false}
        />
      )}
      {r.erros.length > 0 && (
        <Tabela
          rotulo="Erros"
          colunas={[
            { chave: 'avenca', titulo: contrato },
            { chave: 'periodo', titulo: periodo },
            { chave: 'erro', titulo: 'Erro' },
          ]}
          linhas={r.erros}
          chave={(x) => `${x.avenca_id}-${x.periodo}`}
          pesquisa={false}
        />
      )}
    </>
  );
}
