import { describe, expect, it } from 'vitest';
import { colunasDoMapa } from './mapa';

describe('the headings of the payroll map', () => {
  it('names the columns in Portuguese, base salary first and absences last', () => {
    const colunas = colunasDoMapa(['sub_transporte', 'faltas', 'outros', 'salario_base', 'sub_alimentacao']);
    expect(colunas.map((c) => c.titulo)).toEqual([
      'Salário base',
      'Subsídio de alimentação',
      'Subsídio de transporte',
      'Outros',
      'Faltas',
    ]);
  });

  it('keeps a column it does not know, after the others, written as words', () => {
    expect(colunasDoMapa(['premio_assiduidade', 'salario_base']).map((c) => c.titulo)).toEqual([
      'Salário base',
      'Premio assiduidade',
    ]);
  });
});
