import { webcrypto } from 'node:crypto';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  ROTULO_CHAVE,
  ROTULO_PEDIDO,
  ROTULO_RESPOSTA,
  bytesDerivados,
  cifraDe,
  deBase64,
  derivarCifra,
  novoIdPedido,
  paraBase64,
  type Cifra,
} from './protocolo';

// The fixed vectors of the station protocol that the program's own tests check too: the page must give the
// same bytes through Web Crypto and through the script fallback.
const CHAVE = '  chave-de-teste-123 ';
const SAL = 'AAECAwQFBgcICQoLDA0ODw==';
const PEDIDO =
  '{"token":"abcdefghijklmnopqrstuvwx","posto":1,"metodo":"setup.estado","params":null,' +
  '"descricao_posto":"Posto#1","t":1767225600000,"id":"EBESExQVFhcYGRobHB0eHw"}';
const RESPOSTA = '{"ok":true,"dados":{"empresa":null},"id":"EBESExQVFhcYGRobHB0eHw"}';
const RESPOSTA_C =
  '2ABP0VxYpA1DCJ/7H++MaZrVrhkPqY5oV3pflqy7pWMkVUugdz8q5RdOI4XnQ7RQNbpHDZW4WBKAYKapfLJL2BLdDGLNS85/' +
  'Ekj1dONcU/36pA==';

const sequencia = (primeiro: number, n: number) => Uint8Array.from({ length: n }, (_, i) => primeiro + i);
const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
const subtil = webcrypto.subtle as unknown as SubtleCrypto;
// The script derivation takes a second or more on a loaded machine.
const LENTO = { timeout: 60_000 };

describe('station protocol known answers', LENTO, () => {
  it('has the labels of the program', () => {
    expect([ROTULO_CHAVE.length, ROTULO_PEDIDO.length, ROTULO_RESPOSTA.length]).toEqual([13, 22, 24]);
  });

  it('derives the known key', async () => {
    expect(hex(await bytesDerivados(CHAVE, SAL))).toBe(
      '0306eb9cbc3b221bc8af99d680fc204d89cc01167ebda269703d2009939352f1',
    );
  });

  it.each([
    ['Web Crypto', () => derivarCifra(CHAVE, SAL, subtil)],
    ['the script fallback', () => derivarCifra(CHAVE, SAL, null)],
  ])('seals and opens the known envelopes through %s', async (_, derivar) => {
    const cifra = await derivar();
    expect(cifra.guardavel instanceof Uint8Array).toBe(_ !== 'Web Crypto');

    const pedido = await cifra.selar(ROTULO_PEDIDO, PEDIDO, sequencia(0x64, 12));
    expect(pedido.v).toBe(2);
    expect(pedido.n).toBe('ZGVmZ2hpamtsbW5v');
    const c = deBase64(pedido.c)!;
    expect(c.length).toBe(176);
    expect(hex(c.subarray(160))).toBe('b9c9df05c797df6610b02f255bbf3a3b');
    expect(await cifra.abrir(ROTULO_PEDIDO, pedido)).toBe(PEDIDO);

    const resposta = await cifra.selar(ROTULO_RESPOSTA, RESPOSTA, sequencia(0xc8, 12));
    expect(resposta.c).toBe(RESPOSTA_C);
    expect(
      await cifra.abrir(ROTULO_RESPOSTA, { v: 2, n: paraBase64(sequencia(0xc8, 12)), c: RESPOSTA_C }),
    ).toBe(RESPOSTA);
    // A reply never passes for a request, nor a request for a reply.
    expect(await cifra.abrir(ROTULO_PEDIDO, resposta)).toBeNull();
    expect(await cifra.abrir(ROTULO_RESPOSTA, pedido)).toBeNull();
  });

  it('opens with the key kept by the other path: the two are one key', async () => {
    const bytes = await bytesDerivados(CHAVE, SAL);
    const web = await derivarCifra(CHAVE, SAL, subtil);
    const env = await web.selar(ROTULO_RESPOSTA, RESPOSTA, sequencia(1, 12));
    expect(await cifraDe(bytes, null).abrir(ROTULO_RESPOSTA, env)).toBe(RESPOSTA);
  });
});

describe('envelopes that cannot be opened', LENTO, () => {
  let cifras: Cifra[] = [];
  beforeAll(async () => {
    cifras = [await derivarCifra(CHAVE, SAL, subtil), cifraDe(await bytesDerivados(CHAVE, SAL), null)];
  }, 60_000);

  it.each([
    ['no object', 'texto'],
    ['an array', []],
    ['n missing', { c: RESPOSTA_C }],
    ['n a number', { n: 5, c: RESPOSTA_C }],
    ['n of 16 bytes', { n: paraBase64(sequencia(0xc8, 16)), c: RESPOSTA_C }],
    ['n in the URL-safe alphabet', { n: '-ABP0VxYpA1DCJ_7', c: RESPOSTA_C }],
    ['c of 15 bytes', { n: paraBase64(sequencia(0xc8, 12)), c: paraBase64(sequencia(0, 15)) }],
    ['c without its padding', { n: paraBase64(sequencia(0xc8, 12)), c: RESPOSTA_C.replace(/=+$/, '') }],
    ['a changed byte', { n: paraBase64(sequencia(0xc8, 12)), c: 'X' + RESPOSTA_C.slice(1) }],
  ])('%s gives nothing on both paths', async (_, env) => {
    for (const cifra of cifras) expect(await cifra.abrir(ROTULO_RESPOSTA, env)).toBeNull();
  });

  it('opens whatever v says and with extra members', async () => {
    const cifra = await derivarCifra(CHAVE, SAL, subtil);
    const n = paraBase64(sequencia(0xc8, 12));
    expect(await cifra.abrir(ROTULO_RESPOSTA, { n, c: RESPOSTA_C, x: 1 })).toBe(RESPOSTA);
    expect(await cifra.abrir(ROTULO_RESPOSTA, { v: 1, n, c: RESPOSTA_C })).toBe(RESPOSTA);
  });

  it('trims the key as the stations do, and tells letter case and the salt apart', async () => {
    const selo = async (chave: string, sal: string) =>
      (await (await derivarCifra(chave, sal, subtil)).selar(ROTULO_PEDIDO, 'x', sequencia(1, 12))).c;
    const a = await selo('chave-de-teste-123', SAL);
    expect(await selo(' \t chave-de-teste-123\n', SAL)).toBe(a);
    expect(await selo('Chave-de-teste-123', SAL)).not.toBe(a);
    expect(await selo('chave-de-teste-123', SAL + ' ')).not.toBe(a);
  });
});

describe('request ids', () => {
  it("sort as texts in the order of the instants they were made at, the program's own ids alike", () => {
    // Each step of a character: '9' to 'A', 'Z' to '_', '_' to 'a', 'z' to the next character's step.
    const instantes = [
      0, 1, 10, 11, 36, 37, 62, 63, 64, 4095, 4096, 262143, 262144, 1767225600123, 1767225600124,
    ];
    const ids = instantes.map((t) => novoIdPedido(t));
    for (const id of ids) expect(id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    for (let i = 1; i < ids.length; i++)
      expect(ids[i - 1] < ids[i], `${instantes[i - 1]} ${instantes[i]}`).toBe(true);
    expect(ids[0].slice(0, 8)).toBe('--------');
    // The program's own ids begin the same at that instant (its test checks the same text).
    const mesmo = novoIdPedido(1767225600123);
    expect(mesmo.slice(0, 8)).toBe('-OhqqeWv');
    expect(mesmo).not.toBe(ids[13]);
  });
});
