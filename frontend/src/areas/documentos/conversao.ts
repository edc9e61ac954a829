// An invoice made from a pro-forma, a quotation or an order: the customer, the seller, the reference and the
// delivery address of that document, and its lines at the prices and discounts it gave, with it as the origin
// (the emission then marks it invoiced). A line keeps the price it had, with or without VAT, while the user
// leaves it alone, so that the invoice comes to what the pro-forma said.
import { formatarKz, formatarNumero } from '../../ui';
import { arredondar } from './calculo';
import type { Conversao, LinhaEditor } from './editorEstado';
import type { DocumentoCompleto, DocumentoLista } from './metodos';

/** The form's conversion of `d` into a document of type `codigo`; `comIva`: the shop's prices include VAT. */
export function conversaoDe(d: DocumentoCompleto, codigo: string, comIva: boolean): Conversao {
  const o = d.documento;
  const origem: DocumentoLista = o;
  const linhas: Omit<LinhaEditor, 'chave'>[] = d.linhas
    .filter((l): l is typeof l & { artigo_id: number } => l.artigo_id !== null)
    .map((l) => {
      const taxa = l.taxa_iva_pct;
      const pvp = l.pvp_unitario ?? null;
      // The price shown is the one the form writes: with VAT when the shop's prices include it.
      const base = comIva ? (pvp ?? arredondar((l.preco_unitario * (100 + taxa)) / 100)) : l.preco_unitario;
      return {
        artigo_id: l.artigo_id,
        referencia: l.referencia ?? '',
        descricao: l.descricao,
        unidade: l.unidade,
        taxa,
        quantidade: formatarNumero(l.quantidade),
        preco: formatarKz(base),
        precoBase: base,
        ...(!comIva && pvp !== null ? { pvpBase: pvp } : {}),
        precoMudado: false,
        // The discount it gave, none included: the invoice takes no promotion of its own.
        desconto: formatarNumero(l.desconto_pct),
        descontoMudado: true,
        daOrigem:
          pvp !== null
            ? { pvp_unitario: pvp, descricao: l.descricao }
            : { preco_unitario: l.preco_unitario, descricao: l.descricao },
      };
    });
  return {
    codigoTipo: codigo,
    origem,
    // The final consumer is no customer to invoice on account: the form asks for one.
    entidade:
      o.entidade_id && o.entidade_id !== 1
        ? { id: o.entidade_id, nome: o.entidade_nome, nif: o.entidade_nif }
        : null,
    linhas,
    vendedor: o.vendedor_id ?? null,
    referencia: o.referencia ?? '',
    enderecoEntrega: o.endereco_entrega ?? '',
  };
}
