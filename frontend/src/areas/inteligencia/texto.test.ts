import { describe, expect, it } from 'vitest';
import type { Alerta } from './metodos';
import { descreverAlerta, percentagem, quantidade, rotaDaLigacao, textoPeca } from './texto';
import { ROTAS } from '..';
import { rotaDe } from '../../estado/menu';

const alerta = (a: Partial<Alerta>): Alerta => ({
  tipo: 'x',
  tom: 'neutral',
  n: 1,
  valor: 0,
  ligacao: '/',
  itens: [],
  extra: null,
  ...a,
});

describe('the pieces of an answer', () => {
  it.each([
    ['Vendas de hoje: ', 'Vendas de hoje: '],
    [{ kz: 123456789 }, '1 234 567,89 Kz'],
    [{ kz: -5 }, '-0,05 Kz'],
    [{ qtd: 2.5 }, '2,5'],
    [{ qtd: 1234 }, '1 234'],
    [{ qtd: 0.1 + 0.2 }, '0,3'],
    [{ qtd: null }, '—'],
    [{ pct: 33.333 }, '33,3 %'],
    [{ pct: -12 }, '-12 %'],
    [{ pct: null }, '—'],
  ] as const)('%j is shown as %j', (p, esperado) => {
    expect(textoPeca(p)).toBe(esperado);
  });

  it('shows an unreadable number as a dash, not NaN', () => {
    expect(quantidade(Number.NaN)).toBe('—');
    expect(percentagem(Number.POSITIVE_INFINITY)).toBe('—');
  });
});

describe('the wording of an alert card', () => {
  it('words every rule with its figures, money in kwanzas and counts in the right number', () => {
    const casos: Array<[Partial<Alerta>, string, string]> = [
      [
        { tipo: 'abaixo_custo', n: 1, valor: 150000 },
        'Vendas abaixo do custo',
        '1 linha vendida abaixo do custo nos últimos 7 dias: 1 500,00 Kz de perda.',
      ],
      [
        { tipo: 'caixa_diferenca', n: 2, valor: 250000 },
        'Diferenças de caixa',
        '2 fechos de caixa com diferença de 1 000,00 Kz ou mais nos últimos 7 dias: 2 500,00 Kz ao todo.',
      ],
      [
        { tipo: 'anulacoes', n: 3, extra: { habitual: 1.6 } },
        'Anulações fora do habitual',
        '3 facturas anuladas nos últimos 7 dias; o habitual é 1,6 por semana.',
      ],
      [
        { tipo: 'vendas_quebra', valor: 6000000, extra: { habitual: 10000000, variacao: -40 } },
        'Quebra nas vendas',
        'Vendas dos últimos 7 dias: 60 000,00 Kz, -40 % face ao habitual de 100 000,00 Kz por semana.',
      ],
      [
        { tipo: 'margem_queda', valor: 100, extra: { actual: 30, anterior: 35.1 } },
        'Margem em queda',
        'Margem dos últimos 30 dias de 30 %, contra 35,1 % nos 90 dias antes; lucro de 1,00 Kz.',
      ],
      [
        { tipo: 'stock_parado', n: 1, valor: 0 },
        'Stock parado',
        '1 artigo sem entradas nem saídas há 90 dias: 0,00 Kz em stock.',
      ],
    ];
    for (const [a, titulo, frase] of casos)
      expect(descreverAlerta(alerta(a))).toMatchObject({ titulo, frase });
  });

  it('lists the examples the card brings, a signed cash difference kept with its sign', () => {
    const d = descreverAlerta(
      alerta({
        tipo: 'caixa_diferenca',
        itens: [
          { nome: 'Caixa 1 · Ana', valor: -100000, quando: '2026-03-10T18:00:00' },
          { nome: 'Posto · Rui', valor: 120000, quando: null },
        ],
      }),
    );
    expect(d.itens).toEqual(['Caixa 1 · Ana — -1 000,00 Kz · 10/03', 'Posto · Rui — 1 200,00 Kz']);
  });

  it('shows a rule it does not know by its figures instead of failing', () => {
    expect(descreverAlerta(alerta({ tipo: 'nova_regra', n: 2, valor: 500, itens: [{ nome: 'A' }] }))).toEqual(
      {
        titulo: 'nova_regra',
        frase: '2 casos: 5,00 Kz.',
        itens: ['A'],
      },
    );
  });
});

describe('the screens that cards and answers link to', () => {
  it.each([
    ['/avisos', '/avisos'],
    ['/clientes?id=7', '/clientes/7'],
    ['/contas/pagar', '/contas/pagar'],
    ['/relatorios?agrupar=dia', '/relatorios?agrupar=dia'],
    ['/relatorios/stock?situacao=parado', '/relatorios/stock?situacao=parado'],
  ])('%s opens %s', (ligacao, rota) => {
    expect(rotaDaLigacao(ligacao)).toBe(rota);
  });

  it('opens a screen for every route the back end names', () => {
    const nomeadas = [
      '/relatorios?agrupar=artigo',
      '/caixa',
      '/documentos',
      '/relatorios?agrupar=dia',
      '/relatorios?agrupar=mes',
      '/artigos',
      '/avisos',
      '/relatorios?agrupar=cliente',
      '/relatorios/stock?situacao=parado',
      '/artigos?id=3',
      '/clientes?id=7',
      '/compras/sugestao',
      '/contas/pagar',
      '/relatorios/fornecedores',
      '/relatorios?agrupar=iva',
      '/stock',
    ];
    for (const l of nomeadas) {
      const rota = rotaDaLigacao(l).split('?')[0];
      expect(rotaDe(rota, ROTAS), l).toBeDefined();
    }
    expect(rotaDe('/relatorios/fornecedores', ROTAS)?.rota).toBe('/relatorios/fornecedores');
    // The debtors of the alerts are the accounts receivable, not the webhooks.
    expect(rotaDe('/avisos', ROTAS)?.titulo).toBe('Contas a receber');
  });
});
