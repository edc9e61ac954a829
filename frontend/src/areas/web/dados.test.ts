import { describe, expect, it } from 'vitest';
import { aLigar, errosActivar, situacaoWeb } from './dados';
import type { EstadoWeb } from './metodos';

const base: EstadoWeb = {
  servidor: null,
  nome: 'loja',
  endereco: 'https://loja.exemplo.ao',
  activo: true,
  proprio: false,
  porta: 7799,
  porta_tunel: 7801,
  tunel: { a_correr: false, ligado: false, erro: null, linhas: [] },
  cloudflared: '2026.10.7',
};
const com = (activo: boolean, t: Partial<EstadoWeb['tunel']>) => ({
  ...base,
  activo,
  tunel: { ...base.tunel, ...t },
});

describe('Internet access state', () => {
  it.each([
    [com(false, { a_correr: true, ligado: true }), 'Desligado', false],
    [com(true, { a_correr: true, ligado: true }), 'Ligado', false],
    [com(true, { a_correr: true }), 'A ligar…', true],
    [com(true, { erro: 'Falhou a transferência' }), 'Com erro', false],
    [com(true, {}), 'Parado', false],
  ])('%#: says %s and polls: %s', (e, texto, poll) => {
    expect(situacaoWeb(e).texto).toBe(texto);
    expect(aLigar(e)).toBe(poll);
  });

  it('asks only for the fields of the chosen kind of address', () => {
    expect(errosActivar('vormali', ' ', 'x', '')).toEqual({ nome: 'Escolha o nome do endereço.' });
    expect(Object.keys(errosActivar('proprio', '', '', ' '))).toEqual(['endereco', 'token']);
    expect(errosActivar('proprio', '', 'vendas.loja.ao', 'eyJh')).toEqual({});
  });
});
