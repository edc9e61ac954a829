// Reports: the sales report grouped one of many ways with its chart (the address "/relatorios?agrupar=dia"
// opens it grouped so), the yearly synthesis beside the year before, the best sellers, and the stock report
// under its situations ("/relatorios/stock?situacao=parado").
import { useEffect, useMemo, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { useRota } from '../../rotas';
import {
  CabecalhoPagina,
  CampoData,
  CampoNumero,
  CampoSelecao,
  Botao,
  CampoTexto,
  Cartao,
  ComCarga,
  Exportacao,
  useAvisos,
  Grafico,
  Separadores,
  Tabela,
  Vazio,
  diaIso,
  formatarNumero,
  isoParaData,
  kwanzas,
  valorNumero,
  soDatas,
  type Coluna,
  type ColunaExportada,
  type OpcoesGrafico,
} from '../../ui';
import type { LinhaVendas, Sintese, Top } from './metodos';
import {
  COLUNAS_FORNECEDORES,
  COLUNAS_MOVIMENTOS_LOTE,
  COLUNAS_PENDENTES,
  colunasDoStock,
  figurasDasVendas,
  rotuloDoGrupo,
  valorMostrado,
  type ColunaStock,
  type FiguraVendas,
} from './formato';

export const AGRUPAMENTOS: Array<{ valor: string; rotulo: string }> = [
  { valor: 'dia', rotulo: 'Por dia' },
  { valor: 'mes', rotulo: 'Por mês' },
  { valor: 'artigo', rotulo: 'Por artigo' },
  { valor: 'familia', rotulo: 'Por família' },
  { valor: 'cliente', rotulo: 'Por cliente' },
  { valor: 'operador', rotulo: 'Por operador' },
  { valor: 'vendedor', rotulo: 'Por vendedor' },
  { valor: 'posto', rotulo: 'Por posto' },
  { valor: 'armazem', rotulo: 'Por loja' },
  { valor: 'pagamento', rotulo: 'Por modo de pagamento' },
  { valor: 'documento', rotulo: 'Por documento' },
  { valor: 'iva', rotulo: 'IVA por taxa' },
  { valor: 'iva_dia', rotulo: 'IVA por dia' },
  { valor: 'iva_familia', rotulo: 'IVA por família' },
  { valor: 'irt_c', rotulo: 'IRT grupo C por mês' },
  { valor: 'mes_posto', rotulo: 'Mês e posto' },
  { valor: 'mes_armazem', rotulo: 'Mês e loja' },
  { valor: 'artigo_operador', rotulo: 'Artigo e operador' },
  { valor: 'artigo_entidade', rotulo: 'Artigo e cliente' },
];

export const SITUACOES: Array<{ valor: string; rotulo: string }> = [
  { valor: 'existencias', rotulo: 'Existências' },
  { valor: 'previsao', rotulo: 'Valorização e lucro previsto' },
  { valor: 'ruptura', rotulo: 'Em ruptura' },
  { valor: 'minimo', rotulo: 'Abaixo do mínimo' },
  { valor: 'excesso', rotulo: 'Acima do máximo' },
  { valor: 'parado', rotulo: 'Sem movimento' },
  { valor: 'validade', rotulo: 'Validade a terminar' },
  { valor: 'precos', rotulo: 'Preços e margens' },
];

function parametro(nome: string): string | null {
  const h = window.location.hash;
  const i = h.indexOf('?');
  return new URLSearchParams(i < 0 ? '' : h.slice(i + 1)).get(nome);
}

export function Relatorios() {
  const rota = useRota();
  const daRota = (r: string) =>
    r === '/relatorios/stock' ? 'stock' : r === '/relatorios/fornecedores' ? 'fornecedores' : null;
  const [separador, setSeparador] = useState(daRota(rota) ?? 'vendas');
  useEffect(() => {
    const s = daRota(rota);
    if (s) setSeparador(s);
  }, [rota]);
  return (
    <>
      <CabecalhoPagina titulo="Relatórios" descricao="Vendas, síntese do ano, os mais vendidos e o stock." />
      <Separadores
        rotulo="Relatórios"
        actual={separador}
        aoMudar={setSeparador}
        lista={[
          { chave: 'vendas', titulo: 'Vendas' },
          { chave: 'sintese', titulo: 'Síntese do ano' },
          { chave: 'top', titulo: 'Mais vendidos' },
          { chave: 'stock', titulo: 'Stock' },
          { chave: 'fornecedores', titulo: 'Fornecedores' },
          { chave: 'rastreio', titulo: 'Rastreio de lotes' },
          { chave: 'irt', titulo: 'IRT grupo C' },
        ]}
      />
      {separador === 'vendas' && <Vendas />}
      {separador === 'sintese' && <SinteseAno />}
      {separador === 'top' && <MaisVendidos />}
      {separador === 'stock' && <Stock />}
      {separador === 'fornecedores' && <Fornecedores />}
      {separador === 'rastreio' && <Rastreio />}
      {separador === 'irt' && <IrtC />}
    </>
  );
}

const texto = (v: unknown) => (v === null || v === undefined ? '—' : String(v));
const textoPeriodo = (de: string, ate: string) => `De ${isoParaData(de)} a ${isoParaData(ate)}`;

/** Report rows under named columns, for the print and the CSV. */
function colunasExportadas(colunas: ColunaStock[]): ColunaExportada<Record<string, unknown>>[] {
  return colunas.map((c) => ({
    titulo: c.titulo,
    dinheiro: c.forma === 'dinheiro',
    valor: (l) => {
      const v = l[c.chave];
      if (c.forma === 'data' || c.forma === 'estado')
        return v === null || v === undefined ? null : valorMostrado(c.forma, v);
      return typeof v === 'number' || typeof v === 'string' ? v : null;
    },
  }));
}

function Vendas() {
  const [de, setDe] = useState(diaIso(29));
  const [ate, setAte] = useState(diaIso(0));
  const [agrupar, setAgrupar] = useState(() => {
    const a = parametro('agrupar');
    return a && AGRUPAMENTOS.some((x) => x.valor === a) ? a : 'dia';
  });
  const carga = useCarga('relatorios.vendas', { de, ate, agrupar });
  const linhas = carga.dados ?? [];
  const grafico = useMemo<OpcoesGrafico | null>(() => {
    if (linhas.length === 0) return null;
    const tempo = agrupar === 'dia' || agrupar === 'mes' || agrupar === 'iva_dia' || agrupar === 'irt_c';
    const ls = tempo ? linhas : [...linhas].sort((a, b) => (b.total ?? 0) - (a.total ?? 0)).slice(0, 15);
    return {
      tooltip: { trigger: 'axis' },
      grid: { left: 60, right: 16, top: 16, bottom: 60 },
      xAxis: {
        type: 'category',
        data: ls.map((l) => rotuloDoGrupo(texto(l.nome ?? l.chave))),
        axisLabel: { rotate: tempo ? 0 : 30 },
      },
      yAxis: { type: 'value' },
      series: [
        { type: tempo ? 'line' : 'bar', data: ls.map((l) => (l.total ?? 0) / 100), name: 'Total (Kz)' },
      ],
    } as OpcoesGrafico;
  }, [linhas, agrupar]);
  const soma = (k: keyof LinhaVendas) => linhas.reduce((s, l) => s + (Number(l[k]) || 0), 0);
  // Only the figures this grouping has: a count it does not make is no 0.
  const figuras = figurasDasVendas(linhas);
  const temIva = figuras.some((f) => f.chave === 'iva');
  const mostrar = (f: FiguraVendas, v: unknown) => {
    const n = typeof v === 'number' ? v : null;
    if (f.forma === 'dinheiro') return kwanzas(n);
    return n === null ? '—' : formatarNumero(n);
  };
  const grupo = (l: LinhaVendas) => texto(l.nome ?? l.chave);
  const colunas: Coluna<LinhaVendas>[] = [
    {
      chave: 'chave',
      titulo: 'Grupo',
      valor: grupo,
      mostrar: (l) => rotuloDoGrupo(grupo(l)),
    },
    ...figuras.map((f): Coluna<LinhaVendas> => ({
      chave: f.chave,
      titulo: f.titulo,
      numerica: true,
      prioridade: f.prioridade,
      valor: (l) => Number(l[f.chave]) || 0,
      mostrar: (l) => mostrar(f, l[f.chave]),
    })),
  ];
  return (
    <>
      <Cartao>
        <div className="grelha-filtros">
          <CampoData rotulo="De" valor={de} aoMudar={soDatas(setDe)} />
          <CampoData rotulo="Até" valor={ate} aoMudar={soDatas(setAte)} />
          <CampoSelecao
            rotulo="Agrupar"
            name="agrupar"
            value={agrupar}
            aoMudar={setAgrupar}
            opcoes={AGRUPAMENTOS}
          />
        </div>
      </Cartao>
      {grafico && (
        <Cartao titulo="Vendas">
          <Grafico rotulo="Gráfico das vendas" opcoes={grafico} />
        </Cartao>
      )}
      <div className="numeros-resumo" aria-label="Totais do relatório">
        <div className="numero-resumo">
          <small>Total</small>
          <strong data-total-relatorio>{kwanzas(soma('total'))}</strong>
        </div>
        {temIva && (
          <div className="numero-resumo">
            <small>IVA</small>
            <strong>{kwanzas(soma('iva'))}</strong>
          </div>
        )}
      </div>
      <Exportacao
        titulo="Relatório de vendas"
        subtitulo={`${textoPeriodo(de, ate)} · ${AGRUPAMENTOS.find((a) => a.valor === agrupar)?.rotulo ?? agrupar}`}
        seccoes={[
          {
            colunas: [
              { titulo: 'Grupo', valor: (l: LinhaVendas) => rotuloDoGrupo(grupo(l)) },
              ...figuras.map((f) => ({
                titulo: f.titulo,
                valor: (l: LinhaVendas) => Number(l[f.chave]) || 0,
                dinheiro: f.forma === 'dinheiro',
              })),
            ],
            linhas,
          },
        ]}
      />
      <Tabela
        rotulo="Relatório de vendas"
        colunas={colunas}
        carga={carga}
        chave={(l) => texto(l.chave) + texto(l.nome)}
        vazio={<Vazio titulo="Sem vendas no período." />}
      />
    </>
  );
}

function SinteseAno() {
  const [ano, setAno] = useState(String(new Date().getFullYear()));
  const n = valorNumero(ano, { decimais: 0 }) ?? new Date().getFullYear();
  const carga = useCarga('relatorios.sintese', { ano: n });
  return (
    <>
      <Cartao>
        <div className="grelha-filtros">
          <CampoNumero rotulo="Ano" valor={ano} aoMudar={setAno} />
        </div>
      </Cartao>
      <ComCarga carga={carga}>
        {(s) => (
          <Cartao titulo={`${s.ano} e ${s.anterior}`}>
            <Exportacao
              titulo={`Síntese do ano ${s.ano}`}
              subtitulo={`Vendas de cada mês de ${s.ano} e de ${s.anterior}`}
              seccoes={[
                {
                  colunas: [
                    { titulo: 'Mês', valor: (m: Sintese['meses'][number]) => m.mes },
                    {
                      titulo: String(s.ano),
                      valor: (m: Sintese['meses'][number]) => m.atual ?? 0,
                      dinheiro: true,
                    },
                    {
                      titulo: String(s.anterior),
                      valor: (m: Sintese['meses'][number]) => m.anterior ?? 0,
                      dinheiro: true,
                    },
                  ],
                  linhas: s.meses,
                },
              ]}
            />
            <Grafico
              rotulo="Síntese mensal do ano"
              opcoes={
                {
                  tooltip: { trigger: 'axis' },
                  legend: {},
                  grid: { left: 60, right: 16, top: 32, bottom: 32 },
                  xAxis: { type: 'category', data: s.meses.map((m) => String(m.mes)) },
                  yAxis: { type: 'value' },
                  series: [
                    { type: 'bar', name: String(s.ano), data: s.meses.map((m) => (m.atual ?? 0) / 100) },
                    {
                      type: 'bar',
                      name: String(s.anterior),
                      data: s.meses.map((m) => (m.anterior ?? 0) / 100),
                    },
                  ],
                } as OpcoesGrafico
              }
            />
          </Cartao>
        )}
      </ComCarga>
    </>
  );
}

function MaisVendidos() {
  const [tipo, setTipo] = useState('artigos');
  const [periodo, setPeriodo] = useState('30dias');
  const carga = useCarga('relatorios.top', { tipo, periodo, n: 10 });
  return (
    <>
      <Cartao>
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="O quê"
            value={tipo}
            aoMudar={setTipo}
            opcoes={[
              { valor: 'artigos', rotulo: 'Artigos' },
              { valor: 'clientes', rotulo: 'Clientes' },
              { valor: 'familias', rotulo: 'Famílias' },
              { valor: 'vendedores', rotulo: 'Vendedores' },
              { valor: 'operadores', rotulo: 'Operadores' },
            ]}
          />
          <CampoSelecao
            rotulo="Período"
            value={periodo}
            aoMudar={setPeriodo}
            opcoes={[
              { valor: 'hoje', rotulo: 'Hoje' },
              { valor: 'semana', rotulo: 'Esta semana' },
              { valor: 'mes', rotulo: 'Este mês' },
              { valor: '30dias', rotulo: 'Últimos 30 dias' },
              { valor: 'ano', rotulo: 'Este ano' },
            ]}
          />
        </div>
      </Cartao>
      <ComCarga carga={carga}>
        {(t) =>
          t.linhas.length === 0 ? (
            <Vazio titulo="Sem vendas no período." />
          ) : (
            <Cartao titulo={`Total do período: ${kwanzas(t.total_periodo)}`}>
              <Exportacao
                titulo="Os mais vendidos"
                subtitulo={textoPeriodo(t.desde, t.ate)}
                seccoes={[
                  {
                    colunas: [
                      { titulo: 'Nome', valor: (l: Top['linhas'][number]) => l.nome },
                      { titulo: 'Quantidade', valor: (l: Top['linhas'][number]) => l.quantidade },
                      { titulo: 'Total', valor: (l: Top['linhas'][number]) => l.total, dinheiro: true },
                    ],
                    linhas: t.linhas,
                  },
                ]}
              />
              <Grafico
                rotulo="Os mais vendidos"
                opcoes={
                  {
                    tooltip: {},
                    // The names and the figures inside the chart: a long name ends in "…" (whole in the
                    // tooltip and the table), and the last figure of the scale has room on the right.
                    grid: { left: 8, right: 32, top: 8, bottom: 8, containLabel: true },
                    xAxis: { type: 'value' },
                    yAxis: {
                      type: 'category',
                      inverse: true,
                      data: t.linhas.map((l) => l.nome),
                      axisLabel: { width: 220, overflow: 'truncate' },
                    },
                    series: [{ type: 'bar', data: t.linhas.map((l) => l.total / 100) }],
                  } as OpcoesGrafico
                }
              />
            </Cartao>
          )
        }
      </ComCarga>
    </>
  );
}

function Stock() {
  const [situacao, setSituacao] = useState(() => {
    const s = parametro('situacao');
    return s && SITUACOES.some((x) => x.valor === s) ? s : 'existencias';
  });
  const carga = useCarga('relatorios.stock', { situacao });
  const linhas = carga.dados ?? [];
  const doStock = colunasDoStock(situacao, linhas.length > 0 ? Object.keys(linhas[0]) : [], linhas);
  const valorDe = (chave: string) => (l: Record<string, unknown>) => {
    const v = l[chave];
    return typeof v === 'number' || typeof v === 'string' ? v : null;
  };
  const colunas: Coluna<Record<string, unknown>>[] = doStock.map((c) => ({
    chave: c.chave,
    titulo: c.titulo,
    numerica: c.forma !== 'texto' && c.forma !== 'data',
    semQuebra: c.forma !== 'texto',
    prioridade: c.prioridade,
    valor: valorDe(c.chave),
    mostrar: (l) => valorMostrado(c.forma, l[c.chave]),
  }));
  return (
    <>
      <Cartao>
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Situação"
            name="situacao"
            value={situacao}
            aoMudar={setSituacao}
            opcoes={SITUACOES}
          />
        </div>
      </Cartao>
      <Exportacao
        titulo="Relatório de stock"
        subtitulo={SITUACOES.find((x) => x.valor === situacao)?.rotulo}
        seccoes={[
          {
            colunas: doStock.map((c) => ({
              titulo: c.titulo,
              dinheiro: c.forma === 'dinheiro',
              valor: valorDe(c.chave),
            })),
            linhas,
          },
        ]}
      />
      <Tabela
        rotulo="Relatório de stock"
        colunas={colunas}
        carga={carga}
        chave={(l) => String(l.id ?? l.artigo_id ?? JSON.stringify(l))}
        vazio={<Vazio titulo="Nenhum artigo nesta situação." />}
      />
    </>
  );
}

/** Report rows under named columns, in the order given, each value in its form. */
function TabelaColunas({
  rotulo,
  colunas,
  linhas,
}: {
  rotulo: string;
  colunas: ColunaStock[];
  linhas: Array<Record<string, unknown>>;
}) {
  if (linhas.length === 0) return <Vazio titulo="Sem registos." />;
  return (
    <div className="tabela-envolta">
      <table className="tabela" aria-label={rotulo}>
        <thead>
          <tr>
            {colunas.map((c) => (
              <th key={c.chave} className={c.forma === 'texto' || c.forma === 'data' ? undefined : 'num'}>
                {c.titulo}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {linhas.map((l, i) => (
            <tr key={i}>
              {colunas.map((c) => (
                <td key={c.chave} className={c.forma === 'texto' || c.forma === 'data' ? undefined : 'num'}>
                  {valorMostrado(c.forma, l[c.chave])}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function Fornecedores() {
  const [de, setDe] = useState(diaIso(29));
  const [ate, setAte] = useState(diaIso(0));
  const carga = useCarga('relatorios.fornecedores', { de, ate });
  return (
    <>
      <Cartao>
        <div className="grelha-filtros">
          <CampoData rotulo="De" valor={de} aoMudar={soDatas(setDe)} />
          <CampoData rotulo="Até" valor={ate} aoMudar={soDatas(setAte)} />
        </div>
      </Cartao>
      <ComCarga carga={carga}>
        {(r) => (
          <>
            <Exportacao
              titulo="Relatório de fornecedores"
              subtitulo={textoPeriodo(de, ate)}
              seccoes={[
                {
                  titulo: 'Compras do período',
                  colunas: colunasExportadas(COLUNAS_FORNECEDORES),
                  linhas: r.resumo,
                },
                { titulo: 'Em aberto', colunas: colunasExportadas(COLUNAS_PENDENTES), linhas: r.pendentes },
              ]}
            />
            <Cartao titulo="Compras do período">
              <TabelaColunas
                rotulo="Compras por fornecedor"
                colunas={COLUNAS_FORNECEDORES}
                linhas={r.resumo}
              />
            </Cartao>
            <Cartao titulo="Em aberto">
              <TabelaColunas
                rotulo="Em aberto por fornecedor"
                colunas={COLUNAS_PENDENTES}
                linhas={r.pendentes}
              />
            </Cartao>
          </>
        )}
      </ComCarga>
    </>
  );
}

function Rastreio() {
  const [lote, setLote] = useState('');
  const procura = lote.trim();
  const carga = useCarga(procura ? 'relatorios.rastreio' : null, { lote: procura });
  // Printed and exported as the other reports, once a lot is found (the buttons wait until then).
  const lotes = procura ? (carga.dados ?? []) : [];
  return (
    <>
      <Cartao>
        <div className="grelha-filtros">
          <CampoTexto rotulo="Lote" value={lote} aoMudar={setLote} />
        </div>
      </Cartao>
      <Exportacao
        titulo={`Rastreio do lote ${procura}`}
        seccoes={lotes.map((l) => ({
          titulo: `${texto(l.lote ?? l.codigo)} — ${texto(l.descricao ?? l.artigo)}`,
          colunas: colunasExportadas(COLUNAS_MOVIMENTOS_LOTE),
          linhas: l.movimentos ?? [],
        }))}
      />
      {procura && (
        <ComCarga carga={carga}>
          {(r) =>
            r.length === 0 ? (
              <Vazio titulo="Nenhum lote." />
            ) : (
              <>
                {r.map((l, i) => (
                  <Cartao key={i} titulo={`${texto(l.lote ?? l.codigo)} — ${texto(l.descricao ?? l.artigo)}`}>
                    <TabelaColunas
                      rotulo="Movimentos do lote"
                      colunas={COLUNAS_MOVIMENTOS_LOTE}
                      linhas={l.movimentos ?? []}
                    />
                  </Cartao>
                ))}
              </>
            )
          }
        </ComCarga>
      )}
    </>
  );
}

function IrtC() {
  const { tem } = useSessao();
  const carga = useCarga('relatorios.irtC');
  const [taxa, setTaxa] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const avisos = useAvisos();
  return (
    <Cartao titulo="Taxa do IRT grupo C">
      <ComCarga carga={carga}>
        {(r) => (
          <>
            <Exportacao
              titulo="IRT grupo C"
              seccoes={[
                {
                  colunas: [
                    { titulo: 'Imposto', valor: () => 'IRT grupo C' },
                    { titulo: 'Taxa em vigor (%)', valor: (x: { taxa: number }) => x.taxa },
                  ],
                  linhas: [r],
                },
              ]}
            />
            <p>
              Taxa em vigor: <strong>{formatarNumero(r.taxa)} %</strong>
            </p>
            {tem('sistema.parametrizacao') && (
              <div className="grelha-filtros">
                <CampoNumero
                  rotulo="Nova taxa (%)"
                  valor={taxa}
                  aoMudar={setTaxa}
                  decimais={4}
                  minimo={0}
                  maximo={100}
                  erro={erro}
                />
                <div className="alinhado-campo">
                  <Botao
                    onClick={async () => {
                      setErro(null);
                      try {
                        await chamar('relatorios.irtCGuardar', {
                          taxa: valorNumero(taxa, { decimais: 4 }) ?? -1,
                        });
                        avisos.sucesso('Taxa guardada.');
                        await carga.recarregar();
                      } catch (e) {
                        setErro(mensagemDeErro(e));
                      }
                    }}
                  >
                    Guardar
                  </Botao>
                </div>
              </div>
            )}
          </>
        )}
      </ComCarga>
    </Cartao>
  );
}
