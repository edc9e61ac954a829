// Sellers' commissions: the statement of a period (each seller's base without VAT and commission, with the
// family groups under it), the rates of sellers and of article families (a family's rate replaces the
// seller's on its lines, and never pays a seller without a rate), and the posting of a month's commissions
// into payroll as monthly changes.
import { Fragment, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoNumero,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  Exportacao,
  Separadores,
  Tabela,
  Vazio,
  formatarNumero,
  isoParaData,
  kwanzas,
  numeroValido,
  useAvisos,
  useConfirmar,
  useFormulario,
  valorNumero,
  type Coluna,
} from '../../ui';
import { EscolhaMes, nomeMes, useMesAno } from '../rh/comum';
import { FiltroPeriodo, usePeriodoMes } from '../saft/FiltroPeriodo';
import {
  ERROS_DE_CAMPO,
  type ComissaoVendedor,
  type Extracto,
  type GrupoComissao,
  type TaxaFamilia,
  type TaxaVendedor,
} from './metodos';

const pct = (p: number | null | undefined) =>
  p === null || p === undefined ? '—' : formatarNumero(p) + ' %';

export function Comissoes() {
  const { tem } = useSessao();
  const lista = [
    ...(tem('relatorios.ver') ? [{ chave: 'relatorio', titulo: 'Relatório' }] : []),
    ...(tem('relatorios.ver') ? [{ chave: 'taxas', titulo: 'Taxas' }] : []),
    ...(tem('rh.processamento') ? [{ chave: 'lancar', titulo: 'Lançar nos salários' }] : []),
  ];
  const [separador, setSeparador] = useState(lista[0]?.chave ?? 'lancar');
  return (
    <>
      <CabecalhoPagina
        titulo="Comissões de vendedores"
        descricao="A comissão é uma percentagem das vendas sem IVA em que o vendedor é indicado."
      />
      <Separadores rotulo="Comissões" actual={separador} aoMudar={setSeparador} lista={lista} />
      {separador === 'relatorio' && <Relatorio />}
      {separador === 'taxas' && <Taxas />}
      {separador === 'lancar' && <Lancar />}
    </>
  );
}

function Relatorio() {
  const p = usePeriodoMes();
  const carga = useCarga('comissoes.relatorio', { de: p.de, ate: p.ate });
  return (
    <>
      <FiltroPeriodo p={p} />
      <ComCarga carga={carga}>{(x) => <TabelaExtracto x={x} />}</ComCarga>
    </>
  );
}

function TabelaExtracto({ x }: { x: Extracto }) {
  const grupos = x.vendedores.flatMap((v) => v.familias.map((g) => ({ v, g })));
  return (
    <>
      <div className="numeros-resumo" aria-label="Totais das comissões">
        <div className="numero-resumo">
          <small>Vendas sem IVA</small>
          <strong>{kwanzas(x.base)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Comissões</small>
          <strong data-total-comissoes>{kwanzas(x.total)}</strong>
        </div>
      </div>
      <Exportacao
        titulo="Comissões de vendedores"
        subtitulo={`De ${isoParaData(x.de)} a ${isoParaData(x.ate)}`}
        seccoes={[
          {
            titulo: 'Por vendedor',
            colunas: [
              { titulo: 'Vendedor', valor: (v: ComissaoVendedor) => v.vendedor },
              { titulo: 'Taxa (%)', valor: (v: ComissaoVendedor) => v.pct },
              { titulo: 'Documentos', valor: (v: ComissaoVendedor) => v.documentos },
              { titulo: 'Vendas sem IVA', valor: (v: ComissaoVendedor) => v.base, dinheiro: true },
              { titulo: 'Comissão', valor: (v: ComissaoVendedor) => v.comissao, dinheiro: true },
            ],
            linhas: x.vendedores,
          },
          {
            titulo: 'Por vendedor e família',
            colunas: [
              { titulo: 'Vendedor', valor: (l: { v: ComissaoVendedor; g: GrupoComissao }) => l.v.vendedor },
              { titulo: 'Família', valor: (l: { v: ComissaoVendedor; g: GrupoComissao }) => l.g.familia },
              { titulo: 'Taxa (%)', valor: (l: { v: ComissaoVendedor; g: GrupoComissao }) => l.g.pct },
              {
                titulo: 'Vendas sem IVA',
                valor: (l: { v: ComissaoVendedor; g: GrupoComissao }) => l.g.base,
                dinheiro: true,
              },
              {
                titulo: 'Comissão',
                valor: (l: { v: ComissaoVendedor; g: GrupoComissao }) => l.g.comissao,
                dinheiro: true,
              },
            ],
            linhas: grupos,
          },
        ]}
      />
      {x.vendedores.length === 0 ? (
        <Vazio titulo="Sem vendas de vendedores no período." />
      ) : (
        <div className="tabela-envolta">
          <table className="tabela comissoes-tabela" aria-label="Comissões por vendedor">
            <thead>
              <tr>
                <th>Vendedor / família</th>
                <th className="num">Taxa</th>
                <th className="num">Documentos</th>
                <th className="num">Vendas sem IVA</th>
                <th className="num">Comissão</th>
              </tr>
            </thead>
            <tbody>
              {x.vendedores.map((v) => (
                <Fragment key={v.vendedor_id}>
                  <tr className="comissao-vendedor">
                    <td>{v.vendedor}</td>
                    <td className="num">{pct(v.pct)}</td>
                    <td className="num">{formatarNumero(v.documentos)}</td>
                    <td className="num">{kwanzas(v.base)}</td>
                    <td className="num">{kwanzas(v.comissao)}</td>
                  </tr>
                  {v.familias.map((g) => (
                    <tr key={String(g.familia_id)} className="comissao-familia">
                      <td>{g.familia}</td>
                      <td className="num">{pct(g.pct)}</td>
                      <td />
                      <td className="num">{kwanzas(g.base)}</td>
                      <td className="num">{kwanzas(g.comissao)}</td>
                    </tr>
                  ))}
                </Fragment>
              ))}
            </tbody>
            <tfoot>
              <tr>
                <td>Total</td>
                <td />
                <td />
                <td className="num">{kwanzas(x.base)}</td>
                <td className="num">{kwanzas(x.total)}</td>
              </tr>
            </tfoot>
          </table>
        </div>
      )}
    </>
  );
}

type Taxa = { tipo: 'VENDEDOR'; linha: TaxaVendedor } | { tipo: 'FAMILIA'; linha: TaxaFamilia };

function Taxas() {
  const { tem } = useSessao();
  const carga = useCarga('comissoes.taxas');
  const [editar, setEditar] = useState<Taxa | null>(null);
  const avisos = useAvisos();
  const pode = tem('rh.processamento');
  const colVendedores: Coluna<TaxaVendedor>[] = [
    { chave: 'numero', titulo: 'N.º', largura: 'estreita', valor: (v) => v.numero ?? '' },
    { chave: 'nome', titulo: 'Vendedor' },
    { chave: 'pct', titulo: 'Taxa', numerica: true, mostrar: (v) => (v.pct > 0 ? pct(v.pct) : 'Sem taxa') },
  ];
  const colFamilias: Coluna<TaxaFamilia>[] = [
    { chave: 'descricao', titulo: 'Família' },
    {
      chave: 'pct',
      titulo: 'Taxa',
      numerica: true,
      valor: (f) => f.pct ?? -1,
      mostrar: (f) => (f.pct === null ? 'A do vendedor' : pct(f.pct)),
    },
  ];
  return (
    <>
      <p className="suave">
        Um vendedor sem taxa não ganha comissão. A taxa de uma família substitui a do vendedor nas linhas
        dessa família.
      </p>
      <div className="grelha-2">
        <Cartao titulo="Vendedores">
          <Tabela
            rotulo="Taxas dos vendedores"
            colunas={colVendedores}
            carga={{ ...carga, dados: carga.dados?.vendedores }}
            chave={(v) => v.id}
            aoAbrir={pode ? (v) => setEditar({ tipo: 'VENDEDOR', linha: v }) : undefined}
            vazio={<Vazio titulo="Ainda não há funcionários activos." />}
          />
        </Cartao>
        <Cartao titulo="Famílias de artigos">
          <Tabela
            rotulo="Taxas das famílias"
            colunas={colFamilias}
            carga={{ ...carga, dados: carga.dados?.familias }}
            chave={(f) => f.id}
            aoAbrir={pode ? (f) => setEditar({ tipo: 'FAMILIA', linha: f }) : undefined}
            vazio={<Vazio titulo="Ainda não há famílias." />}
          />
        </Cartao>
      </div>
      {editar && (
        <DialogoTaxa
          taxa={editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Taxa guardada.');
            await carga.recarregar();
          }}
        />
      )}
    </>
  );
}

const REGRA_PCT = { decimais: 3, minimo: 0, maximo: 100 };

function DialogoTaxa({
  taxa,
  aoFechar,
  aoGuardar,
}: {
  taxa: Taxa;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const actual = taxa.linha.pct;
  const nome = taxa.tipo === 'VENDEDOR' ? taxa.linha.nome : taxa.linha.descricao;
  const f = useFormulario(
    { pct: actual === null || (taxa.tipo === 'VENDEDOR' && actual === 0) ? '' : formatarNumero(actual) },
    { regras: { pct: [numeroValido(REGRA_PCT)] }, errosDoServidor: ERROS_DE_CAMPO['comissoes.taxaGuardar'] },
  );
  const guardar = (semTaxa: boolean) =>
    f.enviar(async (v) => {
      await chamar('comissoes.taxaGuardar', {
        tipo: taxa.tipo,
        id: taxa.linha.id,
        pct: semTaxa ? null : (valorNumero(v.pct, REGRA_PCT) ?? null),
      });
      await aoGuardar();
    });
  return (
    <Dialogo
      titulo={`Comissão de ${nome}`}
      aoFechar={aoFechar}
      aoEnviar={() => void guardar(false)}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao onClick={() => void guardar(true)}>
            {taxa.tipo === 'VENDEDOR' ? 'Sem comissão' : 'Usar a taxa do vendedor'}
          </Botao>
          <Botao variante="primario" type="submit" aTrabalhar={f.aEnviar}>
            Guardar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoNumero
        rotulo="Taxa (%)"
        name="pct"
        {...REGRA_PCT}
        valor={f.valores.pct}
        aoMudar={(x) => f.mudar('pct', x)}
        erro={f.erros.pct}
        ajuda={
          taxa.tipo === 'VENDEDOR'
            ? 'Percentagem das vendas sem IVA; vazio ou 0: sem comissão.'
            : 'Substitui a taxa do vendedor nos artigos desta família; 0 tira-lhes a comissão.'
        }
      />
    </Dialogo>
  );
}

function Lancar() {
  const m = useMesAno();
  const { ano, mes } = m.periodo;
  const p2 = String(mes).padStart(2, '0');
  const fim = new Date(ano, mes, 0).getDate();
  const extracto = useCarga('comissoes.relatorio', { de: `${ano}-${p2}-01`, ate: `${ano}-${p2}-${fim}` });
  const confirmar = useConfirmar();
  const avisos = useAvisos();
  const [erro, setErro] = useState<string | null>(null);
  const [aLancar, setALancar] = useState(false);
  const [feito, setFeito] = useState<{ lancados: number; total: number; mes: string } | null>(null);
  const positivos = (extracto.dados?.vendedores ?? []).filter((v) => v.comissao > 0);
  const lancar = async () => {
    setErro(null);
    setFeito(null);
    if (
      !(await confirmar({
        titulo: 'Lançar nos salários',
        texto: `As comissões de ${nomeMes(ano, mes)} passam a alterações do mês (rubrica «Comissões de vendas»), em vez das que um lançamento anterior deixou por processar.`,
        confirmar: 'Lançar',
      }))
    )
      return;
    setALancar(true);
    try {
      const r = await chamar('comissoes.lancar', { ano, mes });
      setFeito(r);
      avisos.sucesso(`Comissões de ${r.mes} lançadas nos salários.`);
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setALancar(false);
    }
  };
  return (
    <>
      <Cartao titulo="Mês dos salários">
        <EscolhaMes m={m} />
        <p className="suave">
          Cada vendedor com comissão positiva recebe uma alteração do mês; lançar de novo substitui o
          lançamento anterior enquanto o mês não for processado.
        </p>
        <ComCarga carga={extracto}>
          {(x) => (
            <p>
              {positivos.length === 0
                ? 'Nenhum vendedor tem comissão neste mês.'
                : `${formatarNumero(positivos.length)} ${positivos.length === 1 ? 'vendedor' : 'vendedores'} com comissão: ${kwanzas(positivos.reduce((s, v) => s + v.comissao, 0))} (total do extracto ${kwanzas(x.total)}).`}
            </p>
          )}
        </ComCarga>
        <ErroFormulario mensagem={erro} />
        <div className="linha-accoes">
          <Botao variante="primario" aTrabalhar={aLancar} onClick={() => void lancar()}>
            Lançar as comissões de {nomeMes(ano, mes)}
          </Botao>
        </div>
      </Cartao>
      {feito && (
        <div className="alerta sucesso" role="status" data-lancamento>
          {feito.lancados === 1 ? '1 vendedor' : `${formatarNumero(feito.lancados)} vendedores`} com{' '}
          {kwanzas(feito.total)} em comissões nas alterações de {feito.mes}.
        </div>
      )}
    </>
  );
}
