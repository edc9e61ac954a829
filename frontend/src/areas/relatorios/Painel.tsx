// The dashboard of the home page: today's and the month's sales, what is owed both ways, the last 30 days, the
// takings by payment mode, the best sellers, the latest documents and the alert counters, each linking to
// the screen that deals with it; an empty list says so. While a blind close counts, a user who may not see
// its totals gets "•••" in place of the sales amounts, as on the cash screen.
import { useMemo } from 'react';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { Cartao, ComCarga, Grafico, dataHora, formatarNumero, kwanzas, type OpcoesGrafico } from '../../ui';
import type { Dashboard } from './metodos';

/** The alert counters the dashboard shows, with their text for one and for several, and the screen that deals
 * with them. */
export const ALERTAS: Array<{ chave: string; um: string; varios: string; rota: string }> = [
  {
    chave: 'compras_vencidas',
    um: 'Compra vencida por pagar',
    varios: 'Compras vencidas por pagar',
    rota: '/documentos',
  },
  {
    chave: 'proformas_a_expirar',
    um: 'Pró-forma a expirar (7 dias)',
    varios: 'Pró-formas a expirar (7 dias)',
    rota: '/documentos',
  },
  { chave: 'lotes_expirados', um: 'Lote expirado', varios: 'Lotes expirados', rota: '/lotes' },
  { chave: 'lotes_a_expirar', um: 'Lote a expirar', varios: 'Lotes a expirar', rota: '/lotes' },
  {
    chave: 'fe_pendentes',
    um: 'Factura por comunicar à AGT',
    varios: 'Facturas por comunicar à AGT',
    rota: '/facturacao-electronica',
  },
  {
    chave: 'fe_rejeitadas',
    um: 'Factura rejeitada pela AGT',
    varios: 'Facturas rejeitadas pela AGT',
    rota: '/facturacao-electronica',
  },
  {
    chave: 'stock_baixo',
    um: 'Artigo abaixo do mínimo',
    varios: 'Artigos abaixo do mínimo',
    rota: '/relatorios/stock?situacao=minimo',
  },
];

/** The counters that are not 0, each with its text agreeing with its number. */
export function alertasActivos(
  d: Pick<Dashboard, 'alertas' | 'stock_baixo'>,
): Array<{ chave: string; texto: string; rota: string; n: number }> {
  const n = (chave: string) => (chave === 'stock_baixo' ? d.stock_baixo : (d.alertas[chave] ?? 0));
  return ALERTAS.filter((a) => n(a.chave) > 0).map((a) => ({
    chave: a.chave,
    texto: n(a.chave) === 1 ? a.um : a.varios,
    rota: a.rota,
    n: n(a.chave),
  }));
}

/**
 * The heading of a sales figure with its documents: the sales counted apart from the credit notes among them,
 * which are no sale ("Vendas de hoje (3 e 1 nota de crédito)").
 */
export function rotuloVendas(titulo: string, docs: number, notasCredito: number | undefined): string {
  const nc = notasCredito ?? 0;
  if (nc < 1) return `${titulo} (${docs})`;
  return `${titulo} (${docs - nc} e ${nc} ${nc === 1 ? 'nota de crédito' : 'notas de crédito'})`;
}

export function Painel() {
  const carga = useCarga('dashboard');
  return <ComCarga carga={carga}>{(d) => <Figuras d={d} />}</ComCarga>;
}

/** A figure of the dashboard; with a route, the figure opens the screen that deals with it. */
function Figura({ rotulo, valor, rota }: { rotulo: string; valor: number; rota: string | null }) {
  const conteudo = (
    <>
      <small>{rotulo}</small>
      <strong>{kwanzas(valor)}</strong>
    </>
  );
  return rota ? (
    <a className="numero-resumo numero-ligacao" href={'#' + rota}>
      {conteudo}
    </a>
  ) : (
    <div className="numero-resumo">{conteudo}</div>
  );
}

function Figuras({ d }: { d: Dashboard }) {
  const { tem } = useSessao();
  const serie = useMemo<OpcoesGrafico>(
    () =>
      ({
        tooltip: { trigger: 'axis' },
        grid: { left: 60, right: 16, top: 16, bottom: 32 },
        xAxis: { type: 'category', data: d.serie.map((s) => s.dia.slice(8, 10) + '/' + s.dia.slice(5, 7)) },
        yAxis: { type: 'value' },
        series: [
          { type: 'line', areaStyle: {}, data: d.serie.map((s) => s.total / 100), name: 'Vendas (Kz)' },
        ],
      }) as OpcoesGrafico,
    [d.serie],
  );
  const modos = useMemo<OpcoesGrafico>(
    () =>
      ({
        tooltip: { trigger: 'item' },
        series: [
          {
            type: 'pie',
            radius: ['40%', '70%'],
            data: d.por_modo.map((m) => ({ name: m.descricao, value: m.total / 100 })),
          },
        ],
      }) as OpcoesGrafico,
    [d.por_modo],
  );
  const alertas = alertasActivos(d);
  // A blind close counting: the sales amounts are not sent to this user, and the screen says why.
  const valor = (v: number | null) => (d.cego ? '•••' : kwanzas(v));
  const CEGO = 'Fecho cego: as vendas aparecem depois do fecho do caixa.';
  return (
    <section className="painel" aria-label="Painel">
      {d.cego && (
        <p className="suave" data-painel-cego>
          {CEGO}
        </p>
      )}
      <div className="numeros-resumo">
        <div className="numero-resumo">
          <small data-docs-hoje>{rotuloVendas('Vendas de hoje', d.docs_hoje, d.notas_credito_hoje)}</small>
          <strong data-vendas-hoje>{valor(d.vendas_hoje)}</strong>
        </div>
        <div className="numero-resumo">
          <small>{rotuloVendas('Vendas do mês', d.docs_mes, d.notas_credito_mes)}</small>
          <strong>{valor(d.vendas_mes)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Venda média</small>
          <strong>{valor(d.ticket_medio)}</strong>
        </div>
        <Figura rotulo="A receber" valor={d.a_receber} rota={tem('clientes') ? '/contas/receber' : null} />
        <Figura rotulo="A pagar" valor={d.a_pagar} rota={tem('fornecedores') ? '/contas/pagar' : null} />
      </div>
      {alertas.length > 0 && (
        <ul className="alertas-painel" aria-label="Alertas">
          {alertas.map((a) => (
            <li key={a.chave}>
              <a href={'#' + a.rota}>
                <strong>{formatarNumero(a.n)}</strong> {a.texto}
              </a>
            </li>
          ))}
        </ul>
      )}
      <div className="graficos">
        <Cartao titulo="Vendas dos últimos 30 dias">
          {d.cego ? (
            <p className="suave">{CEGO}</p>
          ) : d.serie.length === 0 ? (
            <p className="suave">Ainda sem vendas.</p>
          ) : (
            <Grafico rotulo="Vendas dos últimos 30 dias" opcoes={serie} />
          )}
        </Cartao>
        <Cartao titulo="Recebido por modo (mês)">
          {d.cego ? (
            <p className="suave">{CEGO}</p>
          ) : d.por_modo.length === 0 ? (
            <p className="suave">Ainda sem recebimentos.</p>
          ) : (
            <Grafico rotulo="Recebido por modo de pagamento" opcoes={modos} />
          )}
        </Cartao>
      </div>
      <div className="graficos">
        <Cartao titulo="Mais vendidos do mês">
          {d.cego ? (
            <p className="suave">{CEGO}</p>
          ) : d.top_artigos.length === 0 ? (
            <p className="suave" data-vazio>
              Ainda sem vendas este mês.
            </p>
          ) : (
            <ol className="lista-simples">
              {d.top_artigos.map((a) => (
                <li key={a.referencia}>
                  {a.descricao}{' '}
                  <span className="suave">
                    {formatarNumero(a.quantidade)} · {kwanzas(a.total)}
                  </span>
                </li>
              ))}
            </ol>
          )}
        </Cartao>
        <Cartao titulo="Últimos documentos">
          {d.ultimos.length === 0 ? (
            <p className="suave" data-vazio>
              Ainda não há vendas nem recibos.
            </p>
          ) : (
            <ul className="lista-simples">
              {d.ultimos.map((u) => (
                <li key={u.id}>
                  <a href={'#/documentos/' + u.id}>{u.numero_doc}</a> {u.entidade_nome}{' '}
                  <span className="suave">
                    {dataHora(u.data_hora)} · {kwanzas(u.total)}
                  </span>
                </li>
              ))}
            </ul>
          )}
        </Cartao>
      </div>
    </section>
  );
}
