// The cash flow of a period: opening and closing balance, money in and out, what is still to be received and
// paid and the forecast, with three charts: money in and out per month of the year, per cost centre, and the
// balance day by day over the period.
import { useMemo, useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import {
  CabecalhoPagina,
  CampoData,
  CampoSelecao,
  Cartao,
  ComCarga,
  Grafico,
  diaIso,
  formatarKz,
  isoParaData,
  kwanzas,
  type OpcoesGrafico,
} from '../../ui';
import { meses, saldoPorDia } from './series';

function inicioDoAno(): string {
  return diaIso(0).slice(0, 4) + '-01-01';
}

/** Axis labels in kwanzas without the cêntimos ("1 500 Kz"); tooltips in the full form. */
const eixoKz = (c: number) => formatarKz(c).replace(/,\d\d$/, '') + ' Kz';
const dica = (c: unknown) => kwanzas(Number(c));

export function FluxoCaixa() {
  const [de, setDe] = useState(inicioDoAno());
  const [ate, setAte] = useState(diaIso(0));
  const [conta, setConta] = useState('');
  const contas = useCarga('tesouraria.contas');
  const fluxo = useCarga('tesouraria.fluxo', { de, ate, conta_id: conta ? Number(conta) : null });
  const porCentro = useCarga('tesouraria.porCentro', { de, ate });
  const ano = ate.slice(0, 4);
  const mensal = useCarga('tesouraria.resumoMensal', { ano });

  const graficoMensal = useMemo<OpcoesGrafico | null>(() => {
    if (!mensal.dados) return null;
    const m = meses(mensal.dados);
    return {
      tooltip: { trigger: 'axis', valueFormatter: dica },
      legend: { data: ['Entradas', 'Saídas'] },
      grid: { left: 90, right: 16, top: 36, bottom: 28 },
      xAxis: { type: 'category', data: m.rotulos },
      yAxis: { type: 'value', axisLabel: { formatter: eixoKz } },
      series: [
        { name: 'Entradas', type: 'bar', data: m.entradas },
        { name: 'Saídas', type: 'bar', data: m.saidas },
      ],
    };
  }, [mensal.dados]);

  const graficoCentros = useMemo<OpcoesGrafico | null>(() => {
    if (!porCentro.dados) return null;
    const rubricas = [...new Set(porCentro.dados.centros.map((c) => c.rubrica))];
    const valor = (r: string, tipo: string) =>
      porCentro
        .dados!.centros.filter((c) => c.rubrica === r && c.tipo === tipo)
        .reduce((s, c) => s + c.total, 0);
    return {
      tooltip: { trigger: 'axis', valueFormatter: dica },
      legend: { data: ['Entradas', 'Saídas'] },
      grid: { left: 140, right: 16, top: 36, bottom: 28 },
      xAxis: { type: 'value', axisLabel: { formatter: eixoKz } },
      yAxis: { type: 'category', data: rubricas },
      series: [
        { name: 'Entradas', type: 'bar', stack: 'c', data: rubricas.map((r) => valor(r, 'ENTRADA')) },
        { name: 'Saídas', type: 'bar', stack: 'c', data: rubricas.map((r) => valor(r, 'SAIDA')) },
      ],
    };
  }, [porCentro.dados]);

  const graficoSaldo = useMemo<OpcoesGrafico | null>(() => {
    if (!fluxo.dados) return null;
    const pontos = saldoPorDia(fluxo.dados.saldo_inicial, fluxo.dados.movimentos);
    // The line starts at the opening balance on the first day of the period.
    const serie: Array<[string, number]> = [
      [de, fluxo.dados.saldo_inicial],
      ...pontos.filter(([d]) => d !== de),
    ];
    if (pontos.some(([d]) => d === de)) serie[0] = pontos.find(([d]) => d === de)!;
    return {
      tooltip: { trigger: 'axis', valueFormatter: dica },
      grid: { left: 90, right: 16, top: 24, bottom: 28 },
      xAxis: { type: 'category', data: serie.map(([d]) => isoParaData(d).slice(0, 5)) },
      yAxis: { type: 'value', axisLabel: { formatter: eixoKz } },
      series: [
        {
          name: 'Saldo',
          type: 'line',
          step: 'end',
          areaStyle: { opacity: 0.12 },
          data: serie.map(([, s]) => s),
        },
      ],
    };
  }, [fluxo.dados, de]);

  return (
    <>
      <CabecalhoPagina
        titulo="Fluxo de caixa"
        descricao="O dinheiro que entrou e saiu no período, o saldo dia a dia e a previsão com o que falta receber e pagar."
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoData rotulo="De" name="de" valor={de} aoMudar={(x) => x && setDe(x)} />
          <CampoData rotulo="Até" name="ate" valor={ate} aoMudar={(x) => x && setAte(x)} />
          <CampoSelecao
            rotulo="Conta"
            name="conta"
            value={conta}
            aoMudar={setConta}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(contas.dados ?? []).map((c) => ({ valor: String(c.id), rotulo: c.descricao })),
            ]}
          />
        </div>
      </Cartao>
      <ComCarga carga={fluxo}>
        {(x) => (
          <div className="numeros-resumo" aria-label="Resumo do período">
            {(
              [
                ['Saldo inicial', x.saldo_inicial],
                ['Entradas', x.entradas],
                ['Saídas', x.saidas],
                ['Saldo final', x.saldo_final],
                ['A receber', x.a_receber],
                ['A pagar', x.a_pagar],
                ['Previsão', x.previsao],
              ] as const
            ).map(([t, v]) => (
              <div className="numero-resumo" key={t}>
                <small>{t}</small>
                <strong>{kwanzas(v)}</strong>
              </div>
            ))}
          </div>
        )}
      </ComCarga>
      <div className="graficos">
        <Cartao titulo={`Entradas e saídas por mês (${ano})`}>
          {graficoMensal ? (
            <Grafico rotulo="Entradas e saídas por mês" opcoes={graficoMensal} />
          ) : (
            <ComCarga carga={mensal}>{() => null}</ComCarga>
          )}
        </Cartao>
        <Cartao titulo="Por centro de custo">
          {graficoCentros ? (
            <Grafico rotulo="Entradas e saídas por centro de custo" opcoes={graficoCentros} />
          ) : (
            <ComCarga carga={porCentro}>{() => null}</ComCarga>
          )}
        </Cartao>
        <Cartao titulo="Saldo ao longo do período">
          {graficoSaldo ? (
            <Grafico rotulo="Saldo ao longo do período" opcoes={graficoSaldo} />
          ) : (
            <ComCarga carga={fluxo}>{() => null}</ComCarga>
          )}
        </Cartao>
      </div>
    </>
  );
}
