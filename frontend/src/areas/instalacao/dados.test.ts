import { describe, expect, it } from 'vitest';
import { centimos, errosDoPasso, novosDados, numero, paramsInicializar, passoDoErro } from './dados';

describe('first-run wizard', () => {
  it.each([
    ['', 0],
    ['1000', 100000],
    ['1 234,50', 123450],
    ['1.234,5', 123450],
    ['12.5', 1250],
    ['0,99', 99],
    ['-1', null],
    ['1,234', null],
    ['abc', null],
  ])('price %j is %j cêntimos', (texto, esperado) => {
    expect(centimos(texto)).toBe(esperado);
  });

  it('reads exchange rates with a comma or a point', () => {
    expect(numero('850,5')).toBe(850.5);
    expect(numero('0')).toBe(0);
    expect(numero('x')).toBeNull();
  });

  it('builds the setup parameters: optional texts as null, chosen currencies only, no base when empty', () => {
    const d = novosDados();
    d.empresa.nome = ' Loja ';
    d.empresa.nif = '5000';
    d.admin = { nome: 'Ana', login: 'ana', senha: '    ', confirmar: '    ' };
    d.moedas.USD = { usar: true, cambio: '850' };
    d.moedas.EUR = { usar: false, cambio: '900' };
    const p = paramsInicializar(d);
    expect(p.empresa).toMatchObject({
      nome: ' Loja ',
      nif: '5000',
      designacao_comercial: null,
      email: null,
      regime_iva: 'GERAL',
    });
    expect(p.admin).toEqual({ nome: 'Ana', login: 'ana', senha: '    ' });
    expect(p.moedas_pos).toEqual([{ codigo: 'USD', cambio: 850 }]);
    expect(p.base).toBeNull();
    expect(p).toMatchObject({ ramo: 'comercio', modo: 'loja', cores: { paleta: 'petroleo' } });
    // The station keeps its default name unless one is typed.
    expect(p.posto).toBeNull();
    d.posto = ' Caixa 1 ';
    expect(paramsInicializar(d).posto).toBe('Caixa 1');
  });

  it('sends the starter catalogue without blank rows', () => {
    const d = novosDados();
    d.familias = 'Bebidas\n\n  Mercearia \n';
    d.artigos = [
      { referencia: 'ab-1', descricao: 'Água 1,5 L', familia: 'Bebidas', preco: '150', tipo: 'P' },
      { referencia: '', descricao: '', familia: '', preco: '', tipo: 'P' },
      { referencia: 'SRV', descricao: 'Entrega', familia: '', preco: '', tipo: 'S' },
    ];
    expect(paramsInicializar(d).base).toEqual({
      familias: ['Bebidas', 'Mercearia'],
      artigos: [
        { referencia: 'ab-1', descricao: 'Água 1,5 L', familia: 'Bebidas', preco: 15000, tipo: 'P' },
        { referencia: 'SRV', descricao: 'Entrega', familia: null, preco: 0, tipo: 'S' },
      ],
    });
  });

  it('checks each step before moving on', () => {
    const d = novosDados();
    expect(Object.keys(errosDoPasso(0, d))).toEqual(['nome', 'nif']);
    d.empresa = { ...d.empresa, nome: 'Loja', nif: '123' };
    expect(errosDoPasso(0, d).nif).toMatch(/^NIF inválido \(123\)\. Em Angola/);
    d.empresa.nif = '5417-000-000';
    expect(errosDoPasso(0, d)).toEqual({});
    d.admin.senha = 'abc';
    expect(errosDoPasso(1, d)).toMatchObject({ admin_senha: 'A senha deve ter pelo menos 4 caracteres.' });
    d.admin = { nome: 'A', login: 'a', senha: 'çççç', confirmar: 'çççç' };
    expect(errosDoPasso(1, d)).toEqual({});
    d.cores = { paleta: 'personalizada', marca: '#abc', destaque: '#ffffff' };
    expect(errosDoPasso(3, d).cores).toBeDefined();
    d.moedas.USD = { usar: true, cambio: '0' };
    expect(errosDoPasso(4, d)).toHaveProperty('moeda_USD');
    d.artigos = [{ referencia: 'a b', descricao: 'X', familia: '', preco: '1', tipo: 'P' }];
    expect(errosDoPasso(5, d)).toEqual({ artigo_0_referencia: 'Só letras, algarismos e - _ . / (até 20).' });
    d.artigos = [{ referencia: 'A1', descricao: '', familia: '', preco: '1,999', tipo: 'P' }];
    expect(errosDoPasso(5, d)).toEqual({
      artigo_0_descricao: 'Escreva a descrição.',
      artigo_0_preco: 'Escreva no máximo 2 casas decimais.',
    });
  });

  it.each([
    ['Nome e NIF da empresa são obrigatórios.', 0],
    ['A senha deve ter pelo menos 4 caracteres.', 1],
    ['Ramo de actividade desconhecido.', 2],
    ['Jogo de cores desconhecido.', 3],
    ['Moeda desconhecida: XYZ.', 4],
    ['A referência AB aparece duas vezes.', 5],
    ['Falta a taxa normal de IVA na tabela de taxas.', 5],
    ['O sistema já foi inicializado.', 6],
  ])('shows %j on step %i', (m, passo) => {
    expect(passoDoErro(m)).toBe(passo);
  });
});
