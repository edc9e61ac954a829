import { describe, expect, it } from 'vitest';
import { errosAvenca, formDe, novaAvenca, novaLinha, paramsAvenca } from './dados';
import type { Avenca } from './metodos';

const avenca: Avenca = {
  id: 4,
  entidade_id: 12,
  descricao: 'Contabilidade mensal',
  periodicidade: 'TRIMESTRAL',
  proxima: '2026-01-01',
  fim: null,
  prazo: '30D',
  observacoes: null,
  vendedor_id: 3,
  ativo: 1,
  criado_em: '2025-12-01T10:00:00',
  alterado_em: null,
  cliente: 'Mercearia Kianda',
  cliente_nif: '5417000001',
  emitidas: 2,
  ultimo_documento: 'FT A/12',
  valor: 1368000,
  linhas: [
    {
      id: 9,
      avenca_id: 4,
      artigo_id: 31,
      descricao: 'Avença {periodo}',
      quantidade: 1.5,
      preco: 800000,
      desconto: 12.5,
      artigo: 'Contabilidade',
      referencia: 'CONT',
    },
    {
      id: 10,
      avenca_id: 4,
      artigo_id: 32,
      descricao: null,
      quantidade: 1,
      preco: null,
      desconto: 0,
      artigo: 'Deslocação',
      referencia: 'DESL',
    },
  ],
  periodo: 'Janeiro 2026 a Março 2026',
  terminada: false,
  por_facturar: true,
};

describe('the retainer editor', () => {
  it('saves a retainer as it was read: prices in cêntimos, a blank price as the article’s, the seller kept', () => {
    const f = formDe(avenca);
    expect(f.linhas[0]).toEqual({
      artigo_id: '31',
      descricao: 'Avença {periodo}',
      quantidade: '1,5',
      preco: '8 000,00',
      desconto: '12,5',
    });
    expect(errosAvenca(f)).toEqual({});
    expect(paramsAvenca(4, f)).toEqual({
      id: 4,
      entidade_id: 12,
      descricao: 'Contabilidade mensal',
      periodicidade: 'TRIMESTRAL',
      proxima: '2026-01-01',
      fim: null,
      prazo: '30D',
      observacoes: null,
      vendedor_id: 3,
      ativo: true,
      linhas: [
        { artigo_id: 31, descricao: 'Avença {periodo}', quantidade: 1.5, preco: 800000, desconto: 12.5 },
        { artigo_id: 32, descricao: null, quantidade: 1, preco: null, desconto: 0 },
      ],
    });
  });

  it.each([
    ['a new one, empty', novaAvenca('2026-02-01'), ['descricao', 'entidade_id', 'linha_0_artigo_id']],
    ['no lines', { ...formDe(avenca), linhas: [] }, ['linhas']],
    ['an end before the next invoice', { ...formDe(avenca), fim: '2025-12-31' }, ['fim']],
    [
      'a line with quantity 0, a negative price and a discount over 100',
      {
        ...formDe(avenca),
        linhas: [{ ...novaLinha(), artigo_id: '1', quantidade: '0', preco: '-5', desconto: '150' }],
      },
      ['linha_0_desconto', 'linha_0_preco', 'linha_0_quantidade'],
    ],
  ])('%s: %j', (_nome, f, campos) => {
    expect(Object.keys(errosAvenca(f)).sort()).toEqual(campos);
  });
});
