// What the editor needs to know of a document type: the permission that issues it, and which parts of the
// form its class and flags call for.
import type { TipoDocumento } from './metodos';

/** The permission code that issues each type; any other code asks for "sistema.utilizadores". */
const PERMISSAO_TIPO: Record<string, string> = {
  FT: 'vendas.fatura',
  GT: 'vendas.fatura',
  FR: 'vendas.fatura_recibo',
  PP: 'vendas.proforma',
  OR: 'vendas.proforma',
  NE: 'vendas.proforma',
  NC: 'vendas.nota_credito',
  ND: 'vendas.nota_debito',
  RC: 'tesouraria.recibo',
  FC: 'compras.fatura',
  AF: 'compras.fatura',
  VFR: 'compras.fatura',
  VNC: 'compras.fatura',
  VND: 'compras.fatura',
  VNE: 'compras.fatura',
  VOR: 'compras.fatura',
  VGT: 'compras.fatura',
  VRC: 'tesouraria.pagamento',
  ES: 'stock.entrada',
  SS: 'stock.saida',
  CI: 'stock.saida',
  TS: 'stock.transferencia',
  IN: 'stock.inventario',
};

export function permissaoDoTipo(codigo: string): string {
  return PERMISSAO_TIPO[codigo] ?? 'sistema.utilizadores';
}

/** Every permission that issues some type: the editor's menu entry shows for any of them. */
export const PERMISSOES_EMITIR = [...new Set([...Object.values(PERMISSAO_TIPO), 'sistema.utilizadores'])];

export interface Forma {
  /** It has article lines (not a receipt, a payment or an advance). */
  linhas: boolean;
  recibo: boolean;
  adiantamento: boolean;
  credito: boolean;
  entidade: 'C' | 'F' | null;
  pago: boolean;
  stock: boolean;
  transferencia: boolean;
  transporte: boolean;
  externo: boolean;
  compra: boolean;
  /** A sale from which a pro-forma, an invoice or a guide is made (the parked sales are of these). */
  venda: boolean;
}

export function formaDoTipo(t: TipoDocumento): Forma {
  const recibo = t.classe === 'RECIBO' || t.classe === 'PAGAMENTO';
  const adiantamento = t.classe === 'ADIANTAMENTO';
  return {
    linhas: !recibo && !adiantamento,
    recibo,
    adiantamento,
    credito: t.credito === 1,
    entidade: t.entidade === 'C' || t.entidade === 'F' ? t.entidade : null,
    pago: t.pago_no_acto === 1,
    stock: t.grupo === 'STOCK',
    transferencia: t.stock === 2,
    transporte: t.classe === 'TRANSPORTE' || t.codigo === 'VGT',
    externo: t.externo === 1,
    compra: t.grupo === 'COMPRAS',
    venda: t.grupo === 'VENDAS' && ['VENDA', 'PROFORMA', 'TRANSPORTE'].includes(t.classe) && t.credito !== 1,
  };
}

/** The types of origin a credit note may credit: the invoices of its side that are not credit notes. */
export function origemCreditavel(
  credito: TipoDocumento,
  origem: { classe: string; grupo: string; tipo_codigo: string },
) {
  if (origem.grupo !== credito.grupo) return false;
  return credito.grupo === 'VENDAS'
    ? ['FT', 'FR', 'ND'].includes(origem.tipo_codigo)
    : ['FC', 'VFR', 'VND', 'AF'].includes(origem.tipo_codigo);
}

/** A pro-forma, quotation or order still open, which the user may invoice (holding "vendas.fatura"). */
export function podeFacturar(d: { tipo_codigo: string; estado: string }, comPermissao: boolean): boolean {
  return comPermissao && d.estado === 'N' && ['PP', 'OR', 'NE'].includes(d.tipo_codigo);
}

/** The editor's address that makes an invoice of the document `id`. */
export function enderecoFacturar(id: number): string {
  return `/emitir?tipo=FT&origem=${id}`;
}

/** The first words of the document types said in the feminine ("Factura emitida", "Recibo emitido"). */
const FEMININOS = new Set([
  'factura',
  'fatura',
  'nota',
  'guia',
  'encomenda',
  'entrada',
  'saída',
  'transferência',
  'venda',
  'devolução',
  'requisição',
]);

/** A word ending that agrees with a document type's name: concordar('Factura', 'emitid') is "emitida". */
export function concordar(descricao: string, raiz: string): string {
  const palavra =
    descricao
      .replace(/^V\//i, '')
      .trim()
      .split(/[\s/]+/)[0] ?? '';
  return raiz + (FEMININOS.has(palavra.toLowerCase()) ? 'a' : 'o');
}
