// The live totals of the document editor: each line's discount, net amount, VAT and total, the global
// discount (a percentage folded into every line, or an amount spread over the lines), the VAT summary and
// the payments with the change. The amounts are worked in whole cêntimos with the same order of operations
// and the same rounding (half away from zero) as the back end's emission, so the preview shows the figures
// the document will carry; the reply of "documentos.emitir" is still what counts.

/** The most a document takes, as the back end's emission bounds it: an amount of 1 000 000 000 000,00 Kz (in
 *  kwanzas, as typed) and a line's quantity of a thousand million. No shop sells that much: beyond them a
 *  figure is a slip, such as a barcode read into an amount field. */
export const MAXIMO_KZ = 1_000_000_000_000;
export const MAXIMO_QUANTIDADE = 1_000_000_000;

/** Rounds half away from zero to a whole number; what is not a number is 0. */
export function arredondar(x: number): number {
  if (!Number.isFinite(x)) return 0;
  return x < 0 ? -Math.round(-x) : Math.round(x);
}

/** One line as the editor holds it. `preco` is the unit price in cêntimos of kwanza: with VAT when the line
 *  starts from its price with VAT, without it otherwise. `desconto` and `taxa` are percentages (0–100). */
export interface LinhaEntrada {
  quantidade: number;
  preco: number;
  desconto: number;
  taxa: number;
  /** The line starts from its price with VAT (a price written so, in a shop whose prices exclude VAT);
   *  absent: as the document's prices. */
  comIva?: boolean;
  /** A credit line left at the origin's price and discount: it takes back its units at what the customer
   *  paid for them, its share of what is still to credit of the article. */
  pago?: ValorPago;
}

/** What is still to credit of an article of the origin: its units, and their total, VAT and discount (without
 *  VAT) in cêntimos. */
export interface ValorPago {
  quantidade: number;
  total: number;
  iva: number;
  desconto: number;
}

export interface OpcoesCalculo {
  comIva: boolean;
  descontoGlobalPct?: number;
  /** A global discount amount in cêntimos, spread over the lines. */
  descontoGlobalValor?: number;
}

export interface LinhaCalculada {
  taxa: number;
  /** The effective discount percentage of the line (its own combined with the global one). */
  desconto_pct: number;
  valor_desconto: number;
  valor_liquido: number;
  valor_iva: number;
  total: number;
}

export interface ResumoIva {
  taxa: number;
  base: number;
  iva: number;
}

export interface Totais {
  linhas: LinhaCalculada[];
  total_bruto: number;
  total_desconto: number;
  total_liquido: number;
  total_iva: number;
  total: number;
  resumo_iva: ResumoIva[];
  /** Why the totals cannot be worked out as asked (the back end refuses the same). */
  erro: string | null;
}

const limitar = (p: number) => Math.min(100, Math.max(0, Number.isFinite(p) ? p : 0));

const percentagemEfectiva = (liquido: number, desconto: number) => {
  const bruto = liquido + desconto;
  return bruto < 1 ? 0 : arredondar((desconto * 1000000) / bruto) / 10000;
};

/** A credit line's share of what was paid, in proportion to its units (all of it for every unit left); the
 *  note's own global percentage then takes its part, as the back end does. */
function creditarAoPago(l: LinhaEntrada, p: ValorPago, globalPct: number): LinhaCalculada {
  const f = l.quantidade >= p.quantidade - 0.000000001 ? 1 : l.quantidade / p.quantidade;
  let total = arredondar(p.total * f);
  let valor_iva = p.total > 0 ? arredondar((p.iva * total) / p.total) : 0;
  let valor_desconto = arredondar(p.desconto * f);
  let valor_liquido = total - valor_iva;
  if (globalPct > 0 && total > 0) {
    const novo = total - arredondar((globalPct * total) / 100);
    valor_iva = arredondar((valor_iva * novo) / total);
    total = novo;
    valor_desconto += valor_liquido - (total - valor_iva);
    valor_liquido = total - valor_iva;
  }
  return {
    taxa: l.taxa,
    desconto_pct: percentagemEfectiva(valor_liquido, valor_desconto),
    valor_desconto,
    valor_liquido,
    valor_iva,
    total,
  };
}

function calcularLinha(l: LinhaEntrada, globalPct: number, comIva: boolean): LinhaCalculada {
  if (l.pago) return creditarAoPago(l, l.pago, globalPct);
  const taxa = l.taxa;
  const pct = limitar(l.desconto);
  const pe = 100 - ((100 - pct) * (100 - globalPct)) / 100;
  if (comIva) {
    const bruto = arredondar(l.quantidade * l.preco);
    const d = arredondar((pe * bruto) / 100);
    const total = bruto - d;
    const valor_iva = arredondar((total * taxa) / (100 + taxa));
    return {
      taxa,
      desconto_pct: pe,
      total,
      valor_iva,
      valor_liquido: total - valor_iva,
      valor_desconto: arredondar((100 * d) / (100 + taxa)),
    };
  }
  const bruto = arredondar(l.preco * l.quantidade);
  const valor_desconto = arredondar((pe * bruto) / 100);
  const valor_liquido = bruto - valor_desconto;
  const valor_iva = arredondar((valor_liquido * taxa) / 100);
  return {
    taxa,
    desconto_pct: pe,
    valor_desconto,
    valor_liquido,
    valor_iva,
    total: valor_liquido + valor_iva,
  };
}

/** Spreads a global amount over the lines in proportion to their base; the last line takes the rest. */
function repartir(linhas: LinhaCalculada[], valor: number, comIva: boolean): string | null {
  const base = (l: LinhaCalculada) => (comIva ? l.total : l.valor_liquido);
  const soma = linhas.reduce((s, l) => s + base(l), 0);
  if (soma < valor) return 'O desconto global não pode ser superior ao total.';
  let resta = valor;
  linhas.forEach((l, i) => {
    const b = base(l);
    let parte = i + 1 === linhas.length ? resta : arredondar((valor * b) / soma);
    parte = Math.min(parte, b, resta);
    resta -= parte;
    if (comIva) {
      l.total -= parte;
      l.valor_iva = arredondar((l.total * l.taxa) / (100 + l.taxa));
      l.valor_liquido = l.total - l.valor_iva;
      l.valor_desconto += arredondar((100 * parte) / (100 + l.taxa));
    } else {
      l.valor_liquido -= parte;
      l.valor_desconto += parte;
      l.valor_iva = arredondar((l.valor_liquido * l.taxa) / 100);
      l.total = l.valor_liquido + l.valor_iva;
    }
    l.desconto_pct = percentagemEfectiva(l.valor_liquido, l.valor_desconto);
  });
  return null;
}

/** The document's lines and totals as the emission will compute them. */
export function calcularTotais(entrada: readonly LinhaEntrada[], o: OpcoesCalculo): Totais {
  const globalPct = limitar(o.descontoGlobalPct ?? 0);
  const linhas = entrada.map((l) => calcularLinha(l, globalPct, l.comIva ?? o.comIva));
  let erro: string | null = null;
  const valor = o.descontoGlobalValor ?? 0;
  if (valor >= 1 && linhas.length > 0) erro = repartir(linhas, valor, o.comIva);
  const soma = (f: (l: LinhaCalculada) => number) => linhas.reduce((s, l) => s + f(l), 0);
  const porTaxa = new Map<number, ResumoIva>();
  for (const l of linhas) {
    const r = porTaxa.get(l.taxa) ?? { taxa: l.taxa, base: 0, iva: 0 };
    r.base += l.valor_liquido;
    r.iva += l.valor_iva;
    porTaxa.set(l.taxa, r);
  }
  const total_liquido = soma((l) => l.valor_liquido);
  const total_iva = soma((l) => l.valor_iva);
  return {
    linhas,
    total_bruto: soma((l) => l.valor_liquido + l.valor_desconto),
    total_desconto: soma((l) => l.valor_desconto),
    total_liquido,
    total_iva,
    total: total_liquido + total_iva,
    resumo_iva: [...porTaxa.values()].sort((a, b) => b.taxa - a.taxa),
    erro,
  };
}

/** The unit price in cêntimos of kwanza of a price typed in the document's currency (no VAT in the price). */
export function precoEmKwanzas(preco: number, moeda: string, cambio: number): number {
  return moeda === 'AOA' || !moeda ? preco : arredondar(preco * cambio);
}

/** One payment as typed: in kwanza (`valor`, cêntimos) or in a foreign currency (`valor_moeda`, its hundredths). */
export interface PagamentoEntrada {
  modo: string;
  valor: number;
  moeda?: string | null;
  valor_moeda?: number | null;
  cambio?: number | null;
}

/** The kwanza value of a payment: foreign cash at the currency's rate, rounded as the back end does. */
export function valorEmKwanzas(p: PagamentoEntrada): number {
  if (p.moeda && p.moeda !== 'AOA') {
    const c = p.cambio ?? 0;
    return (p.valor_moeda ?? 0) > 0 && c > 0 ? arredondar((p.valor_moeda ?? 0) * c) : 0;
  }
  return p.valor > 0 ? p.valor : 0;
}

export interface Troco {
  entregue: number;
  falta: number;
  troco: number;
  /** The change is given in cash only: set when it is due and no cash payment can give it. */
  semNumerario: boolean;
}

/** What was handed over, what is still missing and the change (in kwanza) for an amount to pay. */
export function calcularTroco(aPagar: number, pagamentos: readonly PagamentoEntrada[]): Troco {
  const valores = pagamentos.map(valorEmKwanzas);
  const entregue = valores.reduce((s, v) => s + v, 0);
  const falta = Math.max(0, aPagar - entregue);
  const troco = Math.max(0, entregue - aPagar);
  const semNumerario = troco >= 1 && !pagamentos.some((p, i) => p.modo === 'NU' && valores[i] >= troco);
  return { entregue, falta, troco, semNumerario };
}
