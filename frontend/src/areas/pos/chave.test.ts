import { beforeEach, describe, expect, it, vi } from 'vitest';
import { SEM_RESPOSTA_VENDA, SESSAO_INVALIDA } from '../../estado/erros';
import type { EmitirIn } from '../documentos/metodos';

const chamadas: { chave: string; metodo: string }[] = [];
let resposta: () => Promise<unknown> = async () => ({ documento: { id: 1 } });
vi.mock('../../estado/api', () => ({
  chamarSobChave: (chave: string, metodo: string) => {
    chamadas.push({ chave, metodo });
    return resposta();
  },
  mensagemDeErro: (e: unknown) => (e instanceof Error ? e.message : String(e)),
}));

const { VALIDADE_ENVIO, chaveActual, chaveDaVenda, emitirSobChave, enviosPorConfirmar, largarChave } =
  await import('./chave');

const guardado = new Map<string, string>();
beforeEach(() => {
  guardado.clear();
  chamadas.length = 0;
  vi.stubGlobal('localStorage', {
    getItem: (k: string) => guardado.get(k) ?? null,
    setItem: (k: string, v: string) => void guardado.set(k, v),
    removeItem: (k: string) => void guardado.delete(k),
    key: (i: number) => [...guardado.keys()][i] ?? null,
    get length() {
      return guardado.size;
    },
  });
});

const venda = { tipo: 'FR', linhas: [] } as unknown as EmitirIn;
const falhar = (m: string) => async () => {
  throw new Error(m);
};

describe("the sale's own key", () => {
  it('is made when the sale begins, kept with it, and a new one for the next sale', () => {
    const k = chaveDaVenda(7);
    expect(k).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(chaveDaVenda(7)).toBe(k);
    expect(chaveDaVenda(8)).not.toBe(k);
    largarChave(7);
    expect(chaveActual(7)).toBeNull();
    expect(chaveDaVenda(7)).not.toBe(k);
  });

  it.each([
    ['answered', async () => ({ documento: { id: 1 } }), false],
    ['refused: nothing was made', falhar('Stock insuficiente.'), false],
    ['answer lost: confirmed again under it', falhar(SEM_RESPOSTA_VENDA), true],
    ['session ended: asked about at the sign-in', falhar(SESSAO_INVALIDA), true],
  ] as const)('issued under its key; %s', async (_, r, fica) => {
    resposta = r;
    const k = chaveDaVenda(3);
    await emitirSobChave(3, venda, 114000).catch(() => undefined);
    expect(chamadas).toEqual([{ chave: k, metodo: 'documentos.emitir' }]);
    expect(chaveActual(3)).toBe(fica ? k : null);
    expect(enviosPorConfirmar().map((e) => [e.chave, e.utilizador, e.total])).toEqual(
      fica ? [[k, 3, 114000]] : [],
    );
    // The next attempt goes under the same key only while its outcome is not known.
    resposta = async () => ({ documento: { id: 2 } });
    await emitirSobChave(3, venda, 114000);
    expect(chamadas[1].chave === k).toBe(fica);
  });

  it('a sale sent without an answer is kept an hour, also once the sale is put away', async () => {
    resposta = falhar(SEM_RESPOSTA_VENDA);
    const k = chaveDaVenda(4);
    await emitirSobChave(4, venda, 500).catch(() => undefined);
    largarChave(4);
    expect(enviosPorConfirmar().map((e) => e.chave)).toEqual([k]);
    expect(enviosPorConfirmar(Date.now() + VALIDADE_ENVIO)).toEqual([]);
  });
});
