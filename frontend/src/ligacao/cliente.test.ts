import { webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import {
  MSG_ANTERIOR_AO_ARRANQUE,
  MSG_CHAVE_MUDOU,
  MSG_ILEGIVEL,
  MSG_OUTRO_PEDIDO,
  MSG_SEM_RESPOSTA,
  MSG_SEM_RESPOSTA_VENDA,
  MSG_VERSAO_ANTIGA,
  RespostaPerdida,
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
  outras: Partial<OpcoesCliente> = {},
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
    ...outras,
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

/**
 * A station server that carries each request id out once, as the real one records it: a copy of a request is
 * answered from what its id left. Each sale it carries out gets the next number. The network in front of it
 * follows `rede`, one step per POST: "perdida" (the server acts, its reply is lost), "fora" (the server is not
 * reached, though the page cannot tell), "ok".
 */
function servidorQueGuarda(rede: ('perdida' | 'fora' | 'ok')[] = []) {
  const { s, pedir } = servidor('Chave-Da-Loja-2026');
  const feitos = new Map<unknown, Record<string, unknown>>();
  let vendas = 0;
  s.responder = (p) => {
    if (!feitos.has(p.id))
      feitos.set(p.id, { ok: true, dados: { numero: ++vendas, metodo: p.metodo }, id: p.id });
    return feitos.get(p.id)!;
  };
  const esperas: (number | undefined)[] = [];
  const pedirComRede: OpcoesCliente['pedir'] = async (verbo, corpo, espera) => {
    if (verbo === 'GET') return pedir(verbo);
    esperas.push(espera);
    const passo = rede.shift() ?? 'ok';
    if (passo === 'fora') throw new RespostaPerdida('Sem ligação ao servidor loja:8080: Failed to fetch');
    const r = await pedir(verbo, corpo);
    if (passo === 'perdida') throw new RespostaPerdida('Resposta do servidor interrompida: network error');
    return r;
  };
  return { s, rede, pedir: pedirComRede, esperas, vendas: () => vendas };
}

/** A clock that moves only when the client pauses, and the pauses it made. */
function tempoFalso() {
  let t = 0;
  const pausas: number[] = [];
  return {
    opcoes: {
      relogio: () => t,
      dormir: async (ms: number) => {
        pausas.push(ms);
        t += ms;
      },
    },
    pausas,
    avancar: (ms: number) => (t += ms),
  };
}

/** The text of a C++ constant of the program's sources, its adjacent literals joined. */
function textoDoPrograma(ficheiro: string, nome: string): string | undefined {
  const fonte = readFileSync(new URL(`../../../${ficheiro}`, import.meta.url), 'utf8');
  const m = new RegExp(`${nome}\\s*=\\s*((?:"[^"]*"\\s*)+);`).exec(fonte);
  return m?.[1]
    .match(/"[^"]*"/g)
    ?.map((l) => l.slice(1, -1))
    .join('');
}

describe('a call whose reply is lost', { timeout: 60_000 }, () => {
  // The refusal is recognised by its text, and a browser till says what a client station says.
  it('knows the server refusal and says what the client station says', () => {
    expect(MSG_ANTERIOR_AO_ARRANQUE).toBe(
      textoDoPrograma('src/rede/protocolo.hpp', 'kRecusaAnteriorAoArranque'),
    );
    expect(MSG_SEM_RESPOSTA).toBe(textoDoPrograma('src/rede/cliente.hpp', 'kSemRespostaPedido'));
    expect(MSG_SEM_RESPOSTA_VENDA).toBe(textoDoPrograma('src/rede/cliente.hpp', 'kSemRespostaVenda'));
  });

  const venda = {
    tipo: 'FR',
    linhas: [{ artigo_id: 3, quantidade: 1 }],
    pagamentos: [{ modo: 'NU', valor: 1140 }],
  };

  it.each([
    ['the server acted and its reply was lost', ['perdida'] as const, 2],
    ['the server stopped after acting and came back', ['perdida', 'fora', 'fora', 'fora'] as const, 5],
    ['the request may not have reached the server', ['fora'] as const, 2],
  ])('%s: sent again under its id, each time later, until the one outcome comes', async (_, rede, envios) => {
    const srv = servidorQueGuarda([...rede]);
    const tempo = tempoFalso();
    // A clock set back between two sendings still gives the later one the later stamp.
    let leituras = 0;
    const { ligacao } = cliente(srv.pedir, ['Chave-Da-Loja-2026'], subtil, {
      ...tempo.opcoes,
      agora: () => 1_800_000_000_000 - 60_000 * leituras++,
    });
    expect(await ligacao('documentos.emitir', venda)).toEqual({ numero: 1, metodo: 'documentos.emitir' });
    expect(srv.vendas()).toBe(1);
    const pedidos = srv.s.pedidos;
    expect(srv.esperas).toHaveLength(envios);
    expect(srv.esperas.every((e) => e === 60_000)).toBe(true);
    expect(tempo.pausas).toEqual(Array(envios - 1).fill(500));
    for (const p of pedidos.slice(1)) {
      expect(p.id).toBe(pedidos[0].id);
      expect(p.params).toEqual(venda);
    }
    for (let i = 1; i < pedidos.length; i++)
      expect(pedidos[i].t as number).toBeGreaterThan(pedidos[i - 1].t as number);
  });

  it('insisted on only once a reply was lost; a sale confirmed again under its key shows what became of it, and a call is never matched by what it holds', async () => {
    const tempo = tempoFalso();
    // Nothing sent (a browser not yet connected whose server is off), or a refusal: the call's error at once.
    const fora: OpcoesCliente['pedir'] = async () => {
      throw new Error('Sem ligação ao servidor loja:8080: Failed to fetch');
    };
    await expect(
      cliente(fora, ['Chave-Da-Loja-2026'], subtil, tempo.opcoes).ligacao('documentos.emitir', venda),
    ).rejects.toThrow('Sem ligação ao servidor loja:8080');
    const srv = servidorQueGuarda();
    const responder = srv.s.responder;
    srv.s.responder = (p) => ({ ok: false, erro: 'Caixa fechado.', id: p.id });
    const instantes: number[] = [];
    const pedir: OpcoesCliente['pedir'] = (verbo, corpo, espera) => {
      if (verbo === 'POST') instantes.push(tempo.opcoes.relogio());
      return srv.pedir(verbo, corpo, espera);
    };
    const { ligacao } = cliente(pedir, ['Chave-Da-Loja-2026'], subtil, tempo.opcoes);
    await expect(ligacao('documentos.emitir', venda)).rejects.toThrow('Caixa fechado.');
    expect(instantes).toEqual([0]);
    expect(tempo.pausas).toEqual([]);
    srv.s.responder = responder;
    srv.s.pedidos.length = 0;
    instantes.length = 0;
    srv.rede.push(...Array(1000).fill('perdida'));
    const ids = () => srv.s.pedidos.map((p) => p.id);

    const chave = 'AAECAwQFBgcICQoLDA0ODw';
    await expect(ligacao('documentos.emitir', venda, { chave })).rejects.toThrow(MSG_SEM_RESPOSTA_VENDA);
    // Every half second for 30 s, all under the sale's key.
    expect(instantes[0]).toBe(0);
    expect(instantes.at(-1)).toBe(30_000);
    expect(instantes.slice(1).every((t, i) => t - instantes[i] === 500)).toBe(true);
    expect(new Set(ids())).toEqual(new Set([chave]));
    // A call of no key (a lock) whose answer is lost says nothing of a sale.
    await expect(ligacao('auth.bloquear', null)).rejects.toThrow(MSG_SEM_RESPOSTA);
    expect(MSG_SEM_RESPOSTA).not.toMatch(/venda/);

    // The server answers now. The next customer's sale with the same basket is a sale of its own, under its
    // own key, and so is the same call made without one.
    srv.rede.length = 0;
    // (The lock, carried out with its reply lost, is the server's second.)
    expect(await ligacao('documentos.emitir', venda, { chave: 'BBECAwQFBgcICQoLDA0ODw' })).toEqual({
      numero: 3,
      metodo: 'documentos.emitir',
    });
    expect(await ligacao('documentos.emitir', venda)).toEqual({ numero: 4, metodo: 'documentos.emitir' });
    // The first sale confirmed again under its key: the sale the server made, made once.
    expect(await ligacao('documentos.emitir', venda, { chave })).toEqual({
      numero: 1,
      metodo: 'documentos.emitir',
    });
    expect(srv.vendas()).toBe(4);
    expect(ids().at(-1)).toBe(chave);
  });

  it('a read that cannot reach the server says so at once, and is never sent again', async () => {
    const tempo = tempoFalso();
    const srv = servidorQueGuarda(['fora', 'perdida']);
    const { ligacao } = cliente(srv.pedir, ['Chave-Da-Loja-2026'], subtil, tempo.opcoes);
    for (let i = 0; i < 2; i++)
      await expect(ligacao('artigos.codigo', { codigo: '123' }, { leitura: true })).rejects.toThrow(
        /^(Sem ligação ao servidor|Resposta do servidor interrompida)/,
      );
    // Two sendings, one for each read: none sent again.
    expect(srv.esperas).toHaveLength(2);
    expect(tempo.pausas).toEqual([]);
  });

  it.each([
    ['refused once: sent again at once with a new stamp', [], 1, true],
    ['refused twice: the server text', [], 2, false],
    ['refused while a lost reply is waited for: until answered', ['perdida'], 3, true],
  ] as const)('a request refused as made before the server started, %s', async (_, rede, recusas, feito) => {
    const srv = servidorQueGuarda([...rede]);
    // The refusals come after the lost replies: the server restarted meanwhile.
    const responder = srv.s.responder;
    let n = 0;
    srv.s.responder = (p) =>
      ++n > rede.length && n <= rede.length + recusas
        ? { ok: false, erro: MSG_ANTERIOR_AO_ARRANQUE, id: p.id }
        : responder(p);
    const { ligacao } = cliente(srv.pedir, ['Chave-Da-Loja-2026'], subtil, tempoFalso().opcoes);
    const chamada = ligacao('documentos.emitir', venda);
    if (feito) expect(await chamada).toEqual({ numero: 1, metodo: 'documentos.emitir' });
    else await expect(chamada).rejects.toThrow(MSG_ANTERIOR_AO_ARRANQUE);
    const pedidos = srv.s.pedidos;
    expect(pedidos).toHaveLength(rede.length + recusas + (feito ? 1 : 0));
    expect(new Set(pedidos.map((p) => p.id)).size).toBe(1);
    for (let i = 1; i < pedidos.length; i++)
      expect(pedidos[i].t as number).toBeGreaterThan(pedidos[i - 1].t as number);
  });
});
