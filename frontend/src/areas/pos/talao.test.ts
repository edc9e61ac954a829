import { describe, expect, it } from 'vitest';
import type { DocumentoCompleto } from '../documentos/metodos';
import { pagamentosDoTalao } from './talao';

type Pagamento = DocumentoCompleto['pagamentos'][number];
const nu = (valor: number): Pagamento => ({
  modo_codigo: 'NU',
  descricao: 'Numerário',
  valor,
  moeda: null,
  valor_moeda: null,
  cambio: null,
});
const doc = (valor_entregue: number | null, troco: number | null, pagamentos: Pagamento[]) =>
  ({ documento: { valor_entregue, troco }, pagamentos }) as unknown as DocumentoCompleto;

describe('the money handed over on the 80 mm page, as the thermal receipt prints it', () => {
  it('shows the amount handed over, the change and the cash line as the cash handed over', () => {
    expect(pagamentosDoTalao(doc(500000, 100000, [nu(400000)]))).toEqual({
      entregue: 500000,
      troco: 100000,
      linhas: [{ rotulo: 'Numerário', valor: 500000 }],
    });
  });

  it('with foreign cash, the kwanza cash is what was handed over less the foreign cash and the other modes', () => {
    const usd: Pagamento = {
      modo_codigo: 'NU',
      descricao: 'Numerário',
      valor: 850000,
      moeda: 'USD',
      valor_moeda: 1000,
      cambio: 850,
    };
    const cartao: Pagamento = { ...nu(20000), modo_codigo: 'MB', descricao: 'Multicaixa' };
    expect(pagamentosDoTalao(doc(1000000, 0, [usd, nu(150000), cartao])).linhas).toEqual([
      { rotulo: 'Numerario USD 10,00', valor: 850000, cambio: 'cambio 850.00 Kz/USD' },
      { rotulo: 'Numerário', valor: 130000 },
      { rotulo: 'Multicaixa', valor: 20000 },
    ]);
  });

  it('prints neither the amount handed over nor the change when there were none', () => {
    const r = pagamentosDoTalao(
      doc(null, 0, [{ ...nu(114000), modo_codigo: 'MB', descricao: 'Multicaixa' }]),
    );
    expect(r).toEqual({ entregue: null, troco: null, linhas: [{ rotulo: 'Multicaixa', valor: 114000 }] });
  });
});
