import { afterEach, describe, expect, it, vi } from 'vitest';
import { guardarSaida, instalarGuardaDeSaida, podeSair, seguirRota } from './rotas';

// An address with its own hash-change events, which fire only when the test says.
function enderecoFalso(hash: string) {
  const ouvintes = new Set<() => void>();
  const w = {
    location: { hash },
    addEventListener: (_: string, f: () => void) => ouvintes.add(f),
    removeEventListener: (_: string, f: () => void) => ouvintes.delete(f),
  };
  vi.stubGlobal('window', w);
  return {
    mudar: (h: string, avisar: boolean) => {
      w.location.hash = h;
      if (avisar) ouvintes.forEach((f) => f());
    },
    ouvintes,
  };
}

afterEach(() => vi.unstubAllGlobals());

describe('a rota segue o endereço', () => {
  it('um endereço mudado antes de a aplicação o ouvir abre o seu ecrã', () => {
    // The first screen was drawn for "#/"; "#/pos" came before the listener was in place.
    const e = enderecoFalso('#/');
    e.mudar('#/pos', false);
    const rotas: string[] = [];
    const parar = seguirRota((r) => rotas.push(r));
    expect(rotas).toEqual(['/pos']);
    e.mudar('#/caixa?x=1', true);
    expect(rotas).toEqual(['/pos', '/caixa']);
    parar();
    expect(e.ouvintes.size).toBe(0);
    e.mudar('#/artigos', true);
    expect(rotas).toEqual(['/pos', '/caixa']);
  });
});

/** A window's history of hash addresses, as a browser keeps it: entries with their state, a position, hash
 * changes told to the listeners in order (one may stop the rest), and steps back and forward taken later. */
function historiaFalsa() {
  const entradas: Array<{ url: string; state: unknown }> = [{ url: 'vormali://app/#/', state: null }];
  let i = 0;
  type Ev = { oldURL: string; newURL: string; stopImmediatePropagation: () => void };
  const ouvintes: Array<(ev: Ev) => void> = [];
  const disparar = (de: string, para: string) => {
    let parado = false;
    const ev = { oldURL: de, newURL: para, stopImmediatePropagation: () => (parado = true) };
    for (const f of ouvintes) {
      if (parado) break;
      f(ev);
    }
  };
  const w = {
    location: {
      get href() {
        return entradas[i].url;
      },
      set href(url: string) {
        const de = entradas[i].url;
        entradas.splice(i + 1);
        entradas.push({ url, state: null });
        i++;
        queueMicrotask(() => disparar(de, url));
      },
    },
    history: {
      get state() {
        return entradas[i].state;
      },
      replaceState(state: unknown, _t: string, url?: string) {
        entradas[i] = { url: url ?? entradas[i].url, state };
      },
      back() {
        w.history.go(-1);
      },
      go(n: number) {
        queueMicrotask(() => {
          const de = entradas[i].url;
          i = Math.max(0, Math.min(entradas.length - 1, i + n));
          if (entradas[i].url !== de) disparar(de, entradas[i].url);
        });
      },
    },
    addEventListener: (_t: string, f: (ev: Ev) => void) => ouvintes.push(f),
  };
  instalarGuardaDeSaida(w);
  // The application's own listener, after the guard's: the screens it was told to show.
  const vistas: string[] = [];
  ouvintes.push((ev) => vistas.push(ev.newURL.slice(ev.newURL.indexOf('#'))));
  const ir = (hash: string) => (w.location.href = 'vormali://app/' + hash);
  return {
    ir,
    voltar: () => w.history.back(),
    vistas,
    onde: () => entradas[i].url.slice(entradas[i].url.indexOf('#')),
    entradas: () => entradas.map((e) => e.url.slice(e.url.indexOf('#'))),
  };
}

const passar = () => new Promise((r) => setTimeout(r, 0));

/** A guard with work to keep whose questions wait: the test answers each by its place. */
function guardaQueEspera() {
  const respostas: Array<(sim: boolean) => void> = [];
  const largar = guardarSaida({
    temTrabalho: () => true,
    perguntar: () => new Promise((r) => respostas.push(r)),
  });
  return { respostas, largar };
}

describe('um ecrã com trabalho por guardar pergunta antes de se sair dele', () => {
  it('uma entrada do menu espera pela resposta: recusada, nada muda; aceite, vai', async () => {
    const h = historiaFalsa();
    h.ir('#/emitir');
    await passar();
    const { respostas, largar } = guardaQueEspera();
    try {
      h.ir('#/artigos');
      await passar();
      // Asked, the address is back on the document and the screens heard of nothing.
      expect(respostas).toHaveLength(1);
      expect(h.onde()).toBe('#/emitir');
      expect(h.vistas).toEqual(['#/emitir']);
      // A second change while the question is open is undone without a second question.
      h.ir('#/clientes');
      await passar();
      expect(respostas).toHaveLength(1);
      expect(h.onde()).toBe('#/emitir');
      respostas[0](false);
      await passar();
      expect(h.vistas).toEqual(['#/emitir']);

      // Another query of the same screen is no leaving.
      h.ir('#/emitir?tipo=FC');
      await passar();
      expect(respostas).toHaveLength(1);
      expect(h.vistas).toEqual(['#/emitir', '#/emitir?tipo=FC']);

      h.ir('#/artigos');
      await passar();
      respostas[1](true);
      await passar();
      await passar();
      expect(h.onde()).toBe('#/artigos');
      expect(h.vistas).toEqual(['#/emitir', '#/emitir?tipo=FC', '#/artigos']);
      expect(h.entradas()).toEqual(['#/', '#/emitir', '#/emitir?tipo=FC', '#/artigos']);
    } finally {
      largar();
    }
  });

  it('o botão de voltar também: recusado, fica onde estava sem entradas a mais', async () => {
    const h = historiaFalsa();
    h.ir('#/documentos');
    await passar();
    h.ir('#/emitir');
    await passar();
    const { respostas, largar } = guardaQueEspera();
    try {
      h.voltar();
      await passar();
      await passar();
      expect(respostas).toHaveLength(1);
      expect(h.onde()).toBe('#/emitir');
      respostas[0](false);
      await passar();
      expect(h.entradas()).toEqual(['#/', '#/documentos', '#/emitir']);
      // Asked again and agreed, it goes back one step, as the button asked.
      h.voltar();
      await passar();
      await passar();
      respostas[1](true);
      await passar();
      await passar();
      expect(h.onde()).toBe('#/documentos');
      expect(h.vistas).toEqual(['#/documentos', '#/emitir', '#/documentos']);
      expect(h.entradas()).toEqual(['#/', '#/documentos', '#/emitir']);
    } finally {
      largar();
    }
  });

  it('sem guarda, e depois de largada, as mudanças passam sem perguntar', async () => {
    const h = historiaFalsa();
    let trabalho = false;
    const largar = guardarSaida({ temTrabalho: () => trabalho, perguntar: () => Promise.resolve(false) });
    // Nothing to lose: no question.
    h.ir('#/clientes');
    await passar();
    trabalho = true;
    largar();
    h.ir('#/emitir');
    await passar();
    h.ir('#/artigos');
    await passar();
    expect(h.vistas).toEqual(['#/clientes', '#/emitir', '#/artigos']);
    expect(await podeSair()).toBe(true);
  });
});
