import { afterEach, describe, expect, it, vi } from 'vitest';
import { RespostaPerdida } from './cliente';
import { pedir } from './navegador';

const corpoCortado = () =>
  new Response(
    new ReadableStream({
      start(c) {
        c.enqueue(new TextEncoder().encode('{"c":"ab'));
        c.error(new TypeError('network error'));
      },
    }),
  );

describe('the page exchanges', () => {
  afterEach(() => vi.unstubAllGlobals());

  // A POST is a call, which the server may have carried out whatever became of the exchange; the salt's GET
  // that fails was not acted on, and is the call's error at once.
  it('a POST whose exchange fails may have reached the server; a GET that fails plainly did not', async () => {
    vi.stubGlobal('window', { location: { host: 'loja:8080' } });
    const falhas: [string, (init: RequestInit) => Promise<Response>][] = [
      [
        'no connection',
        async () => {
          throw new TypeError('Failed to fetch');
        },
      ],
      ['a body cut', async () => corpoCortado()],
      [
        'a body that is no JSON',
        async () => new Response('<html>', { status: 502, statusText: 'Bad Gateway' }),
      ],
      [
        'no reply within the wait',
        (init) =>
          new Promise((_, rejeitar) =>
            init.signal!.addEventListener('abort', () => rejeitar(init.signal!.reason)),
          ),
      ],
    ];
    for (const [caso, resposta] of falhas) {
      vi.stubGlobal('fetch', (_url: string, init: RequestInit) => resposta(init));
      await expect(pedir('POST', '{}', 50), caso).rejects.toBeInstanceOf(RespostaPerdida);
    }
    vi.stubGlobal('fetch', falhas[0][1]);
    const r = pedir('GET');
    await expect(r).rejects.toThrow('Sem ligação ao servidor loja:8080: Failed to fetch');
    await expect(r).rejects.not.toBeInstanceOf(RespostaPerdida);
  });
});
