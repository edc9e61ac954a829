/// <reference types="node" />
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  FALHAS_DE_ARRANQUE,
  codigoAoAlcance,
  codigosSemEfeito,
  enderecosApi,
  falhaDeArranque,
  gruposCodigos,
  paramsChave,
  portaTunel,
  valoresChave,
} from './dados';
import type { ChaveApi } from './metodos';

describe('where the API is reached', () => {
  it.each([
    [{ a_servir: null, rede: true, enderecos: ['192.168.1.5'] }, []],
    [{ a_servir: 7800, rede: false, enderecos: [] }, ['http://127.0.0.1:7800/']],
    [
      { a_servir: 7800, rede: true, enderecos: ['192.168.1.5', '2001:db8::5'] },
      ['http://192.168.1.5:7800/', 'http://[2001:db8::5]:7800/', 'http://127.0.0.1:7800/'],
    ],
  ])('%j gives %j', (e, esperado) => {
    expect(enderecosApi(e)).toEqual(esperado);
  });

  it.each([
    [7800, 7802],
    [65533, 65535],
    [65534, null],
    [null, null],
  ])('the tunnel entrance of port %j is %j', (porta, esperado) => {
    expect(portaTunel(porta)).toBe(esperado);
  });
});

describe('a key form', () => {
  it('lets the caller give the "api." scopes always, other codes only when held', () => {
    const tem = (c: string) => c === 'vendas.fatura';
    expect(codigoAoAlcance('api.documentos', tem)).toBe(true);
    expect(codigoAoAlcance('vendas.fatura', tem)).toBe(true);
    expect(codigoAoAlcance('documentos.anular', tem)).toBe(false);
  });

  it('marks as without effect only the user codes the key user lacks', () => {
    expect(codigosSemEfeito(['api.artigos', 'vendas.fatura', 'stock.entrada'], ['vendas.fatura'])).toEqual([
      'stock.entrada',
    ]);
  });

  it('keeps groups and codes in the order of the table', () => {
    const g = gruposCodigos([
      { id: 'api.artigos', descricao: 'a', grupo: 'Leitura' },
      { id: 'artigos.criar', descricao: 'b', grupo: 'Artigos' },
      { id: 'api.stock', descricao: 'c', grupo: 'Leitura' },
    ]);
    expect(g.map((x) => [x.grupo, x.codigos.map((c) => c.id)])).toEqual([
      ['Leitura', ['api.artigos', 'api.stock']],
      ['Artigos', ['artigos.criar']],
    ]);
  });

  it('sends the values read, with no station as null and cleared texts as ""', () => {
    const k = {
      nome: 'Loja',
      utilizador_id: 4,
      posto_id: 2,
      permissoes: ['api.artigos'],
      ips: '10.0.0.0/24',
      limite_minuto: 60,
      expira_em: '2027-01-31',
      ativa: 0,
    } as ChaveApi;
    const v = valoresChave(k, 1);
    expect(v).toMatchObject({ utilizador_id: '4', posto_id: '2', ativa: false, limite_minuto: '60' });
    expect(paramsChave({ ...v, nome: ' Loja online ', posto_id: '', ips: '  ', expira_em: '' })).toEqual({
      nome: 'Loja online',
      utilizador_id: 4,
      posto_id: null,
      permissoes: ['api.artigos'],
      ips: '',
      limite_minuto: 60,
      expira_em: '',
      ativa: false,
    });
    // A new key acts for the signed-in user, 120 requests a minute, switched on.
    expect(valoresChave(null, 7)).toMatchObject({ utilizador_id: '7', limite_minuto: '120', ativa: true });
  });
});

describe('a failed start of the server', () => {
  it('says the API is stopped and the old settings kept; other refusals pass as they come', () => {
    const m =
      'Não foi possível abrir a porta 7800 da API: a porta já está a ser usada por outro programa. Escolha outra porta ou autorize o Vormali na firewall.';
    expect(falhaDeArranque(new Error(m))).toBe(
      m + ' A API ficou parada e as definições anteriores mantêm-se.',
    );
    expect(falhaDeArranque(new Error('Escolha uma porta entre 1024 e 65535.'))).toBeNull();
  });

  it('recognises texts the server really writes', () => {
    const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../src');
    const servidor = readFileSync(path.join(SRC, 'api/servidor.cpp'), 'utf8');
    for (const f of FALHAS_DE_ARRANQUE) expect(servidor).toContain('"' + f);
  });
});
