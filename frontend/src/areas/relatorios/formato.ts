// The reports' figures in the program's own form: the sales report's group labels (the back end writes dates as
// "2026-03-05", months as "2026-03" and rates as "IVA 14.0%") and the figures each grouping has, and the stock
// report's columns with their names, their order and the form of each value (money in kwanzas, quantities,
// dates day first).
import { formatarNumero, isoParaData, kwanzas } from '../../ui';

/** A sales group's label with its dates as dd/mm/aaaa, its months as mm/aaaa and its VAT rate as "IVA 14 %". */
export function rotuloDoGrupo(texto: string): string {
  return texto
    .replace(/\b(\d{4})-(\d{2})-(\d{2})\b/g, '$3/$2/$1')
    .replace(/\b(\d{4})-(\d{2})\b/g, '$2/$1')
    .replace(/IVA (-?\d+(?:\.\d+)?)%/g, (_, taxa: string) => `IVA ${formatarNumero(Number(taxa))} %`);
}

export interface FiguraVendas {
  chave: 'docs' | 'quantidade' | 'liquido' | 'iva' | 'total' | 'lucro' | 'irt';
  titulo: string;
  forma: 'numero' | 'quantidade' | 'dinheiro';
  /** 2 or 3: dropped first when the table is narrow. */
  prioridade?: 2 | 3;
}

/** Every figure a grouping of the sales report may give, in the order the report shows them. */
const FIGURAS_VENDAS: FiguraVendas[] = [
  { chave: 'docs', titulo: 'Documentos', forma: 'numero', prioridade: 2 },
  { chave: 'quantidade', titulo: 'Quantidade', forma: 'quantidade', prioridade: 3 },
  { chave: 'liquido', titulo: 'Sem IVA', forma: 'dinheiro', prioridade: 2 },
  { chave: 'iva', titulo: 'IVA', forma: 'dinheiro', prioridade: 3 },
  { chave: 'total', titulo: 'Total', forma: 'dinheiro' },
  { chave: 'lucro', titulo: 'Lucro', forma: 'dinheiro', prioridade: 2 },
  { chave: 'irt', titulo: 'IRT grupo C', forma: 'dinheiro' },
];

/**
 * The figures of a sales grouping: those its rows carry. A grouping of documents counts them and has no
 * quantity; a grouping of lines sums the quantities and counts no documents; the payment modes give their
 * documents and total only. A figure a grouping does not have is left out, not shown as 0.
 */
export function figurasDasVendas(linhas: Array<Record<string, unknown>>): FiguraVendas[] {
  return FIGURAS_VENDAS.filter((f) => linhas.some((l) => f.chave in l));
}

export type FormaValor = 'texto' | 'dinheiro' | 'quantidade' | 'data' | 'dias' | 'percentagem' | 'estado';

export interface ColunaStock {
  chave: string;
  titulo: string;
  forma: FormaValor;
  /** 2 or 3: dropped first when the table is narrow. */
  prioridade?: 2 | 3;
}

/** Every column the stock report's situations give, in the order the report shows them. */
const COLUNAS: ColunaStock[] = [
  { chave: 'referencia', titulo: 'Referência', forma: 'texto' },
  { chave: 'descricao', titulo: 'Artigo', forma: 'texto' },
  { chave: 'familia', titulo: 'Família', forma: 'texto', prioridade: 3 },
  { chave: 'subfamilia', titulo: 'Subfamília', forma: 'texto', prioridade: 3 },
  { chave: 'armazem', titulo: 'Armazém', forma: 'texto', prioridade: 3 },
  { chave: 'lote', titulo: 'Lote', forma: 'texto' },
  { chave: 'validade', titulo: 'Validade', forma: 'data' },
  { chave: 'dias_validade', titulo: 'Dias até à validade', forma: 'dias' },
  { chave: 'unidade', titulo: 'Unidade', forma: 'texto', prioridade: 2 },
  { chave: 'quantidade', titulo: 'Quantidade', forma: 'quantidade' },
  { chave: 'qtd_minima', titulo: 'Mínimo', forma: 'quantidade', prioridade: 2 },
  { chave: 'qtd_maxima', titulo: 'Máximo', forma: 'quantidade', prioridade: 2 },
  { chave: 'ultima_entrada', titulo: 'Última entrada', forma: 'data', prioridade: 3 },
  { chave: 'ultima_saida', titulo: 'Última saída', forma: 'data', prioridade: 2 },
  { chave: 'dias_sem_saida', titulo: 'Dias sem saída', forma: 'dias' },
  { chave: 'custo', titulo: 'Custo', forma: 'dinheiro', prioridade: 2 },
  { chave: 'custo_medio', titulo: 'Custo médio', forma: 'dinheiro', prioridade: 2 },
  { chave: 'valor_custo', titulo: 'Valor ao custo', forma: 'dinheiro' },
  { chave: 'taxa_pct', titulo: 'IVA', forma: 'percentagem', prioridade: 3 },
  { chave: 'preco1', titulo: 'Preço sem IVA', forma: 'dinheiro', prioridade: 2 },
  { chave: 'pvp1', titulo: 'PVP 1', forma: 'dinheiro' },
  { chave: 'pvp2', titulo: 'PVP 2', forma: 'dinheiro', prioridade: 3 },
  { chave: 'pvp3', titulo: 'PVP 3', forma: 'dinheiro', prioridade: 3 },
  { chave: 'pvp4', titulo: 'PVP 4', forma: 'dinheiro', prioridade: 3 },
  { chave: 'promo_atual', titulo: 'Promoção', forma: 'percentagem', prioridade: 3 },
  { chave: 'valor_venda', titulo: 'Valor de venda', forma: 'dinheiro' },
  { chave: 'lucro', titulo: 'Lucro esperado', forma: 'dinheiro' },
];

/** The price list's columns a shop may not use: the other price levels, the promotion, the subfamily. */
const OPCIONAIS_PRECOS = ['pvp2', 'pvp3', 'pvp4', 'promo_atual', 'subfamilia'];

/**
 * The columns of the rows of one situation: the known ones in the report's order, then any other the rows
 * carry (ids left out). The price list's cost value is always 0, so it is not shown there; nor are the price
 * levels, the promotion and the subfamily when no row has one (0 or nothing), so that the list of a shop that
 * sells at one price fits the screen.
 */
export function colunasDoStock(
  situacao: string,
  chaves: string[],
  linhas: ReadonlyArray<Record<string, unknown>> = [],
): ColunaStock[] {
  const ha = new Set(chaves.filter((k) => k !== 'id' && !k.endsWith('_id')));
  if (situacao === 'precos') {
    ha.delete('valor_custo');
    for (const k of OPCIONAIS_PRECOS)
      if (!linhas.some((l) => l[k] !== null && l[k] !== undefined && l[k] !== '' && l[k] !== 0)) ha.delete(k);
  }
  const conhecidas = COLUNAS.filter((c) => ha.has(c.chave));
  const outras = [...ha]
    .filter((k) => !COLUNAS.some((c) => c.chave === k))
    .map((k): ColunaStock => ({ chave: k, titulo: k.replace(/_/g, ' '), forma: 'texto' }));
  return [...conhecidas, ...outras];
}

/** A value of the stock report as the table shows it. */
export function valorMostrado(forma: FormaValor, v: unknown): string {
  if (v === null || v === undefined || v === '') return '—';
  const n = typeof v === 'number' ? v : Number(v);
  switch (forma) {
    case 'dinheiro':
      return kwanzas(n);
    case 'quantidade':
      return Number.isFinite(n) ? formatarNumero(n) : String(v);
    case 'dias':
      return Number.isFinite(n) ? formatarNumero(n, 0) : String(v);
    case 'percentagem':
      return Number.isFinite(n) ? formatarNumero(n) + ' %' : String(v);
    case 'data':
      return isoParaData(String(v).slice(0, 10));
    case 'estado':
      return v === 'A' ? 'Anulado' : '—';
    default:
      return String(v);
  }
}

/** The supplier report's purchases of the period, one row per supplier. */
export const COLUNAS_FORNECEDORES: ColunaStock[] = [
  { chave: 'nome', titulo: 'Fornecedor', forma: 'texto' },
  { chave: 'nif', titulo: 'NIF', forma: 'texto', prioridade: 2 },
  { chave: 'telefone', titulo: 'Telefone', forma: 'texto', prioridade: 3 },
  { chave: 'docs', titulo: 'Documentos', forma: 'dias', prioridade: 2 },
  { chave: 'compras', titulo: 'Compras', forma: 'dinheiro' },
  { chave: 'iva', titulo: 'IVA', forma: 'dinheiro', prioridade: 2 },
  { chave: 'pagamentos', titulo: 'Pagamentos', forma: 'dinheiro' },
];

/** What is still owed to each supplier, over all time. */
export const COLUNAS_PENDENTES: ColunaStock[] = [
  { chave: 'nome', titulo: 'Fornecedor', forma: 'texto' },
  { chave: 'nif', titulo: 'NIF', forma: 'texto', prioridade: 2 },
  { chave: 'pendente', titulo: 'Em aberto', forma: 'dinheiro' },
];

/** The documents that moved a lot, in the order they were issued. */
export const COLUNAS_MOVIMENTOS_LOTE: ColunaStock[] = [
  { chave: 'data_emissao', titulo: 'Data', forma: 'data' },
  { chave: 'numero_doc', titulo: 'Documento', forma: 'texto' },
  { chave: 'tipo', titulo: 'Tipo', forma: 'texto', prioridade: 2 },
  { chave: 'entidade_nome', titulo: 'Entidade', forma: 'texto' },
  { chave: 'entidade_nif', titulo: 'NIF', forma: 'texto', prioridade: 3 },
  { chave: 'quantidade', titulo: 'Quantidade', forma: 'quantidade' },
  { chave: 'estado', titulo: 'Estado', forma: 'estado', prioridade: 2 },
];
