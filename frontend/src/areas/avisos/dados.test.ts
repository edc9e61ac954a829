import { describe, expect, it } from 'vitest';
import { enderecoSemCifra, textoTeste } from './dados';

describe('webhooks', () => {
  it.each([
    ['http://loja.ao/avisos', true],
    [' HTTP://10.0.0.2/x', true],
    ['https://loja.ao/avisos', false],
    ['loja.ao/http://', false],
  ])('%j travels unciphered: %j', (url, esperado) => {
    expect(enderecoSemCifra(url)).toBe(esperado);
  });

  it.each([
    [{ aceite: true, codigo_http: 204, erro: null }, 'Aceite pelo destino (HTTP 204).'],
    [{ aceite: false, codigo_http: 500, erro: 'Erro interno' }, 'Não foi aceite: HTTP 500 — Erro interno'],
    // No answer at all: the code is 0 and only the error says what happened.
    [{ aceite: false, codigo_http: 0, erro: 'Ligação recusada' }, 'Não foi aceite: Ligação recusada'],
    [{ aceite: false, codigo_http: null, erro: null }, 'Não foi aceite.'],
  ])('a test %j reads %j', (t, esperado) => {
    expect(textoTeste(t)).toBe(esperado);
  });
});
