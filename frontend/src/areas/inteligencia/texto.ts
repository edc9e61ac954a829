// The words of the insights panel and of the assistant: the pieces of an answer as text, and a title, a
// sentence and example lines for each unusual-activity card (the back end sends figures, not wording). Money
// always goes through `kwanzas`.
import { contagem, formatarNumero, kwanzas } from '../../ui';
import type { Alerta, Peca } from './metodos';

/** A quantity as people write it: up to three decimals, none when whole. */
export function quantidade(q: number | null | undefined): string {
  if (q === null || q === undefined || !Number.isFinite(q)) return '—';
  return formatarNumero(Math.round(q * 1000) / 1000);
}

/** A percentage with up to one decimal: 12.5 is "12,5 %", -3 is "-3 %". */
export function percentagem(p: number | null | undefined): string {
  if (p === null || p === undefined || !Number.isFinite(p)) return '—';
  return formatarNumero(Math.round(p * 10) / 10) + ' %';
}

/** One piece of an answer as it is shown. */
export function textoPeca(p: Peca): string {
  if (typeof p === 'string') return p;
  if (p === null || typeof p !== 'object') return '';
  if ('kz' in p) return kwanzas(p.kz);
  if ('qtd' in p) return quantidade(p.qtd);
  if ('pct' in p) return percentagem(p.pct);
  return '';
}

const num = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const txt = (v: unknown): string =>
  typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v);
const dataCurta = (v: unknown): string => {
  const t = txt(v);
  return /^\d{4}-\d{2}-\d{2}/.test(t) ? `${t.slice(8, 10)}/${t.slice(5, 7)}` : t;
};

export interface AlertaDescrito {
  titulo: string;
  frase: string;
  itens: string[];
}

/** The wording of a card, by the rule that fired; an unknown rule still shows its figures. */
export function descreverAlerta(a: Alerta): AlertaDescrito {
  const itens = (f: (i: Record<string, unknown>) => string) => (a.itens ?? []).map(f);
  const extra = a.extra ?? {};
  switch (a.tipo) {
    case 'abaixo_custo':
      return {
        titulo: 'Vendas abaixo do custo',
        frase: `${contagem(a.n, 'linha vendida', 'linhas vendidas')} abaixo do custo nos últimos 7 dias: ${kwanzas(a.valor)} de perda.`,
        itens: itens(
          (i) => `${txt(i.nome)} — ${kwanzas(num(i.valor))} (${contagem(num(i.n), 'linha', 'linhas')})`,
        ),
      };
    case 'caixa_diferenca':
      return {
        titulo: 'Diferenças de caixa',
        frase: `${contagem(a.n, 'fecho', 'fechos')} de caixa com diferença de 1 000,00 Kz ou mais nos últimos 7 dias: ${kwanzas(a.valor)} ao todo.`,
        itens: itens(
          (i) => `${txt(i.nome)} — ${kwanzas(num(i.valor))}${i.quando ? ' · ' + dataCurta(i.quando) : ''}`,
        ),
      };
    case 'anulacoes':
      return {
        titulo: 'Anulações fora do habitual',
        frase: `${contagem(a.n, 'factura anulada', 'facturas anuladas')} nos últimos 7 dias; o habitual é ${formatarNumero(num(extra.habitual))} por semana.`,
        itens: itens(
          (i) => `${txt(i.nome)} — ${contagem(num(i.n), 'anulação', 'anulações')}, ${kwanzas(num(i.valor))}`,
        ),
      };
    case 'vendas_quebra':
      return {
        titulo: 'Quebra nas vendas',
        frase: `Vendas dos últimos 7 dias: ${kwanzas(a.valor)}, ${percentagem(extra.variacao)} face ao habitual de ${kwanzas(num(extra.habitual))} por semana.`,
        itens: [],
      };
    case 'margem_queda':
      return {
        titulo: 'Margem em queda',
        frase: `Margem dos últimos 30 dias de ${percentagem(extra.actual)}, contra ${percentagem(extra.anterior)} nos 90 dias antes; lucro de ${kwanzas(a.valor)}.`,
        itens: [],
      };
    case 'preco_abaixo_custo':
      return {
        titulo: 'Preços abaixo do custo',
        frase: `${contagem(a.n, 'artigo activo tem', 'artigos activos têm')} o preço 1 abaixo do custo.`,
        itens: itens(
          (i) => `${txt(i.nome)} — preço ${kwanzas(num(i.valor))}, custo ${kwanzas(num(i.custo))}`,
        ),
      };
    case 'devedores':
      return {
        titulo: 'Dívidas antigas de clientes',
        frase: `${contagem(a.n, 'cliente deve', 'clientes devem')} ${kwanzas(a.valor)} vencidos há mais de 30 dias.`,
        itens: itens(
          (i) => `${txt(i.nome)} — ${kwanzas(num(i.valor))}, há ${contagem(num(i.dias), 'dia', 'dias')}`,
        ),
      };
    case 'clientes_parados':
      return {
        titulo: 'Clientes habituais que deixaram de comprar',
        frase: `${contagem(a.n, 'cliente habitual deixou', 'clientes habituais deixaram')} de comprar; no último ano compraram ${kwanzas(a.valor)}.`,
        itens: itens(
          (i) =>
            `${txt(i.nome)} — ${kwanzas(num(i.valor))}, sem comprar há ${contagem(num(i.dias), 'dia', 'dias')} (costumava a cada ${contagem(num(i.intervalo), 'dia', 'dias')})`,
        ),
      };
    case 'stock_parado':
      return {
        titulo: 'Stock parado',
        frase: `${contagem(a.n, 'artigo sem', 'artigos sem')} entradas nem saídas há 90 dias: ${kwanzas(a.valor)} em stock.`,
        itens: itens(
          (i) => `${txt(i.nome)} — ${quantidade(num(i.quantidade))} un., ${kwanzas(num(i.valor))}`,
        ),
      };
    default:
      return {
        titulo: a.tipo,
        frase: `${contagem(a.n, 'caso', 'casos')}${a.valor ? ': ' + kwanzas(a.valor) : ''}.`,
        itens: itens((i) => txt(i.nome)),
      };
  }
}

/** The class of a card's tone. */
export function classeTom(tom: string): string {
  return tom === 'danger' ? 'perigo' : tom === 'accent' ? 'atencao' : 'neutro';
}

/**
 * The screen of a route that a card or an answer names. Most open as they are (the customers' debts,
 * "/avisos", are the accounts receivable); one customer ("/clientes?id=7") opens that customer's statement.
 */
export function rotaDaLigacao(ligacao: string): string {
  const cliente = /^\/clientes\?id=(\d+)$/.exec(ligacao);
  if (cliente) return '/clientes/' + cliente[1];
  return ligacao;
}
