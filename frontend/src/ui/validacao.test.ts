import { describe, expect, it } from 'vitest';
import {
  caracteres,
  campoDoErro,
  corHex,
  emailValido,
  igualA,
  inteiroEntre,
  maximoCaracteres,
  minimoCaracteres,
  obrigatorio,
  pinValido,
  semErros,
  validar,
} from './validacao';

describe('form rules', () => {
  it('counts characters as code points, as the back end does', () => {
    expect(caracteres('çççç')).toBe(4);
    expect(caracteres('😀a')).toBe(2);
    expect(minimoCaracteres(6)('ççççç1', {})).toBeNull();
    expect(minimoCaracteres(6)('çççç1', {})).toBe('Escreva pelo menos 6 caracteres.');
    expect(maximoCaracteres(80)('á'.repeat(80), {})).toBeNull();
    expect(maximoCaracteres(80)('á'.repeat(81), {})).not.toBeNull();
  });

  it.each([
    ['', null],
    ['   ', null],
    ['-', null],
    [' 1234 ', null],
    ['12345678', null],
    ['123', 'O PIN deve ter entre 4 e 8 dígitos.'],
    ['123456789', 'O PIN deve ter entre 4 e 8 dígitos.'],
    ['12a4', 'O PIN deve ter entre 4 e 8 dígitos.'],
    ['١٢٣٤', 'O PIN deve ter entre 4 e 8 dígitos.'],
  ])('PIN %j gives %j', (pin, esperado) => {
    expect(pinValido()(pin, {})).toBe(esperado);
  });

  it.each([
    ['', null],
    ['ana@loja.ao', null],
    ['ana.loja.ao', 'O email não parece certo.'],
    ['ana @loja.ao', 'O email não parece certo.'],
    ['a@' + 'b'.repeat(119), 'O email não parece certo.'],
  ])('e-mail %j gives %j', (email, esperado) => {
    expect(emailValido()(email, {})).toBe(esperado);
  });

  it('checks colours, integer ranges, required fields and equal passwords', () => {
    expect(corHex()(' #1A2b3C ', {})).toBeNull();
    expect(corHex()('#abc', {})).not.toBeNull();
    expect(inteiroEntre(4, 32)('4', {})).toBeNull();
    expect(inteiroEntre(4, 32)('33', {})).not.toBeNull();
    expect(inteiroEntre(0, 20)('2.5', {})).not.toBeNull();
    expect(inteiroEntre(0, 20)('', {})).not.toBeNull();
    expect(obrigatorio()('  ', {})).toBe('Campo obrigatório.');
    expect(igualA('nova')('x', { nova: 'y' })).toBe('As duas senhas não são iguais.');
  });

  it('keeps the first failing rule of each field', () => {
    const erros = validar(
      { senha: '', pin: '12' },
      { senha: [obrigatorio('A'), minimoCaracteres(6, 'B')], pin: [pinValido()] },
    );
    expect(erros).toEqual({ senha: 'A', pin: 'O PIN deve ter entre 4 e 8 dígitos.' });
    expect(semErros(erros)).toBe(false);
    expect(semErros({ x: undefined })).toBe(true);
  });

  it('routes a back-end message to its field by its beginning, else to the top of the form', () => {
    const mapa: Array<[string, string]> = [
      ['O PIN deve', 'pin'],
      ['Este PIN já', 'pin'],
      ['Já existe um utilizador', 'login'],
    ];
    expect(campoDoErro('Este PIN já é usado por outro utilizador. Escolha outro.', mapa)).toBe('pin');
    expect(campoDoErro('Já existe um utilizador com este nome de acesso.', mapa)).toBe('login');
    expect(campoDoErro('Sessão inválida. Inicie sessão novamente.', mapa)).toBeNull();
  });
});
