// The document editor, one form for every type, shaped by the type's class: the customer or supplier, the
// article lines with quantity, price and discount (or, for a receipt, the open documents it settles; for an
// advance, the amount), the global discount, the live totals with the VAT summary, the withholdings, the
// payments with foreign cash and the change, the origin's creditable lines for a credit note, the costs of a
// purchase, the transport data of a guide, the recovery of a document issued by hand, the supervisor's PIN
// when the back end asks for it, and the parking of a sale. The totals are a preview; the document issued is
// what "documentos.emitir" answers.
import { useEffect, useMemo, useRef, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoData,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  dataHora,
  formatarKz,
  formatarNumero,
  kwanzas,
  lerDinheiro,
  lerNumero,
  useAvisos,
  type Opcao,
} from '../../ui';
import type { Artigo } from '../artigos/metodos';
import { useTabelas } from '../artigos/useTabelas';
import type { DocumentoPendente, Entidade } from '../entidades/metodos';
import { arredondar, calcularTotais, calcularTroco, precoEmKwanzas, type PagamentoEntrada } from './calculo';
import { DialogoPin, EscolhaEntidade, ProcuraArtigo, pedePin } from './Escolhas';
import type { DocumentoLista, EmitirIn, TipoDocumento } from './metodos';
import { formaDoTipo, origemCreditavel, permissaoDoTipo } from './tipos';

type EntidadeEscolhida = Pick<Entidade, 'id' | 'nome' | 'nif'> & { nivel_preco?: number | null };

/** One line as the form holds it: texts as typed, and what the catalogue (or the origin) says. */
export interface LinhaEditor {
  chave: number;
  artigo_id: number;
  referencia: string;
  descricao: string;
  unidade: string | null;
  taxa: number;
  quantidade: string;
  /** The price shown: with VAT when the prices include it, in the document's currency otherwise. */
  preco: string;
  /** The price the back end will take when the price is left alone, in cêntimos of kwanza. */
  precoBase: number;
  precoMudado: boolean;
  desconto: string;
  descontoMudado: boolean;
  /** The quantity a credit note may still take back (none for other documents). */
  disponivel?: number;
}

interface Liquidacao {
  documento: DocumentoPendente;
  marcado: boolean;
  valor: string;
}

interface LinhaPagamento {
  chave: number;
  modo: string;
  moeda: string;
  valor: string;
}

interface LinhaRetencao {
  chave: number;
  codigo: string;
  percentagem: string;
  valor: string;
}

interface LinhaCusto {
  chave: number;
  tipo: string;
  descricao: string;
  valor: string;
}

/** What a parked sale keeps, to take it back as it was. */
interface Rascunho {
  tipo: string;
  entidade: EntidadeEscolhida | null;
  linhas: LinhaEditor[];
  descontoGlobal: string;
  modoGlobal: 'pct' | 'valor';
  observacoes: string;
}

let proxima = 1;
const chave = () => proxima++;

const numero = (t: string, casas = 6): number | null => {
  const r = lerNumero(t, { decimais: casas });
  return 'valor' in r ? r.valor : null;
};
const dinheiro = (t: string): number | null => {
  const r = lerDinheiro(t);
  return 'valor' in r ? r.valor : null;
};

function parametrosDaRota(): URLSearchParams {
  const h = window.location.hash;
  const i = h.indexOf('?');
  return new URLSearchParams(i < 0 ? '' : h.slice(i + 1));
}

export function Editor() {
  const { sessao, tem } = useSessao();
  const tabelas = useTabelas();
  const aux = useCarga('documentos.auxiliares');
  const avisos = useAvisos();

  const tipos = useMemo(
    () => (tabelas.tipos_documento ?? []).filter((t) => tem(permissaoDoTipo(t.codigo))),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tabelas.tipos_documento, sessao?.permissoes],
  );
  const [codigoTipo, setCodigoTipo] = useState<string>(() => parametrosDaRota().get('tipo') ?? '');
  // An address with "?tipo=" opened while the editor is on screen chooses that type.
  useEffect(() => {
    const mudou = () => {
      const t = parametrosDaRota().get('tipo');
      if (t) setCodigoTipo(t);
    };
    window.addEventListener('hashchange', mudou);
    return () => window.removeEventListener('hashchange', mudou);
  }, []);
  const tipo: TipoDocumento | undefined =
    tipos.find((t) => t.codigo === codigoTipo) ?? (codigoTipo === '' ? tipos[0] : undefined);
  const forma = tipo ? formaDoTipo(tipo) : null;
  const comIva = !!tabelas.precos_com_iva && tipo?.grupo === 'VENDAS';

  const [entidade, setEntidade] = useState<EntidadeEscolhida | null>(null);
  const [linhas, setLinhas] = useState<LinhaEditor[]>([]);
  const [descontoGlobal, setDescontoGlobal] = useState('');
  const [modoGlobal, setModoGlobal] = useState<'pct' | 'valor'>('pct');
  const [moeda, setMoeda] = useState('AOA');
  const [cambio, setCambio] = useState('');
  const [serie, setSerie] = useState('');
  const [observacoes, setObservacoes] = useState('');
  const [referencia, setReferencia] = useState('');
  const [motivo, setMotivo] = useState('');
  const [prazo, setPrazo] = useState('');
  const [vencimento, setVencimento] = useState('');
  const [enderecoEntrega, setEnderecoEntrega] = useState('');
  const [armazem, setArmazem] = useState('');
  const [armazemDestino, setArmazemDestino] = useState('');
  const [origem, setOrigem] = useState<DocumentoLista | null>(null);
  const [liquidar, setLiquidar] = useState<Liquidacao[]>([]);
  const [retencoes, setRetencoes] = useState<LinhaRetencao[]>([]);
  const [pagamentos, setPagamentos] = useState<LinhaPagamento[]>([]);
  const [custos, setCustos] = useState<LinhaCusto[]>([]);
  const [valorAdiantamento, setValorAdiantamento] = useState('');
  const [externo, setExterno] = useState({ numero: '', data: '', hash: '' });
  const [transporte, setTransporte] = useState({
    carga_local: '',
    carga_data: '',
    descarga_local: '',
    matricula: '',
    motorista: '',
  });
  const [manual, setManual] = useState(false);
  const [manualDados, setManualDados] = useState({ numero: '', data: '' });
  const [erro, setErro] = useState<string | null>(null);
  const [aEmitir, setAEmitir] = useState(false);
  const [pin, setPin] = useState<{ mensagem: string; pedido: EmitirIn } | null>(null);
  const [suspensos, setSuspensos] = useState(false);

  const series = useCarga(tipo ? 'series.listar' : null, { tipo: tipo?.codigo ?? '' });
  const moedas = aux.dados?.moedas ?? [];
  const cambioMoeda = moedas.find((m) => m.codigo === moeda)?.cambio ?? 1;
  const cambioDoc = moeda === 'AOA' ? 1 : (numero(cambio) ?? cambioMoeda);

  // A new type keeps the customer and the lines where they still make sense.
  const tipoAnterior = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (!tipo) return;
    if (tipoAnterior.current !== undefined && tipoAnterior.current !== tipo.codigo) {
      const antes = tipos.find((t) => t.codigo === tipoAnterior.current);
      if (!antes || antes.entidade !== tipo.entidade) setEntidade(null);
      if (!antes || antes.grupo !== tipo.grupo || tipo.credito === 1 || antes.credito === 1) setLinhas([]);
      setOrigem(null);
      setLiquidar([]);
      setPagamentos([]);
      setSerie('');
      setManual(false);
    }
    tipoAnterior.current = tipo.codigo;
  }, [tipo, tipos]);

  // A receipt settles the open documents of its customer or supplier.
  useEffect(() => {
    if (!forma?.recibo || !entidade || !forma.entidade) {
      setLiquidar([]);
      return;
    }
    let vivo = true;
    chamar('contas.pendentes', { tipo: forma.entidade, entidade_id: entidade.id })
      .then((r) => {
        if (vivo)
          setLiquidar(
            r.documentos.map((d) => ({ documento: d, marcado: false, valor: formatarKz(d.valor_pendente) })),
          );
      })
      .catch((e) => vivo && setErro(mensagemDeErro(e)));
    return () => {
      vivo = false;
    };
  }, [forma?.recibo, forma?.entidade, entidade]);

  /** The catalogue price of an article for this document, in cêntimos of kwanza. */
  const precoCatalogo = (a: Artigo): number => {
    if (!tipo) return 0;
    if (tipo.grupo === 'STOCK') return (a as Artigo & { custo_medio?: number }).custo_medio ?? a.custo ?? 0;
    if (tipo.grupo === 'COMPRAS') return a.custo ?? 0;
    const nivel = entidade?.nivel_preco ?? 1;
    const porNivel = [a.preco1, a.preco2, a.preco3, a.preco4];
    const pvps = [a.pvp1, a.pvp2, a.pvp3, a.pvp4];
    const i = nivel >= 2 && nivel <= 4 && (porNivel[nivel - 1] ?? 0) > 0 ? nivel - 1 : 0;
    const preco = porNivel[i] ?? 0;
    if (!comIva) return preco;
    const pvp = pvps[i];
    const taxa = a.taxa_pct;
    if (pvp != null && arredondar((pvp * 100) / (100 + taxa)) === preco) return pvp;
    return arredondar((preco * (100 + taxa)) / 100);
  };

  /** The price shown for an amount in kwanza: in the document's currency when there is one. */
  const precoMostrado = (kz: number) =>
    formatarKz(moeda !== 'AOA' && !comIva && cambioDoc > 0 ? arredondar(kz / cambioDoc) : kz);

  const juntarArtigo = (a: Artigo, quantidade: number | null) => {
    if (!tipo) return;
    const taxa = tipo.grupo === 'STOCK' ? 0 : a.taxa_pct;
    const base = precoCatalogo(a);
    const promo = tipo.grupo === 'VENDAS' ? (a.promo_atual ?? 0) : 0;
    setLinhas((ls) => {
      // A type that does not repeat lines adds the quantity to the article's line.
      const repetir = (tipo as TipoDocumento & { repetir_linhas?: number }).repetir_linhas !== 0;
      const existente = ls.find((l) => l.artigo_id === a.id);
      if (!repetir && existente) {
        return ls.map((l) =>
          l === existente
            ? { ...l, quantidade: formatarNumero((numero(l.quantidade) ?? 0) + (quantidade ?? 1)) }
            : l,
        );
      }
      return [
        ...ls,
        {
          chave: chave(),
          artigo_id: a.id,
          referencia: a.referencia,
          descricao: a.descricao,
          unidade: a.unidade,
          taxa,
          quantidade: formatarNumero(quantidade ?? 1),
          preco: precoMostrado(base),
          precoBase: base,
          precoMudado: false,
          desconto: promo ? formatarNumero(promo) : '',
          descontoMudado: false,
        },
      ];
    });
  };

  const mudarLinha = (k: number, m: Partial<LinhaEditor>) =>
    setLinhas((ls) => ls.map((l) => (l.chave === k ? { ...l, ...m } : l)));

  // ---- the preview ----------------------------------------------------------------------------------
  const precoKz = (l: LinhaEditor): number => {
    if (!l.precoMudado) return l.precoBase;
    const p = dinheiro(l.preco) ?? 0;
    return comIva ? p : precoEmKwanzas(p, moeda, cambioDoc);
  };
  const globalNumero = numero(descontoGlobal, modoGlobal === 'pct' ? 4 : 2) ?? 0;
  const totais = calcularTotais(
    linhas.map((l) => ({
      quantidade: numero(l.quantidade) ?? 0,
      preco: precoKz(l),
      desconto: numero(l.desconto, 4) ?? 0,
      taxa: l.taxa,
    })),
    {
      comIva,
      descontoGlobalPct: modoGlobal === 'pct' ? globalNumero : 0,
      descontoGlobalValor: modoGlobal === 'valor' ? (dinheiro(descontoGlobal) ?? 0) : 0,
    },
  );
  const totalLiquidado = liquidar.filter((l) => l.marcado).reduce((s, l) => s + (dinheiro(l.valor) ?? 0), 0);
  const totalDocumento = forma?.recibo
    ? totalLiquidado
    : forma?.adiantamento
      ? (dinheiro(valorAdiantamento) ?? 0)
      : totais.total;
  const tabelaRetencoes = aux.dados?.retencoes ?? [];
  const retencoesCalculadas = retencoes.map((r) => {
    const t = tabelaRetencoes.find((x) => x.codigo === r.codigo);
    const pct = numero(r.percentagem, 4) ?? t?.percentagem ?? 0;
    const valorDado = forma?.recibo ? dinheiro(r.valor) : null;
    const base = t?.base === 'IVA' ? totais.total_iva : totais.total_liquido;
    // On a receipt the base is the settled part of each document, which only the back end knows.
    const valor = valorDado ?? (forma?.recibo ? null : arredondar((base * Math.min(100, pct)) / 100));
    return { ...r, descricao: t?.descricao ?? r.codigo, pct, calculado: valor };
  });
  const totalRetencao = retencoesCalculadas.reduce((s, r) => s + (r.calculado ?? 0), 0);
  const aPagar = totalDocumento - totalRetencao;
  const pagamentosEntrada: PagamentoEntrada[] = pagamentos.map((p) => {
    const v = dinheiro(p.valor) ?? 0;
    if (p.moeda !== 'AOA') {
      const c = moedas.find((m) => m.codigo === p.moeda)?.cambio ?? 0;
      return { modo: 'NU', valor: 0, moeda: p.moeda, valor_moeda: v, cambio: c };
    }
    return { modo: p.modo, valor: v };
  });
  const troco = calcularTroco(aPagar, pagamentosEntrada);

  // ---- issuing --------------------------------------------------------------------------------------
  const pedido = (): EmitirIn | string => {
    if (!tipo || !forma) return 'Escolha o tipo de documento.';
    const texto = (t: string) => (t.trim() === '' ? null : t.trim());
    const p: EmitirIn = {
      tipo: tipo.codigo,
      entidade_id: entidade?.id ?? null,
      serie: texto(serie),
      observacoes: texto(observacoes),
      referencia: texto(referencia),
    };
    if (forma.credito || tipo.codigo === 'ND' || tipo.codigo === 'VND') p.motivo = texto(motivo);
    if (forma.credito) {
      if (!origem) return 'Escolha o documento de origem.';
      p.doc_origem_id = origem.id;
    }
    if (forma.linhas) {
      if (linhas.length === 0) return 'Junte pelo menos um artigo.';
      const ls = [];
      for (const l of linhas) {
        const q = numero(l.quantidade);
        if (q === null) return `Quantidade inválida em «${l.descricao}».`;
        const linha: EmitirIn['linhas'] extends (infer T)[] | undefined ? T : never = {
          artigo_id: l.artigo_id,
          quantidade: q,
        };
        if (l.precoMudado) {
          const v = dinheiro(l.preco);
          if (v === null) return `Preço inválido em «${l.descricao}».`;
          if (comIva) linha.pvp_unitario = v;
          else linha.preco_unitario = v;
        }
        if (l.descontoMudado) {
          const d = numero(l.desconto, 4);
          if (d === null || d < 0 || d > 100) return `Desconto inválido em «${l.descricao}».`;
          linha.desconto_pct = d;
        }
        ls.push(linha);
      }
      p.linhas = ls;
      if (descontoGlobal.trim() !== '') {
        if (modoGlobal === 'pct') p.desconto_global_pct = globalNumero;
        else p.desconto_global_valor = dinheiro(descontoGlobal) ?? 0;
      }
      if (!forma.stock && moeda !== 'AOA') {
        p.moeda = moeda;
        p.cambio = cambioDoc;
      }
    }
    if (forma.recibo) {
      p.liquidar = liquidar
        .filter((l) => l.marcado)
        .map((l) => ({ documento_id: l.documento.id, valor: dinheiro(l.valor) ?? 0 }));
    }
    if (forma.adiantamento) p.valor = dinheiro(valorAdiantamento);
    if (retencoes.length > 0)
      p.retencoes = retencoes.map((r) => ({
        codigo: r.codigo,
        percentagem: numero(r.percentagem, 4),
        valor: forma.recibo ? dinheiro(r.valor) : null,
      }));
    if (forma.pago)
      p.pagamentos = pagamentos.map((x, i) => {
        const e = pagamentosEntrada[i];
        return e.moeda
          ? {
              modo: 'NU',
              valor: arredondar((e.valor_moeda ?? 0) * (e.cambio ?? 0)),
              moeda: e.moeda,
              valor_moeda: e.valor_moeda,
            }
          : { modo: x.modo, valor: e.valor };
      });
    if (forma.stock) {
      p.armazem_id = armazem ? Number(armazem) : null;
      if (forma.transferencia) p.armazem_destino_id = armazemDestino ? Number(armazemDestino) : null;
    }
    if (forma.compra && custos.length > 0)
      p.custos = custos.map((c) => ({
        tipo: c.tipo,
        descricao: texto(c.descricao),
        valor: dinheiro(c.valor) ?? 0,
      }));
    if (forma.externo) {
      p.doc_externo = texto(externo.numero);
      p.doc_externo_data = texto(externo.data);
      p.doc_externo_hash = texto(externo.hash);
    }
    if (forma.transporte) {
      const t = Object.fromEntries(Object.entries(transporte).filter(([, v]) => v.trim() !== ''));
      p.transporte = Object.keys(t).length > 0 ? t : null;
    }
    if (tipo.conta_corrente === 1 && tipo.grupo !== 'STOCK') {
      p.prazo = texto(prazo);
      p.data_vencimento = texto(vencimento);
    }
    if (tipo.grupo === 'VENDAS' && forma.linhas) p.endereco_entrega = texto(enderecoEntrega);
    if (manual) {
      if (!manualDados.numero.trim() || !manualDados.data)
        return 'Indique o número e a data do documento manual.';
      p.manual = { numero: manualDados.numero.trim(), data: manualDados.data };
    }
    return p;
  };

  const emitir = async (p: EmitirIn) => {
    const r = await chamar('documentos.emitir', p);
    avisos.sucesso(`${r.documento.tipo_desc} ${r.documento.numero_doc} emitido.`);
    navegar('/documentos/' + r.documento.id);
  };

  const aoEmitir = async () => {
    setErro(null);
    const p = pedido();
    if (typeof p === 'string') {
      setErro(p);
      return;
    }
    setAEmitir(true);
    try {
      await emitir(p);
    } catch (e) {
      const m = mensagemDeErro(e);
      if (pedePin(m)) setPin({ mensagem: m, pedido: p });
      else setErro(m);
    } finally {
      setAEmitir(false);
    }
  };

  const limpar = () => {
    setEntidade(null);
    setLinhas([]);
    setDescontoGlobal('');
    setObservacoes('');
    setPagamentos([]);
    setRetencoes([]);
    setCustos([]);
    setOrigem(null);
    setErro(null);
  };

  const suspender = async () => {
    if (!tipo) return;
    const dados: Rascunho = { tipo: tipo.codigo, entidade, linhas, descontoGlobal, modoGlobal, observacoes };
    try {
      await chamar('suspensos.guardar', {
        entidade_id: entidade?.id ?? null,
        entidade_nome: entidade?.nome ?? null,
        descricao: `${tipo.descricao} — ${linhas.length} linha(s)`,
        total: totais.total,
        dados,
      });
      avisos.sucesso('Venda suspensa.');
      limpar();
    } catch (e) {
      setErro(mensagemDeErro(e));
    }
  };

  const retomar = (d: Rascunho) => {
    setCodigoTipo(d.tipo);
    tipoAnterior.current = d.tipo;
    setEntidade(d.entidade);
    setLinhas(d.linhas.map((l) => ({ ...l, chave: chave() })));
    setDescontoGlobal(d.descontoGlobal);
    setModoGlobal(d.modoGlobal);
    setObservacoes(d.observacoes);
    setSuspensos(false);
  };

  if (tabelas.tipos_documento === undefined) return <CabecalhoPagina titulo="Novo documento" />;

  const opcoesTipo: Opcao[] = tipos.map((t) => ({ valor: t.codigo, rotulo: `${t.descricao} (${t.codigo})` }));
  const seriesDoTipo = (series.dados ?? []).filter((s) => s.ativa === 1 && (s.manual === 1) === manual);
  const nomeMoeda = moeda !== 'AOA' && !comIva ? moeda : 'Kz';

  return (
    <>
      <CabecalhoPagina
        titulo="Novo documento"
        descricao="Vendas, compras, recibos e movimentos de stock. Os totais são uma pré-visualização: o documento emitido é o que conta."
        accoes={
          forma?.venda && tem('pos.suspenso') ? (
            <>
              <Botao onClick={() => setSuspensos(true)}>Vendas suspensas</Botao>
              <Botao onClick={() => void suspender()} disabled={linhas.length === 0}>
                Suspender
              </Botao>
            </>
          ) : undefined
        }
      />
      {tipos.length === 0 ? (
        <Cartao>
          <p>A sua conta não pode emitir documentos.</p>
        </Cartao>
      ) : (
        <div className="editor-documento">
          <div className="editor-principal">
            <Cartao>
              <div className="grelha-3">
                <CampoSelecao
                  rotulo="Tipo de documento"
                  name="tipo"
                  value={tipo?.codigo ?? ''}
                  aoMudar={setCodigoTipo}
                  opcoes={opcoesTipo}
                />
                <CampoSelecao
                  rotulo="Série"
                  name="serie"
                  value={serie}
                  aoMudar={setSerie}
                  opcoes={[
                    ...(manual
                      ? [{ valor: '', rotulo: 'Escolha a série manual' }]
                      : [{ valor: '', rotulo: 'Série por omissão' }]),
                    ...seriesDoTipo.map((s) => ({
                      valor: s.serie,
                      rotulo: s.descricao ? `${s.serie} — ${s.descricao}` : s.serie,
                    })),
                  ]}
                />
                {forma?.linhas && !forma.stock && moedas.length > 1 && (
                  <CampoSelecao
                    rotulo="Moeda dos preços"
                    name="moeda"
                    value={moeda}
                    aoMudar={(m) => {
                      setMoeda(m);
                      setCambio('');
                    }}
                    opcoes={moedas.map((m) => ({ valor: m.codigo, rotulo: `${m.descricao} (${m.codigo})` }))}
                    ajuda={
                      comIva && moeda !== 'AOA'
                        ? 'Com preços com IVA, os preços escrevem-se em kwanzas.'
                        : undefined
                    }
                  />
                )}
                {moeda !== 'AOA' && forma?.linhas && (
                  <CampoNumero
                    rotulo={`Câmbio (Kz por ${moeda})`}
                    valor={cambio || formatarNumero(cambioMoeda)}
                    aoMudar={setCambio}
                    decimais={6}
                  />
                )}
              </div>
              {forma?.entidade && (
                <EscolhaEntidade
                  tipo={forma.entidade}
                  rotulo={forma.entidade === 'C' ? 'Cliente' : 'Fornecedor'}
                  escolhida={entidade}
                  aoEscolher={(e) => setEntidade(e)}
                  semEntidade={
                    forma.entidade === 'C' && !forma.recibo ? 'Sem cliente: consumidor final.' : undefined
                  }
                />
              )}
              {forma?.stock && (
                <div className="grelha-2">
                  <CampoSelecao
                    rotulo="Armazém"
                    value={armazem}
                    aoMudar={setArmazem}
                    opcoes={[
                      { valor: '', rotulo: 'O armazém do posto' },
                      ...(tabelas.armazens ?? []).map((a) => ({
                        valor: String(a.id),
                        rotulo: a.nome ?? a.descricao ?? String(a.id),
                      })),
                    ]}
                  />
                  {forma.transferencia && (
                    <CampoSelecao
                      rotulo="Armazém de destino"
                      value={armazemDestino}
                      aoMudar={setArmazemDestino}
                      opcoes={[
                        { valor: '', rotulo: 'Escolha o destino' },
                        ...(tabelas.armazens ?? []).map((a) => ({
                          valor: String(a.id),
                          rotulo: a.nome ?? a.descricao ?? String(a.id),
                        })),
                      ]}
                    />
                  )}
                </div>
              )}
            </Cartao>

            {forma?.credito && tipo && (
              <Origem
                tipo={tipo}
                entidade={entidade}
                origem={origem}
                aoEscolher={(o) => {
                  setOrigem(o);
                  setLinhas([]);
                  if (o && o.entidade_id && !entidade)
                    setEntidade({ id: o.entidade_id, nome: o.entidade_nome, nif: o.entidade_nif });
                }}
                aoCreditar={(ls) => setLinhas(ls)}
                comIva={comIva}
              />
            )}

            {forma?.linhas && (
              <Cartao titulo="Linhas">
                {!forma.credito && <ProcuraArtigo aoEscolher={juntarArtigo} />}
                <Linhas
                  linhas={linhas}
                  calculadas={totais.linhas}
                  nomeMoeda={nomeMoeda}
                  comIva={comIva}
                  mudar={mudarLinha}
                  remover={(k) => setLinhas((ls) => ls.filter((l) => l.chave !== k))}
                />
                <div className="grelha-3">
                  <CampoSelecao
                    rotulo="Desconto global"
                    value={modoGlobal}
                    aoMudar={(v) => setModoGlobal(v as 'pct')}
                    opcoes={[
                      { valor: 'pct', rotulo: 'Percentagem (%)' },
                      { valor: 'valor', rotulo: 'Valor (Kz)' },
                    ]}
                  />
                  {modoGlobal === 'pct' ? (
                    <CampoNumero
                      rotulo="Desconto global (%)"
                      name="desconto_global"
                      valor={descontoGlobal}
                      aoMudar={setDescontoGlobal}
                      decimais={4}
                      minimo={0}
                      maximo={100}
                    />
                  ) : (
                    <CampoDinheiro
                      rotulo="Desconto global (Kz)"
                      name="desconto_global"
                      valor={descontoGlobal}
                      aoMudar={setDescontoGlobal}
                      minimo={0}
                    />
                  )}
                </div>
              </Cartao>
            )}

            {forma?.recibo && (
              <Cartao titulo="Documentos a liquidar">
                {!entidade ? (
                  <p className="suave">
                    Escolha primeiro o {forma.entidade === 'F' ? 'fornecedor' : 'cliente'}.
                  </p>
                ) : liquidar.length === 0 ? (
                  <p className="suave">Não há documentos em aberto.</p>
                ) : (
                  <table className="tabela tabela-precos">
                    <thead>
                      <tr>
                        <th />
                        <th>Documento</th>
                        <th>Data</th>
                        <th className="num">Em dívida</th>
                        <th className="num">A liquidar (Kz)</th>
                      </tr>
                    </thead>
                    <tbody>
                      {liquidar.map((l, i) => (
                        <tr key={l.documento.id}>
                          <td>
                            <input
                              type="checkbox"
                              aria-label={'Liquidar ' + l.documento.numero_doc}
                              checked={l.marcado}
                              onChange={(e) =>
                                setLiquidar((x) =>
                                  x.map((y, j) => (j === i ? { ...y, marcado: e.target.checked } : y)),
                                )
                              }
                            />
                          </td>
                          <td>{l.documento.numero_doc}</td>
                          <td>{l.documento.data_emissao}</td>
                          <td className="num">{kwanzas(l.documento.valor_pendente)}</td>
                          <td>
                            <CampoDinheiro
                              rotulo={
                                <span className="so-leitor">
                                  Valor a liquidar de {l.documento.numero_doc}
                                </span>
                              }
                              valor={l.valor}
                              aoMudar={(v) =>
                                setLiquidar((x) =>
                                  x.map((y, j) => (j === i ? { ...y, valor: v, marcado: true } : y)),
                                )
                              }
                              minimo={0}
                              maximo={l.documento.valor_pendente / 100}
                            />
                          </td>
                        </tr>
                      ))}
                    </tbody>
                  </table>
                )}
              </Cartao>
            )}

            {forma?.adiantamento && (
              <Cartao titulo="Adiantamento">
                <CampoDinheiro
                  rotulo="Valor recebido (Kz)"
                  name="valor"
                  valor={valorAdiantamento}
                  aoMudar={setValorAdiantamento}
                  minimo={0}
                />
              </Cartao>
            )}

            {forma && (forma.recibo || (forma.linhas && !forma.stock)) && tabelaRetencoes.length > 0 && (
              <Cartao
                titulo="Retenção na fonte"
                accoes={
                  <Botao
                    tamanho="pequeno"
                    onClick={() =>
                      setRetencoes((r) => [
                        ...r,
                        { chave: chave(), codigo: tabelaRetencoes[0].codigo, percentagem: '', valor: '' },
                      ])
                    }
                  >
                    Juntar retenção
                  </Botao>
                }
              >
                {retencoesCalculadas.map((r) => (
                  <div className="grelha-filtros" key={r.chave}>
                    <CampoSelecao
                      rotulo="Retenção"
                      value={r.codigo}
                      aoMudar={(v) =>
                        setRetencoes((x) => x.map((y) => (y.chave === r.chave ? { ...y, codigo: v } : y)))
                      }
                      opcoes={tabelaRetencoes.map((t) => ({
                        valor: t.codigo,
                        rotulo: `${t.descricao} (${formatarNumero(t.percentagem)} %)`,
                      }))}
                    />
                    <CampoNumero
                      rotulo="Taxa própria (%)"
                      valor={r.percentagem}
                      aoMudar={(v) =>
                        setRetencoes((x) =>
                          x.map((y) => (y.chave === r.chave ? { ...y, percentagem: v } : y)),
                        )
                      }
                      decimais={4}
                      minimo={0}
                      maximo={100}
                    />
                    {forma.recibo && (
                      <CampoDinheiro
                        rotulo="Valor retido (Kz)"
                        valor={r.valor}
                        ajuda="Em branco: calculado sobre o que se liquida."
                        aoMudar={(v) =>
                          setRetencoes((x) => x.map((y) => (y.chave === r.chave ? { ...y, valor: v } : y)))
                        }
                        minimo={0}
                      />
                    )}
                    <div className="alinhado-campo">
                      <strong>{r.calculado === null ? 'Calculado ao emitir' : kwanzas(r.calculado)}</strong>{' '}
                      <Botao
                        tamanho="pequeno"
                        variante="discreto"
                        onClick={() => setRetencoes((x) => x.filter((y) => y.chave !== r.chave))}
                      >
                        Retirar
                      </Botao>
                    </div>
                  </div>
                ))}
              </Cartao>
            )}

            {forma?.compra && forma.linhas && (
              <Cartao
                titulo="Custos adicionais"
                accoes={
                  <Botao
                    tamanho="pequeno"
                    disabled={(aux.dados?.tipos_custo ?? []).length === 0}
                    onClick={() =>
                      setCustos((c) => [
                        ...c,
                        {
                          chave: chave(),
                          tipo: aux.dados?.tipos_custo[0]?.codigo ?? '',
                          descricao: '',
                          valor: '',
                        },
                      ])
                    }
                  >
                    Juntar custo
                  </Botao>
                }
              >
                {custos.length === 0 && (
                  <p className="suave">Transporte, alfândega e outros custos repartem-se pelas linhas.</p>
                )}
                {custos.map((c) => (
                  <div className="grelha-filtros" key={c.chave}>
                    <CampoSelecao
                      rotulo="Custo"
                      value={c.tipo}
                      aoMudar={(v) =>
                        setCustos((x) => x.map((y) => (y.chave === c.chave ? { ...y, tipo: v } : y)))
                      }
                      opcoes={(aux.dados?.tipos_custo ?? []).map((t) => ({
                        valor: t.codigo,
                        rotulo: t.descricao,
                      }))}
                    />
                    <CampoTexto
                      rotulo="Descrição"
                      value={c.descricao}
                      aoMudar={(v) =>
                        setCustos((x) => x.map((y) => (y.chave === c.chave ? { ...y, descricao: v } : y)))
                      }
                    />
                    <CampoDinheiro
                      rotulo="Valor (Kz)"
                      valor={c.valor}
                      aoMudar={(v) =>
                        setCustos((x) => x.map((y) => (y.chave === c.chave ? { ...y, valor: v } : y)))
                      }
                      minimo={0}
                    />
                    <div className="alinhado-campo">
                      <Botao
                        tamanho="pequeno"
                        variante="discreto"
                        onClick={() => setCustos((x) => x.filter((y) => y.chave !== c.chave))}
                      >
                        Retirar
                      </Botao>
                    </div>
                  </div>
                ))}
              </Cartao>
            )}

            {forma?.transporte && (
              <Cartao titulo="Transporte">
                <div className="grelha-2">
                  <CampoTexto
                    rotulo="Local de carga"
                    value={transporte.carga_local}
                    aoMudar={(v) => setTransporte((t) => ({ ...t, carga_local: v }))}
                  />
                  <CampoTexto
                    rotulo="Data e hora da carga"
                    placeholder="AAAA-MM-DDTHH:MM:SS"
                    value={transporte.carga_data}
                    aoMudar={(v) => setTransporte((t) => ({ ...t, carga_data: v }))}
                  />
                  <CampoTexto
                    rotulo="Local de descarga"
                    value={transporte.descarga_local}
                    aoMudar={(v) => setTransporte((t) => ({ ...t, descarga_local: v }))}
                  />
                  <CampoTexto
                    rotulo="Matrícula da viatura"
                    value={transporte.matricula}
                    aoMudar={(v) => setTransporte((t) => ({ ...t, matricula: v }))}
                  />
                  <CampoTexto
                    rotulo="Motorista"
                    value={transporte.motorista}
                    aoMudar={(v) => setTransporte((t) => ({ ...t, motorista: v }))}
                  />
                </div>
              </Cartao>
            )}

            {forma?.externo && (
              <Cartao titulo="Documento do fornecedor">
                <div className="grelha-3">
                  <CampoTexto
                    rotulo="Número do documento"
                    name="doc_externo"
                    value={externo.numero}
                    aoMudar={(v) => setExterno((x) => ({ ...x, numero: v }))}
                  />
                  <CampoData
                    rotulo="Data do documento"
                    valor={externo.data}
                    aoMudar={(v) => setExterno((x) => ({ ...x, data: v ?? '' }))}
                  />
                  <CampoTexto
                    rotulo="Caracteres da assinatura"
                    ajuda="Os quatro caracteres impressos; 0 quando não se aplica."
                    value={externo.hash}
                    maxLength={4}
                    aoMudar={(v) => setExterno((x) => ({ ...x, hash: v }))}
                  />
                </div>
              </Cartao>
            )}

            <Cartao titulo="Outros dados">
              <div className="grelha-2">
                {tipo?.conta_corrente === 1 && !forma?.stock && (
                  <>
                    <CampoSelecao
                      rotulo="Prazo de pagamento"
                      value={prazo}
                      aoMudar={setPrazo}
                      opcoes={[
                        { valor: '', rotulo: 'Sem prazo' },
                        ...(aux.dados?.prazos ?? []).map((p) => ({ valor: p.codigo, rotulo: p.descricao })),
                      ]}
                    />
                    <CampoData
                      rotulo="Vencimento"
                      valor={vencimento}
                      aoMudar={(v) => setVencimento(v ?? '')}
                      ajuda="Em branco: pelo prazo ou pelo tipo de documento."
                    />
                  </>
                )}
                {(forma?.credito || tipo?.codigo === 'ND' || tipo?.codigo === 'VND') && (
                  <CampoTexto rotulo="Motivo" name="motivo" value={motivo} aoMudar={setMotivo} />
                )}
                <CampoTexto rotulo="Referência do cliente" value={referencia} aoMudar={setReferencia} />
                {tipo?.grupo === 'VENDAS' && forma?.linhas && (
                  <CampoTexto
                    rotulo="Endereço de entrega"
                    value={enderecoEntrega}
                    aoMudar={setEnderecoEntrega}
                  />
                )}
                <CampoTexto
                  rotulo="Observações"
                  name="observacoes"
                  value={observacoes}
                  aoMudar={setObservacoes}
                />
              </div>
              {tem('vendas.documento_manual') && tipo?.assinado === 1 && (
                <>
                  <Caixa
                    rotulo="Recuperar um documento emitido à mão"
                    marcada={manual}
                    aoMudar={(m) => {
                      setManual(m);
                      setSerie('');
                    }}
                  />
                  {manual && (
                    <div className="grelha-2">
                      <CampoTexto
                        rotulo="Número do documento manual"
                        value={manualDados.numero}
                        aoMudar={(v) => setManualDados((x) => ({ ...x, numero: v }))}
                      />
                      <CampoData
                        rotulo="Data do documento manual"
                        valor={manualDados.data}
                        aoMudar={(v) => setManualDados((x) => ({ ...x, data: v ?? '' }))}
                      />
                    </div>
                  )}
                </>
              )}
            </Cartao>
          </div>

          <aside className="editor-lado" aria-label="Totais">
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

            {forma?.pago && (
              <Cartao
                titulo="Pagamento"
                accoes={
                  <Botao
                    tamanho="pequeno"
                    onClick={() =>
                      setPagamentos((p) => [
                        ...p,
                        {
                          chave: chave(),
                          modo: 'NU',
                          moeda: 'AOA',
                          valor: p.length === 0 ? formatarKz(aPagar) : '',
                        },
                      ])
                    }
                  >
                    Juntar pagamento
                  </Botao>
                }
              >
                {pagamentos.map((p) => (
                  <div className="pagamento" key={p.chave}>
                    <CampoSelecao
                      rotulo="Modo"
                      value={p.moeda === 'AOA' ? p.modo : 'NU'}
                      disabled={p.moeda !== 'AOA'}
                      aoMudar={(v) =>
                        setPagamentos((x) => x.map((y) => (y.chave === p.chave ? { ...y, modo: v } : y)))
                      }
                      opcoes={(tabelas.modos_pagamento ?? []).map((m) => ({
                        valor: m.codigo,
                        rotulo: m.descricao,
                      }))}
                    />
                    <CampoSelecao
                      rotulo="Moeda"
                      value={p.moeda}
                      aoMudar={(v) =>
                        setPagamentos((x) =>
                          x.map((y) =>
                            y.chave === p.chave ? { ...y, moeda: v, modo: v === 'AOA' ? y.modo : 'NU' } : y,
                          ),
                        )
                      }
                      opcoes={moedas.map((m) => ({ valor: m.codigo, rotulo: m.codigo }))}
                    />
                    <CampoDinheiro
                      rotulo={`Valor (${p.moeda === 'AOA' ? 'Kz' : p.moeda})`}
                      valor={p.valor}
                      aoMudar={(v) =>
                        setPagamentos((x) => x.map((y) => (y.chave === p.chave ? { ...y, valor: v } : y)))
                      }
                      ajuda={
                        p.moeda !== 'AOA'
                          ? `Em numerário, a ${formatarNumero(moedas.find((m) => m.codigo === p.moeda)?.cambio ?? 0)} Kz.`
                          : undefined
                      }
                      minimo={0}
                    />
                    <Botao
                      tamanho="pequeno"
                      variante="discreto"
                      aria-label="Retirar pagamento"
                      onClick={() => setPagamentos((x) => x.filter((y) => y.chave !== p.chave))}
                    >
                      ✕
                    </Botao>
                  </div>
                ))}
                <dl className="totais">
                  <dt>Entregue</dt>
                  <dd>{kwanzas(troco.entregue)}</dd>
                  {troco.falta > 0 && (
                    <>
                      <dt>Falta</dt>
                      <dd data-falta>{kwanzas(troco.falta)}</dd>
                    </>
                  )}
                  <dt className="total">Troco</dt>
                  <dd className="total" data-troco>
                    {kwanzas(troco.troco)}
                  </dd>
                </dl>
                {troco.semNumerario && <p className="erro-campo">O troco só pode ser dado em numerário.</p>}
              </Cartao>
            )}

            <ErroFormulario mensagem={erro} />
            <div className="linha-accoes">
              <Botao
                variante="primario"
                tamanho="grande"
                largo
                aTrabalhar={aEmitir}
                onClick={() => void aoEmitir()}
              >
                Emitir {tipo ? tipo.descricao.toLowerCase() : 'documento'}
              </Botao>
              <Botao largo onClick={limpar}>
                Limpar
              </Botao>
            </div>
          </aside>
        </div>
      )}
      {pin && (
        <DialogoPin
          mensagem={pin.mensagem}
          aoFechar={() => setPin(null)}
          aoConfirmar={async (codigo) => {
            await emitir({ ...pin.pedido, autorizacao_pin: codigo });
            setPin(null);
          }}
        />
      )}
      {suspensos && <DialogoSuspensos aoFechar={() => setSuspensos(false)} aoRetomar={retomar} />}
    </>
  );
}

function Linhas({
  linhas,
  calculadas,
  nomeMoeda,
  comIva,
  mudar,
  remover,
}: {
  linhas: LinhaEditor[];
  calculadas: { total: number; desconto_pct: number }[];
  nomeMoeda: string;
  comIva: boolean;
  mudar: (k: number, m: Partial<LinhaEditor>) => void;
  remover: (k: number) => void;
}) {
  if (linhas.length === 0) return <p className="suave">Ainda sem linhas: procure ou leia um artigo.</p>;
  return (
    <div className="tabela-envolta">
      <table className="tabela tabela-precos linhas-documento" aria-label="Linhas do documento">
        <thead>
          <tr>
            <th>Artigo</th>
            <th className="num">Quantidade</th>
            <th className="num">
              Preço {comIva ? 'c/ IVA' : 's/ IVA'} ({nomeMoeda})
            </th>
            <th className="num">Desconto (%)</th>
            <th className="num">IVA</th>
            <th className="num">Total</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {linhas.map((l, i) => (
            <tr key={l.chave}>
              <td>
                <span className="mono">{l.referencia}</span> {l.descricao}
                {l.disponivel !== undefined && (
                  <div className="suave">Pode creditar até {formatarNumero(l.disponivel)}</div>
                )}
              </td>
              <td>
                <CampoNumero
                  rotulo={<span className="so-leitor">Quantidade de {l.descricao}</span>}
                  valor={l.quantidade}
                  aoMudar={(v) => mudar(l.chave, { quantidade: v })}
                  decimais={3}
                  minimo={0}
                  maximo={l.disponivel}
                />
              </td>
              <td>
                <CampoDinheiro
                  rotulo={<span className="so-leitor">Preço de {l.descricao}</span>}
                  valor={l.preco}
                  aoMudar={(v) => mudar(l.chave, { preco: v, precoMudado: true })}
                  minimo={0}
                />
              </td>
              <td>
                <CampoNumero
                  rotulo={<span className="so-leitor">Desconto de {l.descricao}</span>}
                  valor={l.desconto}
                  aoMudar={(v) => mudar(l.chave, { desconto: v, descontoMudado: true })}
                  decimais={4}
                  minimo={0}
                  maximo={100}
                />
              </td>
              <td className="num">{formatarNumero(l.taxa)} %</td>
              <td className="num" data-total-linha>
                {kwanzas(calculadas[i]?.total)}
              </td>
              <td>
                <Botao
                  tamanho="pequeno"
                  variante="discreto"
                  aria-label={'Retirar ' + l.descricao}
                  onClick={() => remover(l.chave)}
                >
                  ✕
                </Botao>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** The origin of a credit note: a search among the invoices of its side, then its creditable lines. */
function Origem({
  tipo,
  entidade,
  origem,
  aoEscolher,
  aoCreditar,
  comIva,
}: {
  tipo: TipoDocumento;
  entidade: EntidadeEscolhida | null;
  origem: DocumentoLista | null;
  aoEscolher: (o: DocumentoLista | null) => void;
  aoCreditar: (linhas: LinhaEditor[]) => void;
  comIva: boolean;
}) {
  const [q, setQ] = useState('');
  const candidatos = useCarga(origem ? null : 'documentos.listar', {
    grupo: tipo.grupo,
    estado: 'N',
    q: q.trim() || null,
    entidade_id: entidade?.id ?? null,
    limite: 50,
  });
  const creditavel = useCarga(origem ? 'documentos.creditavel' : null, { id: origem?.id ?? 0 });
  const doc = useCarga(origem ? 'documentos.obter' : null, { id: origem?.id ?? 0 });

  if (!origem) {
    const lista = (candidatos.dados ?? []).filter((d) => origemCreditavel(tipo, d)).slice(0, 10);
    return (
      <Cartao titulo="Documento de origem">
        <CampoTexto
          rotulo="Procurar o documento a creditar"
          value={q}
          aoMudar={setQ}
          placeholder="Número, cliente ou NIF"
        />
        {candidatos.erro && <p className="erro-campo">{candidatos.erro}</p>}
        <ul className="resultados" aria-label="Documentos que se podem creditar">
          {lista.map((d) => (
            <li key={d.id}>
              <button type="button" onClick={() => aoEscolher(d)}>
                <strong>{d.numero_doc}</strong> {d.entidade_nome}{' '}
                <span className="suave">
                  {dataHora(d.data_hora)} · {kwanzas(d.total)}
                </span>
              </button>
            </li>
          ))}
          {candidatos.dados && lista.length === 0 && <li className="suave">Nenhum documento.</li>}
        </ul>
      </Cartao>
    );
  }

  const creditarTudo = () => {
    if (!creditavel.dados || !doc.dados) return;
    const porArtigo = new Map(doc.dados.linhas.map((l) => [l.artigo_id, l]));
    aoCreditar(
      creditavel.dados.artigos
        .filter((a) => a.disponivel > 0)
        .map((a) => {
          const l = porArtigo.get(a.artigo_id);
          const taxa = l?.taxa_iva_pct ?? 0;
          const base = comIva
            ? (l?.pvp_unitario ?? arredondar(((l?.preco_unitario ?? 0) * (100 + taxa)) / 100))
            : (l?.preco_unitario ?? 0);
          return {
            chave: chave(),
            artigo_id: a.artigo_id,
            referencia: l?.referencia ?? '',
            descricao: a.descricao,
            unidade: l?.unidade ?? null,
            taxa,
            quantidade: formatarNumero(a.disponivel),
            preco: formatarKz(base),
            precoBase: base,
            precoMudado: false,
            desconto: l?.desconto_pct ? formatarNumero(l.desconto_pct) : '',
            descontoMudado: false,
            disponivel: a.disponivel,
          };
        }),
    );
  };

  return (
    <Cartao
      titulo={'A creditar: ' + origem.numero_doc}
      accoes={
        <Botao tamanho="pequeno" onClick={() => aoEscolher(null)}>
          Mudar
        </Botao>
      }
    >
      {creditavel.erro && <p className="erro-campo">{creditavel.erro}</p>}
      {creditavel.dados && (
        <>
          <table className="tabela" aria-label="Linhas que se podem creditar">
            <thead>
              <tr>
                <th>Artigo</th>
                <th className="num">Facturado</th>
                <th className="num">Já creditado</th>
                <th className="num">Disponível</th>
              </tr>
            </thead>
            <tbody>
              {creditavel.dados.artigos.map((a) => (
                <tr key={a.artigo_id}>
                  <td>{a.descricao}</td>
                  <td className="num">{formatarNumero(a.facturado)}</td>
                  <td className="num">{formatarNumero(a.creditado)}</td>
                  <td className="num">{formatarNumero(a.disponivel)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p>
            Ainda por creditar: <strong>{kwanzas(creditavel.dados.disponivel)}</strong> de{' '}
            {kwanzas(creditavel.dados.total)}.
          </p>
          <div className="linha-accoes">
            <Botao onClick={creditarTudo} disabled={!doc.dados}>
              Creditar o disponível
            </Botao>
          </div>
        </>
      )}
    </Cartao>
  );
}

function DialogoSuspensos({
  aoFechar,
  aoRetomar,
}: {
  aoFechar: () => void;
  aoRetomar: (d: Rascunho) => void;
}) {
  const lista = useCarga('suspensos.listar');
  const [erro, setErro] = useState<string | null>(null);
  return (
    <Dialogo
      titulo="Vendas suspensas"
      aoFechar={aoFechar}
      largo
      rodape={<Botao onClick={aoFechar}>Fechar</Botao>}
    >
      <ErroFormulario mensagem={erro ?? lista.erro} />
      {lista.dados?.length === 0 && <p className="suave">Não há vendas suspensas neste posto.</p>}
      <ul className="lista-simples">
        {lista.dados?.map((s) => (
          <li key={s.id} className="linha-lista">
            <span>
              <strong>{s.descricao ?? 'Venda'}</strong> {s.entidade_nome ?? 'Consumidor final'}{' '}
              <span className="suave">
                {dataHora(s.criado_em)} · {s.utilizador} · {kwanzas(s.total)}
              </span>
            </span>
            <span>
              <Botao
                tamanho="pequeno"
                variante="primario"
                onClick={async () => {
                  try {
                    const r = await chamar('suspensos.abrir', { id: s.id });
                    aoRetomar(r.dados as Rascunho);
                  } catch (e) {
                    setErro(mensagemDeErro(e));
                  }
                }}
              >
                Retomar
              </Botao>{' '}
              <Botao
                tamanho="pequeno"
                variante="perigo"
                onClick={async () => {
                  try {
                    await chamar('suspensos.eliminar', { id: s.id });
                    await lista.recarregar();
                  } catch (e) {
                    setErro(mensagemDeErro(e));
                  }
                }}
              >
                Eliminar
              </Botao>
            </span>
          </li>
        ))}
      </ul>
    </Dialogo>
  );
}
