// The document editor's state in one reducer: what the user has typed and chosen (the texts as typed), the
// changes each action makes, what a change of type keeps, and the two readings of that state the screen
// needs: the preview of the totals and payments, and the request to "documentos.emitir". The parts of the
// editor (header, lines, totals, payment) draw from the state and dispatch actions; none holds a copy.
import { formatarKz, formatarNumero, lerDinheiro, lerNumero, somarDias } from '../../ui';
import type { Entidade, DocumentoPendente } from '../entidades/metodos';
import {
  arredondar,
  calcularTotais,
  calcularTroco,
  precoEmKwanzas,
  type PagamentoEntrada,
  type ValorPago,
} from './calculo';
import { erroDosPagamentos } from './mensagens';
import type { Vendedor } from '../rh/metodos';
import type {
  Auxiliares,
  Creditavel,
  DocumentoLista,
  EmitirIn,
  LinhaDocumento,
  LinhaEmitir,
  PagamentoEmitir,
  TipoDocumento,
} from './metodos';
import type { Forma } from './tipos';

export type EntidadeEscolhida = Pick<Entidade, 'id' | 'nome' | 'nif'> & {
  nivel_preco?: number | null;
  /** The customer's usual seller and withholding, which its documents take when chosen. */
  vendedor_id?: number | null;
  retencao?: string | null;
};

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
  /** In a document whose prices exclude VAT, the price with VAT the line starts from while its price is
   *  left alone (an article priced with VAT, or a credited line that was): the customer pays that for each
   *  unit. */
  pvpBase?: number;
  precoMudado: boolean;
  desconto: string;
  descontoMudado: boolean;
  /** The quantity a credit note may still take back (none for other documents). */
  disponivel?: number;
  /** The article keeps lots: a document that brings it in or counts it names the lot of the line. */
  comLote?: boolean;
  /** The lot's code and its expiry date ("YYYY-MM-DD" or ""), as typed. */
  lote?: string;
  validade?: string;
  /** What a line made from another document (an invoice from a pro-forma) keeps of it while its price is
   *  left alone: the price it had, with or without VAT, and its text. */
  daOrigem?: Pick<LinhaEmitir, 'preco_unitario' | 'pvp_unitario' | 'descricao'>;
  /** On a credit note, what the customer paid for the units still to credit: the line takes its share of it
   *  while its price and discount are left alone. */
  pago?: ValorPago;
}

export interface Liquidacao {
  documento: DocumentoPendente;
  marcado: boolean;
  valor: string;
}

export interface LinhaPagamento {
  chave: number;
  modo: string;
  moeda: string;
  valor: string;
  /** The treasury account chosen for the money (an id as text); none: the mode's own. */
  conta?: string;
}

export interface LinhaRetencao {
  chave: number;
  codigo: string;
  percentagem: string;
  valor: string;
  /** Put there as the usual withholding of the customer or supplier chosen: it goes with a change of them. */
  doCliente?: boolean;
}

export interface LinhaCusto {
  chave: number;
  tipo: string;
  descricao: string;
  valor: string;
}

export interface Transporte {
  carga_local: string;
  carga_data: string;
  descarga_local: string;
  matricula: string;
  motorista: string;
}

/** What a parked sale keeps, to take it back as it was. */
export interface Rascunho {
  tipo: string;
  entidade: EntidadeEscolhida | null;
  linhas: LinhaEditor[];
  descontoGlobal: string;
  modoGlobal: 'pct' | 'valor';
  observacoes: string;
  vendedor?: number | null;
}

export interface EstadoEditor {
  codigoTipo: string;
  entidade: EntidadeEscolhida | null;
  linhas: LinhaEditor[];
  descontoGlobal: string;
  modoGlobal: 'pct' | 'valor';
  moeda: string;
  cambio: string;
  serie: string;
  observacoes: string;
  /** The sale's seller (an employee), or none. */
  vendedor: number | null;
  /** The seller came with the customer chosen: another customer brings theirs, or none. */
  vendedorDoCliente: boolean;
  referencia: string;
  motivo: string;
  prazo: string;
  /** The due date typed ("YYYY-MM-DD", "" when none); while none is typed the form shows the one the payment
   *  term gives, and the emission sets it. */
  vencimento: string;
  vencimentoEscrito: boolean;
  enderecoEntrega: string;
  armazem: string;
  armazemDestino: string;
  origem: DocumentoLista | null;
  liquidar: Liquidacao[];
  retencoes: LinhaRetencao[];
  pagamentos: LinhaPagamento[];
  custos: LinhaCusto[];
  valorAdiantamento: string;
  externo: { numero: string; data: string; hash: string };
  transporte: Transporte;
  manual: boolean;
  manualDados: { numero: string; data: string };
  erro: string | null;
  /** A back-end message that belongs under one field, named as the state's key ("motivo", "serie"). */
  erroCampo: { campo: string; mensagem: string } | null;
}

export function estadoInicial(codigoTipo: string): EstadoEditor {
  return {
    codigoTipo,
    entidade: null,
    linhas: [],
    descontoGlobal: '',
    modoGlobal: 'pct',
    moeda: 'AOA',
    cambio: '',
    serie: '',
    observacoes: '',
    vendedor: null,
    vendedorDoCliente: false,
    referencia: '',
    motivo: '',
    prazo: '',
    vencimento: '',
    vencimentoEscrito: false,
    enderecoEntrega: '',
    armazem: '',
    armazemDestino: '',
    origem: null,
    liquidar: [],
    retencoes: [],
    pagamentos: [],
    custos: [],
    valorAdiantamento: '',
    externo: { numero: '', data: '', hash: '' },
    transporte: { carga_local: '', carga_data: '', descarga_local: '', matricula: '', motorista: '' },
    manual: false,
    manualDados: { numero: '', data: '' },
    erro: null,
    erroCampo: null,
  };
}

/** The fields a plain action sets as they come (texts, choices and the error). */
type Simples =
  | 'codigoTipo'
  | 'entidade'
  | 'descontoGlobal'
  | 'modoGlobal'
  | 'cambio'
  | 'serie'
  | 'observacoes'
  | 'referencia'
  | 'motivo'
  | 'prazo'
  | 'enderecoEntrega'
  | 'armazem'
  | 'armazemDestino'
  | 'liquidar'
  | 'valorAdiantamento'
  | 'erro';

/** The repeated rows of the form, each with its own key. */
interface Listas {
  linhas: LinhaEditor;
  retencoes: LinhaRetencao;
  pagamentos: LinhaPagamento;
  custos: LinhaCusto;
}
type Lista = keyof Listas;

export type AccaoEditor =
  | { [K in Simples]: { tipo: 'mudar'; campo: K; valor: EstadoEditor[K] } }[Simples]
  | { [L in Lista]: { tipo: 'juntar'; lista: L; linha: Omit<Listas[L], 'chave'> } }[Lista]
  | { [L in Lista]: { tipo: 'mudarLinha'; lista: L; chave: number; m: Partial<Listas[L]> } }[Lista]
  | { tipo: 'retirar'; lista: Lista; chave: number }
  | { tipo: 'juntarArtigo'; linha: Omit<LinhaEditor, 'chave'>; repetir: boolean }
  | { tipo: 'juntarLinhas'; linhas: Omit<LinhaEditor, 'chave'>[] }
  /** The due date field changed: a date, "" (emptied) or null (a text that is no date yet); `mostrado` is
   *  the date it showed. */
  | { tipo: 'vencimento'; valor: string | null; mostrado: string }
  /** A document made from another (an invoice from a pro-forma): its customer, its lines and its data. */
  | { tipo: 'converter'; conversao: Conversao }
  | { tipo: 'creditar'; linhas: Omit<LinhaEditor, 'chave'>[] }
  | { tipo: 'moeda'; moeda: string }
  | { tipo: 'manual'; manual: boolean }
  | { tipo: 'origem'; origem: DocumentoLista | null }
  | { tipo: 'mudarLiquidacao'; indice: number; m: Partial<Liquidacao> }
  | { tipo: 'externo'; m: Partial<EstadoEditor['externo']> }
  | { tipo: 'transporte'; m: Partial<Transporte> }
  | { tipo: 'manualDados'; m: Partial<EstadoEditor['manualDados']> }
  | { tipo: 'tipoMudou'; antes: TipoDocumento | undefined; depois: TipoDocumento }
  | {
      tipo: 'entidade';
      entidade: EntidadeEscolhida | null;
      /** The customer's usual seller, when it is one of the sellers; else none. */
      vendedor: number | null;
      /** The usual withholding to offer, when the document takes it; else none. */
      retencao: string | null;
    }
  | { tipo: 'vendedor'; vendedor: number | null }
  | { tipo: 'retencaoDoCliente'; codigo: string }
  | { tipo: 'erroCampo'; campo: string; mensagem: string }
  | { tipo: 'limpar' }
  | { tipo: 'retomar'; rascunho: Rascunho };

/** What a document made from another takes of it. */
export interface Conversao {
  codigoTipo: string;
  origem: DocumentoLista;
  entidade: EntidadeEscolhida | null;
  linhas: Omit<LinhaEditor, 'chave'>[];
  vendedor: number | null;
  referencia: string;
  enderecoEntrega: string;
}

/** The back end's message for a field of the form, when it has one. */
export function erroDe(e: EstadoEditor, campo: string): string | null {
  return e.erroCampo?.campo === campo ? e.erroCampo.mensagem : null;
}

export type CampoDeTexto = { [K in Simples]: EstadoEditor[K] extends string ? K : never }[Simples];

/** The action that sets one text field of the form as typed. */
export function mudarTexto(campo: CampoDeTexto, valor: string): AccaoEditor {
  return { tipo: 'mudar', campo, valor } as AccaoEditor;
}

let proxima = 1;
/** A key for a new row, unique in this page. */
export const novaChave = () => proxima++;

export const lerNumeroOuNulo = (t: string, casas = 6): number | null => {
  const r = lerNumero(t, { decimais: casas });
  return 'valor' in r ? r.valor : null;
};
export const lerDinheiroOuNulo = (t: string): number | null => {
  const r = lerDinheiro(t);
  return 'valor' in r ? r.valor : null;
};

export function reduzirEditor(e: EstadoEditor, a: AccaoEditor): EstadoEditor {
  // A field's message goes as soon as the field changes.
  const mudou = a.tipo === 'mudar' ? a.campo : a.tipo === 'moeda' || a.tipo === 'manual' ? 'serie' : a.tipo;
  if (e.erroCampo && (e.erroCampo.campo === mudou || mudou === 'erro')) e = { ...e, erroCampo: null };
  // A refusal of the amounts paid goes as soon as the payments change: it spoke of the old ones.
  if ('lista' in a && a.lista === 'pagamentos' && erroDosPagamentos(e.erro)) e = { ...e, erro: null };
  switch (a.tipo) {
    case 'mudar':
      return { ...e, [a.campo]: a.valor };
    case 'juntar':
      return { ...e, [a.lista]: [...e[a.lista], { ...a.linha, chave: novaChave() }] };
    case 'mudarLinha':
      return {
        ...e,
        [a.lista]: (e[a.lista] as { chave: number }[]).map((l) =>
          l.chave === a.chave ? { ...l, ...a.m } : l,
        ),
      };
    case 'retirar':
      return { ...e, [a.lista]: (e[a.lista] as { chave: number }[]).filter((l) => l.chave !== a.chave) };
    case 'juntarLinhas':
      return { ...e, linhas: [...e.linhas, ...a.linhas.map((l) => ({ ...l, chave: novaChave() }))] };
    case 'vencimento':
      // A text still being typed keeps the date shown, so that the field is not refilled under the keys.
      return a.valor === null
        ? { ...e, vencimento: a.mostrado, vencimentoEscrito: true }
        : { ...e, vencimento: a.valor, vencimentoEscrito: a.valor !== '' };
    case 'converter': {
      const c = a.conversao;
      return {
        ...e,
        codigoTipo: c.codigoTipo,
        origem: c.origem,
        entidade: c.entidade,
        linhas: c.linhas.map((l) => ({ ...l, chave: novaChave() })),
        vendedor: c.vendedor,
        vendedorDoCliente: false,
        referencia: c.referencia,
        enderecoEntrega: c.enderecoEntrega,
        descontoGlobal: '',
        pagamentos: [],
        liquidar: [],
        erro: null,
        erroCampo: null,
      };
    }
    case 'juntarArtigo': {
      // A type that does not repeat lines adds the quantity to the article's line.
      const existente = e.linhas.find((l) => l.artigo_id === a.linha.artigo_id);
      if (!a.repetir && existente) {
        const mais = lerNumeroOuNulo(a.linha.quantidade) ?? 1;
        return {
          ...e,
          linhas: e.linhas.map((l) =>
            l === existente
              ? { ...l, quantidade: formatarNumero((lerNumeroOuNulo(l.quantidade) ?? 0) + mais) }
              : l,
          ),
        };
      }
      return { ...e, linhas: [...e.linhas, { ...a.linha, chave: novaChave() }] };
    }
    case 'creditar':
      return { ...e, linhas: a.linhas.map((l) => ({ ...l, chave: novaChave() })) };
    case 'moeda':
      return { ...e, moeda: a.moeda, cambio: '' };
    case 'manual':
      return { ...e, manual: a.manual, serie: '' };
    case 'origem': {
      const o = a.origem;
      return {
        ...e,
        origem: o,
        linhas: [],
        entidade:
          o && o.entidade_id && !e.entidade
            ? { id: o.entidade_id, nome: o.entidade_nome, nif: o.entidade_nif }
            : e.entidade,
      };
    }
    case 'mudarLiquidacao':
      return { ...e, liquidar: e.liquidar.map((l, i) => (i === a.indice ? { ...l, ...a.m } : l)) };
    case 'externo':
      return { ...e, externo: { ...e.externo, ...a.m } };
    case 'transporte':
      return { ...e, transporte: { ...e.transporte, ...a.m } };
    case 'manualDados':
      return { ...e, manualDados: { ...e.manualDados, ...a.m } };
    case 'tipoMudou': {
      // A new type keeps the customer and the lines where they still make sense.
      const { antes, depois } = a;
      const outroLado = !antes || antes.entidade !== depois.entidade;
      const outrasLinhas =
        !antes || antes.grupo !== depois.grupo || depois.credito === 1 || antes.credito === 1;
      return {
        ...e,
        entidade: outroLado ? null : e.entidade,
        retencoes: outroLado ? e.retencoes.filter((r) => !r.doCliente) : e.retencoes,
        vendedor: depois.grupo === 'VENDAS' ? e.vendedor : null,
        vendedorDoCliente: depois.grupo === 'VENDAS' && e.vendedorDoCliente,
        linhas: outrasLinhas ? [] : e.linhas,
        // An invoice made from a pro-forma stays so as an invoice-receipt; any other origin goes.
        origem: e.origem && recebeConversao(antes) && recebeConversao(depois) ? e.origem : null,
        liquidar: [],
        pagamentos: [],
        serie: '',
        manual: false,
        erroCampo: null,
      };
    }
    case 'entidade': {
      // The customer's usual seller and withholding come with it; what came with the one before goes.
      const retencoes = e.retencoes.filter((r) => !r.doCliente);
      if (a.retencao && !retencoes.some((r) => r.codigo === a.retencao))
        retencoes.push({
          chave: novaChave(),
          codigo: a.retencao,
          percentagem: '',
          valor: '',
          doCliente: true,
        });
      const vendedor = a.vendedor ?? (e.vendedorDoCliente ? null : e.vendedor);
      return {
        ...e,
        entidade: a.entidade,
        retencoes,
        vendedor,
        vendedorDoCliente: a.vendedor !== null || (e.vendedorDoCliente && vendedor !== null),
      };
    }
    case 'vendedor':
      return { ...e, vendedor: a.vendedor, vendedorDoCliente: false };
    case 'retencaoDoCliente':
      return e.retencoes.some((r) => r.codigo === a.codigo)
        ? e
        : {
            ...e,
            retencoes: [
              ...e.retencoes,
              { chave: novaChave(), codigo: a.codigo, percentagem: '', valor: '', doCliente: true },
            ],
          };
    case 'erroCampo':
      return { ...e, erro: null, erroCampo: { campo: a.campo, mensagem: a.mensagem } };
    case 'limpar':
      return {
        ...e,
        erroCampo: null,
        entidade: null,
        linhas: [],
        referencia: '',
        motivo: '',
        enderecoEntrega: '',
        prazo: '',
        vencimento: '',
        vencimentoEscrito: false,
        liquidar: e.liquidar.map((l) => ({ ...l, marcado: false })),
        valorAdiantamento: '',
        externo: { numero: '', data: '', hash: '' },
        transporte: estadoInicial('').transporte,
        manual: false,
        manualDados: { numero: '', data: '' },
        descontoGlobal: '',
        observacoes: '',
        vendedor: null,
        vendedorDoCliente: false,
        pagamentos: [],
        retencoes: [],
        custos: [],
        origem: null,
        erro: null,
      };
    case 'retomar': {
      const d = a.rascunho;
      return {
        ...e,
        codigoTipo: d.tipo,
        entidade: d.entidade,
        linhas: d.linhas.map((l) => ({ ...l, chave: novaChave() })),
        descontoGlobal: d.descontoGlobal,
        modoGlobal: d.modoGlobal,
        observacoes: d.observacoes,
        vendedor: d.vendedor ?? null,
        vendedorDoCliente: false,
      };
    }
  }
}

/** The document brings goods in from a supplier or the shop itself, or counts them: a line of an article
 *  that keeps lots names its lot (a credit note takes the lot of the line it credits). */
export function pedeLote(tipo: TipoDocumento | undefined): boolean {
  return !!tipo && ((tipo.stock === 1 && tipo.credito !== 1) || tipo.stock === 3);
}

/** The document counts the stock (an inventory): its lines hold counted quantities. */
export function contaStock(tipo: TipoDocumento | undefined): boolean {
  return tipo?.stock === 3;
}

/** The documents a pro-forma, a quotation or an order is invoiced by. */
export function recebeConversao(tipo: Pick<TipoDocumento, 'codigo'> | undefined): boolean {
  return tipo?.codigo === 'FT' || tipo?.codigo === 'FR';
}

/** The due date the form shows: the one typed, else the issue day (a manual document's own date) plus the
 *  days of the payment term chosen; "" without either. */
export function vencimentoMostrado(e: EstadoEditor, prazos: Auxiliares['prazos'], hoje: string): string {
  if (e.vencimentoEscrito) return e.vencimento;
  const prazo = prazos.find((p) => p.codigo === e.prazo);
  if (!prazo) return '';
  const emissao = e.manual && e.manualDados.data ? e.manualDados.data : hoje;
  return somarDias(emissao, prazo.dias);
}

/** Something of the document has been typed or chosen, which leaving or clearing it would lose. */
export function temDados(e: EstadoEditor): boolean {
  return (
    !!e.entidade ||
    e.linhas.length > 0 ||
    e.pagamentos.length > 0 ||
    e.custos.length > 0 ||
    !!e.origem ||
    e.liquidar.some((l) => l.marcado) ||
    [e.observacoes, e.valorAdiantamento, e.referencia, e.motivo, e.externo.numero].some(
      (t) => t.trim() !== '',
    )
  );
}

/** A sale with articles names its seller (an invoice, a credit or debit note, a quotation, a guide). */
export function temVendedor(tipo: TipoDocumento | undefined, forma: Forma | null): boolean {
  return !!tipo && !!forma && tipo.grupo === 'VENDAS' && forma.linhas;
}

/** The document takes withholdings (a receipt or payment, or a document with articles that is not stock). */
export function levaRetencoes(forma: Forma | null): boolean {
  return !!forma && (forma.recibo || (forma.linhas && !forma.stock));
}

/** The documents where the usual withholding of a customer or supplier is offered: its invoices (not a credit
 * note, a quotation or a guide) and its receipts or payments. */
export function ofereceRetencaoHabitual(tipo: TipoDocumento | undefined, forma: Forma | null): boolean {
  if (!tipo || !forma || forma.credito) return false;
  return forma.recibo || tipo.classe === 'VENDA' || tipo.classe === 'COMPRA';
}

/** What the state is read against: the chosen type and the tables of the program. */
export interface ContextoEditor {
  tipo: TipoDocumento | undefined;
  forma: Forma | null;
  /** The prices are written with VAT (a sale where the prices include it). */
  comIva: boolean;
  moedas: Auxiliares['moedas'];
  retencoes: Auxiliares['retencoes'];
  /** The sellers the document may name. */
  vendedores: Vendedor[];
}

/** The line that credits what is left of an article of the origin (its lines, in line order), as the back
 *  end will price it while its price and discount are left alone: the origin's price (the average of the
 *  article's lines when they differ), the discount the customer had on the units left, and its share of
 *  what was paid for them. The VAT and discount left are taken in proportion to the value left. */
export function linhaACreditar(
  a: Creditavel['artigos'][number],
  linhas: readonly LinhaDocumento[],
  comIva: boolean,
): Omit<LinhaEditor, 'chave'> {
  const doArtigo = linhas.filter((l) => l.artigo_id === a.artigo_id);
  const [l] = doArtigo;
  const taxa = l?.taxa_iva_pct ?? 0;
  const somar = (f: (x: LinhaDocumento) => number) => doArtigo.reduce((s, x) => s + f(x), 0);
  const umPreco = doArtigo.every(
    (x) => x.preco_unitario === l.preco_unitario && x.pvp_unitario === l.pvp_unitario,
  );
  const quantidade = somar((x) => x.quantidade);
  const preco =
    umPreco || quantidade <= 0
      ? (l?.preco_unitario ?? 0)
      : arredondar(somar((x) => x.total - x.valor_iva + x.valor_desconto) / quantidade);
  const pvp = umPreco && l?.pvp_unitario != null ? l.pvp_unitario : arredondar((preco * (100 + taxa)) / 100);
  const parte = (v: number) => {
    const total = somar((x) => x.total);
    return total > 0 ? arredondar((v * a.valor_disponivel) / total) : 0;
  };
  const pago: ValorPago = {
    quantidade: a.disponivel,
    total: a.valor_disponivel,
    iva: parte(somar((x) => x.valor_iva)),
    desconto: parte(somar((x) => x.valor_desconto)),
  };
  const liquido = pago.total - pago.iva;
  const bruto = liquido + pago.desconto;
  const desconto = bruto < 1 ? 0 : arredondar((pago.desconto * 1000000) / bruto) / 10000;
  // A line that started from its price with VAT is credited from it (the emission does the same).
  const base = comIva ? pvp : preco;
  return {
    artigo_id: a.artigo_id,
    referencia: l?.referencia ?? '',
    descricao: a.descricao,
    unidade: l?.unidade ?? null,
    taxa,
    quantidade: formatarNumero(a.disponivel),
    preco: formatarKz(base),
    precoBase: base,
    ...(!comIva && l?.pvp_unitario != null ? { pvpBase: pvp } : {}),
    precoMudado: false,
    desconto: desconto ? formatarNumero(desconto) : '',
    descontoMudado: false,
    disponivel: a.disponivel,
    pago,
  };
}

/** Kwanza per unit of the document's currency: the one typed, else the table's. */
export function cambioDoDocumento(e: EstadoEditor, c: Pick<ContextoEditor, 'moedas'>): number {
  if (e.moeda === 'AOA') return 1;
  return lerNumeroOuNulo(e.cambio) ?? c.moedas.find((m) => m.codigo === e.moeda)?.cambio ?? 1;
}

/** The preview: the totals of the lines, what the document comes to, the withholdings, the payments and the
 * change. A preview only; the document issued is what the back end answers. */
export function previa(e: EstadoEditor, c: ContextoEditor) {
  const { forma, comIva } = c;
  const cambioDoc = cambioDoDocumento(e, c);
  const precoKz = (l: LinhaEditor): number => {
    if (!l.precoMudado) return l.precoBase;
    const p = lerDinheiroOuNulo(l.preco) ?? 0;
    return comIva ? p : precoEmKwanzas(p, e.moeda, cambioDoc);
  };
  const globalNumero = lerNumeroOuNulo(e.descontoGlobal, e.modoGlobal === 'pct' ? 4 : 2) ?? 0;
  const totais = calcularTotais(
    e.linhas.map((l) => {
      const pvp = !comIva && !l.precoMudado ? l.pvpBase : undefined;
      return {
        quantidade: lerNumeroOuNulo(l.quantidade) ?? 0,
        preco: pvp ?? precoKz(l),
        desconto: lerNumeroOuNulo(l.desconto, 4) ?? 0,
        taxa: l.taxa,
        comIva: comIva || pvp !== undefined,
        pago: l.precoMudado || l.descontoMudado ? undefined : l.pago,
      };
    }),
    {
      comIva,
      descontoGlobalPct: e.modoGlobal === 'pct' ? globalNumero : 0,
      descontoGlobalValor: e.modoGlobal === 'valor' ? (lerDinheiroOuNulo(e.descontoGlobal) ?? 0) : 0,
    },
  );
  const totalLiquidado = e.liquidar
    .filter((l) => l.marcado)
    .reduce((s, l) => s + (lerDinheiroOuNulo(l.valor) ?? 0), 0);
  const totalDocumento = forma?.recibo
    ? totalLiquidado
    : forma?.adiantamento
      ? (lerDinheiroOuNulo(e.valorAdiantamento) ?? 0)
      : totais.total;
  const retencoes = e.retencoes.map((r) => {
    const t = c.retencoes.find((x) => x.codigo === r.codigo);
    const pct = lerNumeroOuNulo(r.percentagem, 4) ?? t?.percentagem ?? 0;
    const valorDado = forma?.recibo ? lerDinheiroOuNulo(r.valor) : null;
    const base = t?.base === 'IVA' ? totais.total_iva : totais.total_liquido;
    // On a receipt the base is the settled part of each document, which only the back end knows.
    const valor = valorDado ?? (forma?.recibo ? null : arredondar((base * Math.min(100, pct)) / 100));
    return { ...r, descricao: t?.descricao ?? r.codigo, pct, calculado: valor };
  });
  const totalRetencao = retencoes.reduce((s, r) => s + (r.calculado ?? 0), 0);
  const aPagar = totalDocumento - totalRetencao;
  const pagamentos: PagamentoEntrada[] = e.pagamentos.map((p) => {
    const v = lerDinheiroOuNulo(p.valor) ?? 0;
    if (p.moeda !== 'AOA') {
      const cambio = c.moedas.find((m) => m.codigo === p.moeda)?.cambio ?? 0;
      return { modo: 'NU', valor: 0, moeda: p.moeda, valor_moeda: v, cambio };
    }
    return { modo: p.modo, valor: v };
  });
  const troco = calcularTroco(aPagar, pagamentos);
  return {
    cambioDoc,
    globalNumero,
    totais,
    totalDocumento,
    retencoes,
    totalRetencao,
    aPagar,
    pagamentos,
    troco,
  };
}

export type Previa = ReturnType<typeof previa>;

/** The request to issue the document, or the text that says what is missing. */
export function pedidoDeEmissao(e: EstadoEditor, c: ContextoEditor, p: Previa): EmitirIn | string {
  const { tipo, forma, comIva } = c;
  if (!tipo || !forma) return 'Escolha o tipo de documento.';
  const texto = (t: string) => (t.trim() === '' ? null : t.trim());
  const r: EmitirIn = {
    tipo: tipo.codigo,
    entidade_id: e.entidade?.id ?? null,
    serie: texto(e.serie),
    observacoes: texto(e.observacoes),
    referencia: texto(e.referencia),
  };
  if (forma.credito || tipo.codigo === 'ND' || tipo.codigo === 'VND') r.motivo = texto(e.motivo);
  if (forma.credito) {
    if (!e.origem) return 'Escolha o documento de origem.';
    r.doc_origem_id = e.origem.id;
  } else if (e.origem && recebeConversao(tipo)) r.doc_origem_id = e.origem.id;
  if (forma.linhas) {
    if (e.linhas.length === 0) return 'Junte pelo menos um artigo.';
    const ls: NonNullable<EmitirIn['linhas']> = [];
    for (const l of e.linhas) {
      const q = lerNumeroOuNulo(l.quantidade);
      if (q === null) return `Quantidade inválida em «${l.descricao}».`;
      const linha: NonNullable<EmitirIn['linhas']>[number] = { artigo_id: l.artigo_id, quantidade: q };
      if (l.comLote && pedeLote(tipo)) {
        const lote = (l.lote ?? '').trim();
        if (!lote) return `Indique o lote de "${l.descricao}" (artigo com controlo de lotes).`;
        linha.lote = lote;
        if (l.validade) linha.validade = l.validade;
      }
      if (!l.precoMudado && l.daOrigem) Object.assign(linha, l.daOrigem);
      if (l.precoMudado) {
        const v = lerDinheiroOuNulo(l.preco);
        if (v === null) return `Preço inválido em «${l.descricao}».`;
        if (comIva) linha.pvp_unitario = v;
        else linha.preco_unitario = v;
      }
      if (l.descontoMudado) {
        const d = lerNumeroOuNulo(l.desconto, 4);
        if (d === null || d < 0 || d > 100) return `Desconto inválido em «${l.descricao}».`;
        linha.desconto_pct = d;
      }
      ls.push(linha);
    }
    r.linhas = ls;
    if (e.descontoGlobal.trim() !== '') {
      if (e.modoGlobal === 'pct') r.desconto_global_pct = p.globalNumero;
      else r.desconto_global_valor = lerDinheiroOuNulo(e.descontoGlobal) ?? 0;
    }
    if (!forma.stock && e.moeda !== 'AOA') {
      r.moeda = e.moeda;
      r.cambio = p.cambioDoc;
    }
  }
  if (forma.recibo) {
    r.liquidar = e.liquidar
      .filter((l) => l.marcado)
      .map((l) => ({ documento_id: l.documento.id, valor: lerDinheiroOuNulo(l.valor) ?? 0 }));
  }
  if (forma.adiantamento) r.valor = lerDinheiroOuNulo(e.valorAdiantamento);
  if (temVendedor(tipo, forma) && e.vendedor !== null) r.vendedor_id = e.vendedor;
  if (e.retencoes.length > 0 && levaRetencoes(forma))
    r.retencoes = e.retencoes.map((x) => ({
      codigo: x.codigo,
      percentagem: lerNumeroOuNulo(x.percentagem, 4),
      valor: forma.recibo ? lerDinheiroOuNulo(x.valor) : null,
    }));
  if (forma.pago)
    r.pagamentos = e.pagamentos.map((x, i) => {
      const en = p.pagamentos[i];
      const pg: PagamentoEmitir = en.moeda
        ? {
            modo: 'NU',
            valor: arredondar((en.valor_moeda ?? 0) * (en.cambio ?? 0)),
            moeda: en.moeda,
            valor_moeda: en.valor_moeda,
          }
        : { modo: x.modo, valor: en.valor };
      // Money paid out leaves by the account chosen for it; a balance compensation moves none.
      if (forma.compra && x.conta && pg.modo !== 'CS') pg.conta_id = Number(x.conta);
      return pg;
    });
  if (forma.stock) {
    r.armazem_id = e.armazem ? Number(e.armazem) : null;
    if (forma.transferencia) r.armazem_destino_id = e.armazemDestino ? Number(e.armazemDestino) : null;
  }
  if (forma.compra && e.custos.length > 0)
    r.custos = e.custos.map((x) => ({
      tipo: x.tipo,
      descricao: texto(x.descricao),
      valor: lerDinheiroOuNulo(x.valor) ?? 0,
    }));
  if (forma.externo) {
    r.doc_externo = texto(e.externo.numero);
    r.doc_externo_data = texto(e.externo.data);
    r.doc_externo_hash = texto(e.externo.hash);
  }
  if (forma.transporte) {
    const t = Object.fromEntries(Object.entries(e.transporte).filter(([, v]) => v.trim() !== ''));
    r.transporte = Object.keys(t).length > 0 ? t : null;
  }
  if (tipo.conta_corrente === 1 && tipo.grupo !== 'STOCK') {
    r.prazo = texto(e.prazo);
    // Without a date typed the emission sets it by the term, from its own date of issue.
    r.data_vencimento = e.vencimentoEscrito ? texto(e.vencimento) : null;
  }
  if (tipo.grupo === 'VENDAS' && forma.linhas) r.endereco_entrega = texto(e.enderecoEntrega);
  if (e.manual) {
    if (!e.manualDados.numero.trim() || !e.manualDados.data)
      return 'Indique o número e a data do documento manual.';
    r.manual = { numero: e.manualDados.numero.trim(), data: e.manualDados.data };
  }
  return r;
}
