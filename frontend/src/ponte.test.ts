import { describe, expect, it } from 'vitest';
import type { Concha } from './concha';
import {
  CHAVE_POSTO,
  MSG_NAO_LIGADO,
  MSG_SO_SERVIDOR,
  chamar,
  lerSoNoServidor,
  type Ambiente,
} from './ponte';
import { abrirVisor } from './visor';

function ambiente(extra: Partial<Ambiente> = {}) {
  const feito = {
    descargas: [] as { nome: string; conteudo: unknown; tipo: string }[],
    separadores: [] as string[],
    guardado: new Map<string, string>(),
    pedidos: [] as string[],
  };
  const amb: Ambiente = {
    descarregar: (nome, conteudo, tipo) => feito.descargas.push({ nome, conteudo, tipo }),
    abrirSeparador: (url) => feito.separadores.push(url),
    guardar: (k, v) => feito.guardado.set(k, v),
    ...extra,
  };
  return { amb, feito };
}

function conchaFalsa(responder: (cmd: string, args: unknown) => Promise<unknown>): Concha {
  return {
    rotulo: 'main',
    invocar: responder,
    janela: async () => null,
    ouvir: () => () => undefined,
    emitir: async () => null,
  };
}

describe('chamar na janela do programa', () => {
  it('envia o comando rpc com params null quando faltam', async () => {
    const vistos: unknown[] = [];
    const { amb } = ambiente({ concha: conchaFalsa(async (cmd, args) => (vistos.push([cmd, args]), 7)) });
    expect(await chamar('x.y', undefined, amb)).toBe(7);
    expect(vistos).toEqual([['rpc', { method: 'x.y', params: null }]]);
  });

  it.each([
    ['Método desconhecido: x.y', 'Método desconhecido: x.y'],
    [new Error('Sessão inválida. Inicie sessão novamente.'), 'Sessão inválida. Inicie sessão novamente.'],
    [undefined, 'Erro desconhecido'],
    ['', 'Erro desconhecido'],
  ])('a falha %s chega como Error(%s)', async (falha, texto) => {
    const { amb } = ambiente({ concha: conchaFalsa(() => Promise.reject(falha)) });
    await expect(chamar('a.b', {}, amb)).rejects.toThrow(new Error(texto));
  });
});

describe('chamar num navegador', () => {
  // The list the server publishes, not one of the page's own.
  const soNoServidor = async () => ['rede.estado', 'atualizacao.verificar', 'internet.estado'];

  it.each(['rede.estado', 'atualizacao.verificar', 'internet.estado'])(
    '%s só existe no servidor',
    async (m) => {
      const pedidos: string[] = [];
      const { amb } = ambiente({ ligacao: async (metodo) => pedidos.push(metodo), soNoServidor });
      await expect(chamar(m, null, amb)).rejects.toThrow(MSG_SO_SERVIDOR);
      expect(pedidos).toEqual([]);
      // Also before the device is connected.
      await expect(chamar(m, null, ambiente({ soNoServidor }).amb)).rejects.toThrow(MSG_SO_SERVIDOR);
    },
  );

  it('envia ao servidor o que a lista dele não recusa, também quando a lista não se leu', async () => {
    const pedidos: string[] = [];
    const ligacao = async (metodo: string) => (pedidos.push(metodo), null);
    await chamar('rede.outro', null, ambiente({ ligacao, soNoServidor }).amb);
    await chamar(
      'rede.estado',
      null,
      ambiente({ ligacao, soNoServidor: () => Promise.reject(new Error('x')) }).amb,
    );
    expect(pedidos).toEqual(['rede.outro', 'rede.estado']);
  });

  it('lê a lista do documento de informação do servidor', async () => {
    const pedidos: string[] = [];
    const info = (v: unknown) => async (caminho: string) => (pedidos.push(caminho), v);
    expect(
      await lerSoNoServidor(info({ ok: true, so_no_servidor: ['rede.guardar', 7, 'internet.estado'] })),
    ).toEqual(['rede.guardar', 'internet.estado']);
    expect(await lerSoNoServidor(info({ ok: true }))).toEqual([]);
    expect(await lerSoNoServidor(info(null))).toEqual([]);
    expect(pedidos).toEqual(['/rede/info', '/rede/info', '/rede/info']);
  });

  it('exporta CSV e texto descarregando o ficheiro', async () => {
    const { amb, feito } = ambiente();
    expect(await chamar('sistema.exportar', { nome: 'Lista.CSV', conteudo: 'a;b' }, amb)).toEqual({
      ficheiro: 'Transferências / Lista.CSV',
    });
    expect(await chamar('sistema.exportar', { nome: 'nota.txt', conteudo: 'x' }, amb)).toEqual({
      ficheiro: 'Transferências / nota.txt',
    });
    expect(feito.descargas.map((d) => d.tipo)).toEqual([
      'text/csv;charset=utf-8',
      'text/plain;charset=utf-8',
    ]);
    expect(feito.descargas[0].conteudo).toBe('a;b');
  });

  it('exporta bytes de Base64', async () => {
    const { amb, feito } = ambiente();
    await chamar('sistema.exportarBinario', { nome: 'a.pdf', base64: 'JVBE' }, amb);
    expect(Array.from(feito.descargas[0].conteudo as Uint8Array)).toEqual([0x25, 0x50, 0x44]);
  });

  it('partilha.abrir abre um separador e responde null', async () => {
    const { amb, feito } = ambiente();
    expect(await chamar('partilha.abrir', { url: 'https://exemplo.ao/x' }, amb)).toBeNull();
    expect(feito.separadores).toEqual(['https://exemplo.ao/x']);
  });

  it('sem ligação ao servidor falha; ligado, guarda o posto escolhido', async () => {
    await expect(chamar('artigos.listar', null, ambiente().amb)).rejects.toThrow(MSG_NAO_LIGADO);
    const { amb, feito } = ambiente({ ligacao: async (m) => (m === 'posto.selecionar' ? { id: 3 } : [m]) });
    expect(await chamar('artigos.listar', null, amb)).toEqual(['artigos.listar']);
    await chamar('posto.selecionar', { id: 3 }, amb);
    expect(feito.guardado.get(CHAVE_POSTO)).toBe('3');
  });
});

describe('um ficheiro feito no servidor', () => {
  it('é pedido por este aparelho e descarregado; a resposta diz onde ficou', async () => {
    const pedidos: [string, unknown][] = [];
    const { amb, feito } = ambiente({
      ligacao: async (m, p) => {
        pedidos.push([m, p]);
        if (m === 'ficheiros.descarregar') return { nome: 'copia.qxc', base64: 'AAEC' };
        return { ok: true, ficheiro: '/dados/copias/copia.qxc' };
      },
    });
    expect(await chamar('sistema.backup', null, amb)).toEqual({
      ok: true,
      ficheiro: 'Transferências / copia.qxc',
    });
    expect(pedidos).toEqual([
      ['sistema.backup', null],
      ['ficheiros.descarregar', { ficheiro: '/dados/copias/copia.qxc' }],
    ]);
    expect(feito.descargas.map((d) => [d.nome, Array.from(d.conteudo as Uint8Array)])).toEqual([
      ['copia.qxc', [0, 1, 2]],
    ]);
  });

  it('que não se pode trazer falha com o texto do servidor', async () => {
    const { amb, feito } = ambiente({
      ligacao: async (m) => {
        if (m === 'ficheiros.descarregar')
          throw new Error('Ficheiro indisponível: gere-o de novo neste posto.');
        return { ficheiro: '/x' };
      },
    });
    await expect(chamar('saft.exportar', {}, amb)).rejects.toThrow(
      'Ficheiro indisponível: gere-o de novo neste posto.',
    );
    expect(feito.descargas).toEqual([]);
  });
});

describe('abrirVisor', () => {
  function conchaJanelas(monitores: unknown[], existe = false) {
    const ops: [string, unknown][] = [];
    const c: Concha = {
      ...conchaFalsa(async () => null),
      janela: async (op, args) => {
        ops.push([op, args]);
        if (op === 'existe') return existe;
        if (op === 'monitores') return monitores;
        if (op === 'monitorAtual') return monitores[0];
        return null;
      },
    };
    return { c, ops };
  }
  const m1 = { nome: 'A', x: 0, y: 0, largura: 1920, altura: 1080, escala: 1 };
  const m2 = { nome: 'B', x: 3840, y: 0, largura: 2560, altura: 1440, escala: 2 };

  it('já aberto: só mostra', async () => {
    const { c, ops } = conchaJanelas([m1], true);
    expect(await abrirVisor(c)).toBe('ja-aberto');
    expect(ops.map((o) => o[0])).toEqual(['existe', 'mostrar']);
  });

  it('um monitor: janela 800 × 600 com decorações', async () => {
    const { c, ops } = conchaJanelas([m1]);
    expect(await abrirVisor(c)).toBe('janela');
    const criar = ops.find((o) => o[0] === 'criar')![1] as Record<string, unknown>;
    expect(criar).toMatchObject({
      rotulo: 'visor',
      url: 'index.html#/visor-cliente',
      largura: 800,
      altura: 600,
      decoracoes: true,
      foco: false,
    });
    expect(ops.some((o) => o[0] === 'ecraInteiro')).toBe(false);
  });

  it('dois monitores: ecrã inteiro no outro, medidas divididas pela escala', async () => {
    const { c, ops } = conchaJanelas([m1, m2]);
    expect(await abrirVisor(c)).toBe('segundo-monitor');
    const criar = ops.find((o) => o[0] === 'criar')![1] as Record<string, unknown>;
    expect(criar).toMatchObject({
      largura: 1280,
      altura: 720,
      x: 1920,
      y: 0,
      decoracoes: false,
      barraTarefas: false,
    });
    expect(ops[ops.length - 1]).toEqual(['ecraInteiro', { rotulo: 'visor', monitor: 'B' }]);
  });
});
