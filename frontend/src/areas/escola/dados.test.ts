import { describe, expect, it } from 'vitest';
import {
  ESTADOS_CELULA,
  errosAno,
  errosMatricula,
  formAno,
  infoEstado,
  lerMes,
  novaMatricula,
  paramsMatricula,
  paramsTurma,
  formTurma,
  rotuloMes,
} from './dados';

describe('months', () => {
  it.each([
    ['09/2026', '2026-09'],
    ['9/2026', '2026-09'],
    [' 12-2026 ', '2026-12'],
    ['2027-7', '2027-07'],
    ['2027-07', '2027-07'],
    ['13/2026', null],
    ['0/2026', null],
    ['09/26', null],
    ['setembro', null],
    ['', null],
  ])('reads %j as %j', (texto, esperado) => {
    expect(lerMes(texto)).toBe(esperado);
  });

  it('names a month of the grid and leaves what is no month as it came', () => {
    expect(rotuloMes('2026-09')).toBe('Set 2026');
    expect(rotuloMes('2027-01-01')).toBe('Jan 2027');
    expect(rotuloMes('2026-13')).toBe('2026-13');
    expect(rotuloMes(null)).toBe('');
  });
});

describe('tuition grid legend', () => {
  it('has the eight states once each, each with its own colour class and text', () => {
    const estados = ESTADOS_CELULA.map((e) => e.estado);
    expect([...estados].sort()).toEqual(
      ['ANULADA', 'BOLSA', 'DIVIDA', 'FORA', 'FUTURO', 'PAGA', 'PARCIAL', 'POR_FACTURAR'].sort(),
    );
    const classes = estados.map((e) => infoEstado(e).classe);
    expect(new Set(classes).size).toBe(8);
    expect(infoEstado('POR_FACTURAR').classe).toBe('propina-por-facturar');
    // A state the screen does not know is shown by its code, never as a known one.
    expect(infoEstado('NOVO')).toMatchObject({ rotulo: 'NOVO', curto: '?' });
  });
});

describe('year form', () => {
  it('proposes September to July of the year that starts next', () => {
    expect(formAno(null, '2026-03-10')).toMatchObject({
      designacao: '2026/2027',
      inicio: '09/2026',
      fim: '07/2027',
    });
    expect(formAno(null, '2026-11-02')).toMatchObject({ designacao: '2027/2028', inicio: '09/2027' });
  });

  it('checks the months and their order', () => {
    expect(errosAno({ designacao: '', inicio: '09/2026', fim: '07/2027', corrente: true })).toEqual({
      designacao: 'Indique o ano lectivo (ex.: 2026/2027).',
    });
    expect(errosAno({ designacao: 'x', inicio: '09/2026', fim: '07/2026', corrente: true })).toEqual({
      fim: 'O último mês vem antes do primeiro.',
    });
    expect(Object.keys(errosAno({ designacao: 'x', inicio: '2026/09', fim: '', corrente: false }))).toEqual([
      'inicio',
      'fim',
    ]);
  });
});

describe('class form', () => {
  it('sends a blank tuition as 0 (the tuition article price) and a typed one in cêntimos', () => {
    expect(paramsTurma(null, 3, { ...formTurma(null), classe: ' 7.ª classe ', turma: '' })).toEqual({
      id: null,
      ano_lectivo_id: 3,
      classe: '7.ª classe',
      turma: null,
      propina: 0,
      ativo: true,
    });
    expect(paramsTurma(4, 3, { classe: '8.ª', turma: 'B', propina: '15 000,50', ativo: false }).propina).toBe(
      1500050,
    );
  });
});

describe('enrolment', () => {
  it('sends a new pupil or an existing customer, never both', () => {
    const novo = paramsMatricula({ ...novaMatricula('5'), nome: ' Ana Kiala ', telefone: '923 000 000' });
    expect(novo).toEqual({
      aluno: { nome: 'Ana Kiala', nif: null, telefone: '923 000 000' },
      turma_id: 5,
      desconto: 0,
      primeiro_mes: null,
    });
    const cliente = paramsMatricula({
      ...novaMatricula('5'),
      quem: 'cliente',
      entidade_id: '12',
      nome: 'ignorado',
      desconto: '50',
      primeiro_mes: '11/2026',
    });
    expect(cliente).toEqual({ entidade_id: 12, turma_id: 5, desconto: 50, primeiro_mes: '2026-11' });
  });

  it('checks the pupil, the class, the scholarship and the first month', () => {
    expect(errosMatricula(novaMatricula())).toEqual({
      nome: 'Indique o nome do aluno.',
      turma_id: 'Escolha a turma.',
    });
    expect(
      errosMatricula({ ...novaMatricula('1'), quem: 'cliente', desconto: '101', primeiro_mes: 'Set' }),
    ).toEqual({
      entidade_id: 'Escolha o aluno.',
      desconto: 'A bolsa ou desconto vai de 0 a 100 %.',
      primeiro_mes: 'Escreva o mês como mm/aaaa.',
    });
    expect(errosMatricula({ ...novaMatricula('1'), nome: 'B', desconto: '100' })).toEqual({});
  });
});
