// What the 80 mm page prints of the money handed over, as the thermal receipt prints it: the amount handed
// over, the change, and each payment with the cash line as the cash handed over (the document keeps the cash
// net of the change). With foreign cash, the kwanza cash is what was handed over less the foreign cash at its
// rate and the other modes; each foreign payment shows its amount in its currency, its value in kwanzas and
// its rate.
import { formatarNumero } from '../../ui';
import type { DocumentoCompleto } from '../documentos/metodos';

export interface LinhaPagamento {
  rotulo: string;
  /** Cêntimos of kwanza. */
  valor: number;
  /** The rate line under a foreign payment ("cambio 850.00 Kz/USD"). */
  cambio?: string;
}

export interface PagamentosDoTalao {
  /** The amount handed over, when there was one. */
  entregue: number | null;
  /** The change, when there was some. */
  troco: number | null;
  linhas: LinhaPagamento[];
}

// Half away from zero, as the receipt rounds the foreign cash into kwanzas.
const emKwanzas = (valorMoeda: number, cambio: number) => {
  const p = valorMoeda * cambio;
  if (!Number.isFinite(p))
    return Number.isNaN(p) ? 0 : p > 0 ? Number.MAX_SAFE_INTEGER : -Number.MAX_SAFE_INTEGER;
  const r = Math.round(Math.abs(p));
  return p < 0 ? -r : r;
};

export function pagamentosDoTalao(d: Pick<DocumentoCompleto, 'documento' | 'pagamentos'>): PagamentosDoTalao {
  const entregue = d.documento.valor_entregue ?? 0;
  const troco = d.documento.troco ?? 0;
  const estrangeiro = (p: DocumentoCompleto['pagamentos'][number]) => typeof p.moeda === 'string';
  let estrangeiros = 0;
  let outros = 0;
  let comMoeda = 0;
  for (const p of d.pagamentos) {
    if (estrangeiro(p)) {
      comMoeda++;
      estrangeiros += emKwanzas(p.valor_moeda ?? 0, p.cambio ?? 0);
    } else if (p.modo_codigo !== 'NU') outros += p.valor;
  }
  const numerario = Math.max(entregue - estrangeiros - outros, 0);
  const linhas = d.pagamentos.map((p): LinhaPagamento => {
    if (estrangeiro(p)) {
      const cambio = p.cambio ?? 0;
      return {
        rotulo: `Numerario ${p.moeda} ${formatarNumero((p.valor_moeda ?? 0) / 100, 2)}`,
        valor: emKwanzas(p.valor_moeda ?? 0, cambio),
        cambio: `cambio ${cambio.toFixed(2)} Kz/${p.moeda}`,
      };
    }
    if (p.modo_codigo === 'NU')
      return { rotulo: p.descricao, valor: comMoeda > 0 ? numerario : p.valor + troco };
    return { rotulo: p.descricao, valor: p.valor };
  });
  return { entregue: entregue > 0 ? entregue : null, troco: troco > 0 ? troco : null, linhas };
}
