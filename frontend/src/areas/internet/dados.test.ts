import { describe, expect, it } from 'vitest';
import { paramsGuardar as paramsAtualizacao } from '../atualizacoes/dados';
import { duracao, paramsGuardar, textoProxy, type ValoresInternet } from './dados';

describe('saving the proxy: the password is sent only to change it', () => {
  const v: ValoresInternet = {
    proxy: ' http://proxy.loja:3128 ',
    utilizador: ' caixa ',
    senha: '',
    retirar_senha: false,
    excepcoes: ' 192.168.1.10 ',
    do_sistema: false,
  };
  it.each([
    ['an empty field keeps the saved one', {}, undefined],
    ['a typed one goes as typed, blanks included', { senha: ' s3gredo ' }, ' s3gredo '],
    ['asking for its removal sends ""', { senha: 'x', retirar_senha: true }, ''],
  ])('%s', (_nome, mudanca, senha) => {
    const p = paramsGuardar({ ...v, ...mudanca });
    expect(p).toMatchObject({
      proxy: 'http://proxy.loja:3128',
      utilizador: 'caixa',
      excepcoes: '192.168.1.10',
      do_sistema: false,
    });
    expect('senha' in p).toBe(senha !== undefined);
    expect(p.senha).toBe(senha);
  });

  it.each([
    [null, 'Directa, sem proxy'],
    [
      { endereco: 'host:3128', origem: 'configurado', autenticacao: true },
      'host:3128, deste posto, com autenticação',
    ],
    [{ endereco: 'p:8080', origem: 'HTTPS_PROXY', autenticacao: false }, 'p:8080, do sistema (HTTPS_PROXY)'],
  ])('the proxy in use %j reads %j', (p, texto) => {
    expect(textoProxy(p)).toBe(texto);
  });

  it.each([
    [0, '0 ms'],
    [999, '999 ms'],
    [1250, '1,3 s'],
    [15000, '15 s'],
  ])('%j ms reads %j', (ms, texto) => {
    expect(duracao(ms)).toBe(texto);
  });
});

describe('saving the update origin: the public key is sent only to change it', () => {
  it.each([
    [
      'blank key field keeps the saved key',
      ' /srv/actualizacoes/ ',
      '  ',
      false,
      { fonte: '/srv/actualizacoes/' },
    ],
    [
      'a typed key goes trimmed',
      'https://x',
      ' RWQ… \n',
      false,
      { fonte: 'https://x', chave_publica: 'RWQ…' },
    ],
    ['removal sends ""', 'https://x', 'RWQ', true, { fonte: 'https://x', chave_publica: '' }],
  ])('%s', (_nome, fonte, chave, retirar, esperado) => {
    expect(paramsAtualizacao(fonte, chave, retirar)).toEqual(esperado);
  });
});
