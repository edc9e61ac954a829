import { describe, expect, it } from 'vitest';
import { csvDe, nomeFicheiro } from './exportar';

interface Linha {
  nome: string | null;
  qtd: number;
  total: number;
}

const colunas = [
  { titulo: 'Artigo', valor: (l: Linha) => l.nome },
  { titulo: 'Quantidade', valor: (l: Linha) => l.qtd },
  { titulo: 'Total (Kz)', valor: (l: Linha) => l.total, dinheiro: true },
];

describe('CSV de um relatório', () => {
  it('escreve números com vírgula, dinheiro em kwanzas e aspas só onde é preciso', () => {
    const texto = csvDe([
      {
        colunas,
        linhas: [
          { nome: 'Arroz; 1 kg', qtd: 2.5, total: 123456 },
          { nome: 'Sumo "Manga"', qtd: 3, total: -5 },
          { nome: null, qtd: Number.NaN, total: 0 },
        ],
      },
    ]);
    expect(texto).toBe(
      'Artigo;Quantidade;Total (Kz)\r\n' +
        '"Arroz; 1 kg";2,5;1234,56\r\n' +
        '"Sumo ""Manga""";3;-0,05\r\n' +
        ';;0,00\r\n',
    );
  });

  it('põe cada tabela debaixo do seu título, separadas por uma linha vazia', () => {
    const texto = csvDe([
      { titulo: 'Compras', colunas, linhas: [{ nome: 'A', qtd: 1, total: 100 }] },
      { titulo: 'Em aberto', colunas, linhas: [] },
    ]);
    expect(texto.split('\r\n')).toEqual([
      'Compras',
      'Artigo;Quantidade;Total (Kz)',
      'A;1;1,00',
      '',
      'Em aberto',
      'Artigo;Quantidade;Total (Kz)',
      '',
    ]);
  });

  it('dá ao ficheiro um nome sem acentos nem espaços', () => {
    expect(nomeFicheiro('Síntese do ano 2025', '2026-01-31')).toBe('sintese-do-ano-2025-2026-01-31.csv');
    expect(nomeFicheiro('—', '2026-01-31')).toBe('relatorio-2026-01-31.csv');
  });
});
