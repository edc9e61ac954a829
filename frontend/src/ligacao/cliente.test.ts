import { webcrypto } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import {
  MSG_CHAVE_MUDOU,
  MSG_ILEGIVEL,
  MSG_OUTRO_PEDIDO,
  MSG_VERSAO_ANTIGA,
  criarLigacao,
  novoToken,
  type ChaveGuardada,
  type OpcoesCliente,
} from './cliente';
import { ROTULO_PEDIDO, ROTULO_RESPOSTA, derivarCifra, type Cifra } from './protocolo';

if (!globalThis.crypto) Object.assign(globalThis, { crypto: webcrypto });
const subtil = webcrypto.subtle as unknown as SubtleCrypto;
const INVALIDA = 'Chave de rede inválida.';

/** A station server in miniature: the same protocol, a key and a salt that the test may change. */
function servidor(chave: string, sal = 'c2FsLXVtLWRvLXNlcnZpZG9y') {
  const s = {
    chave,
    sal,
    trocas: [] as string[],
    pedidos: [] as Record<string, unknown>[],
    responder: (p: Record<string, unknown>): Record<string, unknown> => ({
      ok: true,
      dados: p.metodo,
      id: p.id,
    }),
    semSal: false,
  };
  let cifra: { chave: string; sal: string; c: Cifra } | null = null;
  const cifraDoServidor = async () => {
    if (!cifra || cifra.chave !== s.chave || cifra.sal !== s.sal)
      cifra = { chave: s.chave, sal: s.sal, c: await derivarCifra(s.chave, s.sal, subtil) };
    return cifra.c;
  };
  const pedir: OpcoesCliente['pedir'] = async (verbo, corpo) => {
    s.trocas.push(verbo);
    if (verbo === 'GET') return { ok: true, app: 'x', protocolo: 2, sal: s.semSal ? '' : s.sal, web: true };
    const c = await cifraDoServidor();
    const claro = await c.abrir(ROTULO_PEDIDO, JSON.parse(corpo!));
    if (claro === null) return { ok: false, erro: INVALIDA };
    const p = JSON.parse(claro);
    s.pedidos.push(p);
    return c.selar(ROTULO_RESPOSTA, JSON.stringify(s.responder(p)));
  };
  return { s, pedir };
}

function cliente(
  pedir: OpcoesCliente['pedir'],
  chaves: (string | null)[],
  subtilCliente: SubtleCrypto | null = subtil,
) {
  const guardado: { v: ChaveGuardada | null } = { v: null };
  const perguntas: (string | null)[] = [];
  const ligacao = criarLigacao({
    pedir,
    subtil: subtilCliente,
    guarda: {
      ler: async () => guardado.v,
      guardar: async (c) => void (guardado.v = c),
      apagar: async () => void (guardado.v = null),
    },
    pedirChave: async (motivo) => {
      perguntas.push(motivo);
      const c = chaves.shift();
      if (c === undefined || c === null)
        throw new Error('Este aparelho ainda não está ligado ao servidor Vormali.');
      return c;
    },
    token: () => 'abcdefghijklmnopqrstuvwx',
    posto: () => 3,
  });
  return { ligacao, guardado, perguntas };
}

// The script derivation takes a second or more on a loaded machine.
describe('browser client', { timeout: 60_000 }, () => {
  it.each([
    ['Web Crypto', subtil],
    ['the script fallback', null],
  ])('asks the key once, then calls with one exchange each (%s)', async (_, sub) => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    const { ligacao, guardado, perguntas } = cliente(pedir, ['  Chave-Da-Loja-2026 '], sub);
    expect(await ligacao('artigos.listar', { q: 'a' })).toBe('artigos.listar');
    expect(await ligacao('setup.estado', null)).toBe('setup.estado');
    expect(s.trocas).toEqual(['GET', 'POST', 'POST']);
    expect(perguntas).toEqual([null]);
    expect(s.pedidos[0]).toMatchObject({
      token: 'abcdefghijklmnopqrstuvwx',
      posto: 3,
      metodo: 'artigos.listar',
      params: { q: 'a' },
    });
    expect(s.pedidos[0].id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(s.pedidos[0].id).not.toBe(s.pedidos[1].id);
    // What is kept is the derived key with its salt, never the typed text.
    expect(guardado.v?.sal).toBe(s.sal);
    expect(JSON.stringify(guardado.v)).not.toContain('Chave-Da-Loja');
    if (sub) expect((guardado.v!.chave as CryptoKey).extractable).toBe(false);
  });

  it('a page loaded again uses the kept key without asking', async () => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    const a = cliente(pedir, ['Chave-Da-Loja-2026']);
    await a.ligacao('setup.estado', null);
    const b = cliente(pedir, []);
    b.guardado.v = a.guardado.v;
    s.trocas.length = 0;
    expect(await b.ligacao('setup.estado', null)).toBe('setup.estado');
    expect(s.trocas).toEqual(['POST']);
    expect(b.perguntas).toEqual([]);
  });

  it('asks again with the server text when the typed key is wrong, and keeps nothing until one is right', async () => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    const { ligacao, guardado, perguntas } = cliente(pedir, ['errada-123456', 'Chave-Da-Loja-2026']);
    expect(await ligacao('setup.estado', null)).toBe('setup.estado');
    expect(perguntas).toEqual([null, INVALIDA]);
    expect(s.trocas).toEqual(['GET', 'POST', 'GET', 'POST']);
    expect(guardado.v).not.toBeNull();
  });

  it('refusing the prompt ends the call unconnected', async () => {
    const { pedir } = servidor('Chave-Da-Loja-2026');
    const { ligacao, guardado } = cliente(pedir, ['errada-123456', null]);
    await expect(ligacao('setup.estado', null)).rejects.toThrow(
      'Este aparelho ainda não está ligado ao servidor Vormali.',
    );
    expect(guardado.v).toBeNull();
  });

  it('after the server salt changed: one retry with the fresh salt, the key asked again', async () => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    const { ligacao, guardado, perguntas } = cliente(pedir, ['Chave-Da-Loja-2026', 'Chave-Da-Loja-2026']);
    await ligacao('setup.estado', null);
    s.sal = 'b3V0cm8tc2FsLW5vdm8tLS0=';
    s.trocas.length = 0;
    expect(await ligacao('auth.sessao', null)).toBe('auth.sessao');
    expect(s.trocas).toEqual(['POST', 'GET', 'GET', 'POST']);
    expect(perguntas).toEqual([null, MSG_CHAVE_MUDOU]);
    expect(guardado.v?.sal).toBe('b3V0cm8tc2FsLW5vdm8tLS0=');
  });

  it('after the key changed on the server (same salt): the server text, and the kept key is dropped', async () => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    const { ligacao, guardado, perguntas } = cliente(pedir, ['Chave-Da-Loja-2026', null]);
    await ligacao('setup.estado', null);
    s.chave = 'Outra-Chave-2027';
    await expect(ligacao('setup.estado', null)).rejects.toThrow('Este aparelho ainda não está ligado');
    expect(perguntas).toEqual([null, INVALIDA]);
    expect(guardado.v).toBeNull();
  });

  it('calls made together ask for the key once', async () => {
    const { pedir } = servidor('Chave-Da-Loja-2026');
    const { ligacao, perguntas } = cliente(pedir, ['Chave-Da-Loja-2026']);
    expect(await Promise.all([ligacao('a.a', null), ligacao('b.b', null), ligacao('c.c', null)])).toEqual([
      'a.a',
      'b.b',
      'c.c',
    ]);
    expect(perguntas).toEqual([null]);
  });

  it.each([
    [
      'a failure of the method',
      (p: Record<string, unknown>) => ({ ok: false, erro: 'Sem permissão para esta operação.', id: p.id }),
      'Sem permissão para esta operação.',
    ],
    [
      'a failure without text',
      (p: Record<string, unknown>) => ({ ok: false, id: p.id }),
      'Erro no servidor.',
    ],
    ['another id', () => ({ ok: true, dados: 1, id: 'outro' }), MSG_OUTRO_PEDIDO],
    ['no id', () => ({ ok: true, dados: 1 }), MSG_OUTRO_PEDIDO],
  ])('a sealed reply with %s fails with its text', async (_, resposta, texto) => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    s.responder = resposta;
    const { ligacao, guardado } = cliente(pedir, ['Chave-Da-Loja-2026']);
    await expect(ligacao('x.y', null)).rejects.toThrow(texto);
    // The server opened the request: the key was right and is kept.
    expect(guardado.v).not.toBeNull();
  });

  it('a success without dados gives null; the params go unchanged', async () => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    s.responder = (p) => ({ ok: true, id: p.id });
    const { ligacao } = cliente(pedir, ['Chave-Da-Loja-2026']);
    expect(await ligacao('x.y', [1, 'dois', null])).toBeNull();
    expect(s.pedidos[0].params).toEqual([1, 'dois', null]);
  });

  it.each([
    [
      'a plain refusal other than the key',
      async () => ({ ok: false, erro: 'Pedido inválido.' }),
      'Pedido inválido.',
    ],
    [
      'a lockout',
      async () => ({
        ok: false,
        erro: 'Demasiadas tentativas com a chave de rede errada a partir deste posto. Aguarde 10 minutos.',
      }),
      'Demasiadas tentativas',
    ],
    ['a reply that is no object', async () => [1], 'Erro no servidor.'],
    [
      'a sealed reply of another key',
      async () => (await derivarCifra('outra', 'c2Fs', subtil)).selar(ROTULO_RESPOSTA, '{}'),
      MSG_ILEGIVEL,
    ],
  ])('%s fails with its text', async (_, post, texto) => {
    const pedir: OpcoesCliente['pedir'] = async (verbo) => (verbo === 'GET' ? { sal: 'c2Fs' } : post());
    const { ligacao } = cliente(pedir, ['qualquer-chave']);
    await expect(ligacao('x.y', null)).rejects.toThrow(texto);
  });

  it('a server of the earlier protocol (no salt) is told before the key is asked', async () => {
    const { s, pedir } = servidor('Chave-Da-Loja-2026');
    s.semSal = true;
    const { ligacao, perguntas } = cliente(pedir, ['Chave-Da-Loja-2026']);
    await expect(ligacao('x.y', null)).rejects.toThrow(MSG_VERSAO_ANTIGA);
    expect(perguntas).toEqual([]);
    expect(s.trocas).toEqual(['GET']);
  });

  it('makes tokens of 24 lower-case letters', () => {
    const t = novoToken();
    expect(t).toMatch(/^[a-z]{24}$/);
    expect(novoToken()).not.toBe(t);
  });
});
