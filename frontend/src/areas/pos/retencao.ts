// The customer's usual withholding at the till, as the document editor applies it to an invoice: the rate of
// the withholdings table on the sale's amount without VAT (or on its VAT, for a withholding on VAT), which the
// customer keeps back from what it pays. A usual withholding that the table no longer has active is not applied,
// and the till says why.
import type { Auxiliares } from '../documentos/metodos';
import { arredondar } from '../documentos/calculo';
import { formatarKz } from '../../ui/numeros';

export type RetencaoVenda =
  | { codigo: string; descricao: string; percentagem: number; valor: number }
  | { codigo: string; inactiva: true };

/**
 * The withholding of a sale to a customer whose usual withholding is `codigo`; null without one, or while the
 * table is not read yet. A withholding that comes to less than a cêntimo is none, as the issue drops it.
 */
export function retencaoDaVenda(
  codigo: string | null | undefined,
  tabela: Auxiliares['retencoes'] | undefined,
  totais: { total_liquido: number; total_iva: number },
): RetencaoVenda | null {
  if (!codigo || !tabela) return null;
  const t = tabela.find((r) => r.codigo === codigo);
  if (!t) return { codigo, inactiva: true };
  const percentagem = Math.min(100, Math.max(0, t.percentagem));
  const base = t.base === 'IVA' ? totais.total_iva : totais.total_liquido;
  const valor = arredondar((base * percentagem) / 100);
  return valor >= 1 ? { codigo: t.codigo, descricao: t.descricao, percentagem, valor } : null;
}

/** What a customer with no such withholding active is told. */
export const textoRetencaoInactiva = (codigo: string) =>
  `A retenção na fonte habitual deste cliente (${codigo}) não está activa na tabela de retenções: a venda ` +
  'segue sem ela.';

/** What an issued document left to pay: its total less the withholdings the customer kept back. */
export const aPagarDo = (doc: { total: number; total_retencao?: number | null }) =>
  doc.total - Math.max(0, doc.total_retencao ?? 0);

/**
 * The pole display's two lines once a sale is paid: its total, or what was to pay when the customer withheld
 * tax (the amount the cashier asked for), and the change.
 */
export function linhasDoVisorPago(
  doc: { total: number; total_retencao?: number | null },
  troco: number,
): [string, string] {
  const retido = (doc.total_retencao ?? 0) > 0;
  return [(retido ? 'A pagar ' : 'Total ') + formatarKz(aPagarDo(doc)), 'Troco ' + formatarKz(troco)];
}
