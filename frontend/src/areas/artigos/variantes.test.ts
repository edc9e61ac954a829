import { describe, expect, it } from 'vitest';
import { combinacoes, eixosIniciais, eixosParaEnviar } from './variantes';

describe('variantes de um artigo', () => {
  it('deixa de fora os valores em branco e os eixos sem valores, e conta as combinações', () => {
    const eixos = [
      { nome: ' Tamanho ', valores: 'S, M ,, L' },
      { nome: 'cor', valores: 'Azul, Verde' },
      { nome: 'tecido', valores: ' , ' },
    ];
    expect(eixosParaEnviar(eixos)).toEqual([
      { nome: 'Tamanho', valores: ['S', 'M', 'L'] },
      { nome: 'cor', valores: ['Azul', 'Verde'] },
    ]);
    expect(combinacoes(eixos)).toBe(6);
    expect(combinacoes([{ nome: 'cor', valores: '' }])).toBe(0);
  });

  it('começa com tamanho e cor na moda e com um eixo livre nos outros ramos', () => {
    expect(eixosIniciais('moda').map((e) => e.nome)).toEqual(['tamanho', 'cor']);
    expect(eixosIniciais('comercio')).toEqual([{ nome: '', valores: '' }]);
  });
});
