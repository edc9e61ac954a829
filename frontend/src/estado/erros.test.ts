/// <reference types="node" />
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { SEM_RESPOSTA_VENDA, TEXTOS_DE_SESSAO, todosOsTextos, type ErrosDeCampo } from './erros';
import { campoDoErro } from '../ui/validacao';
import { PASSOS_DOS_ERROS_DA_INSTALACAO } from '../areas/instalacao/metodos';

const AQUI = path.dirname(fileURLToPath(import.meta.url));
// The back end's C++ sources, beside the front end in the same repository.
const SRC = path.resolve(AQUI, '../../../src');
const AREAS = path.resolve(AQUI, '../areas');

function fontes(pasta: string): string[] {
  return readdirSync(pasta).flatMap((n) => {
    const p = path.join(pasta, n);
    if (statSync(p).isDirectory()) return fontes(p);
    return /\.(cpp|hpp)$/.test(n) ? [readFileSync(p, 'utf8')] : [];
  });
}

/** Each area's field errors, as its metodos.ts declares them, with that file's text. */
async function errosDasAreas(): Promise<{ area: string; texto: string; erros: ErrosDeCampo }[]> {
  const areas = readdirSync(AREAS).filter((a) => existsSync(path.join(AREAS, a, 'metodos.ts')));
  const lidas = await Promise.all(
    areas.map(async (area) => {
      const m = (await import(`../areas/${area}/metodos.ts`)) as { ERROS_DE_CAMPO?: ErrosDeCampo };
      const texto = readFileSync(path.join(AREAS, area, 'metodos.ts'), 'utf8');
      return { area, texto, erros: m.ERROS_DE_CAMPO ?? {} };
    }),
  );
  return lidas.filter((a) => Object.keys(a.erros).length > 0);
}

const pares = (e: ErrosDeCampo) => Object.entries(e) as [string, ReadonlyArray<readonly [string, string]>][];

describe('the back-end texts the screens recognise', async () => {
  const codigo = fontes(SRC).join('\n');
  const areas = await errosDasAreas();

  it('the areas declare field errors', () => {
    // Several areas route messages to fields; none found means the areas were not read.
    expect(areas.map((a) => a.area)).toEqual(
      expect.arrayContaining(['artigos', 'entidades', 'utilizadores']),
    );
  });

  it('each one opens a string literal of the back end', () => {
    const textos = [
      ...todosOsTextos(),
      ...PASSOS_DOS_ERROS_DA_INSTALACAO.map(([t]) => t),
      ...areas.flatMap((a) => pares(a.erros).flatMap(([, l]) => l.map(([t]) => t))),
    ];
    const ausentes = textos.filter((t) => !codigo.includes('"' + t));
    expect(ausentes).toEqual([]);
  });

  it("a sale's lost answer is the client station's text, word for word", () => {
    // Adjacent literals of the C++ sources joined, as the compiler joins them.
    expect(codigo.replace(/"\s*\n\s*"/g, '')).toContain('"' + SEM_RESPOSTA_VENDA + '"');
  });

  it('the session replies are whole literals, not beginnings', () => {
    for (const t of TEXTOS_DE_SESSAO) expect(codigo).toContain('"' + t + '"');
  });

  it('each area maps only methods it declares, and each beginning once per method', () => {
    const vistos = new Set<string>();
    for (const { area, texto, erros } of areas) {
      for (const [metodo, lista] of pares(erros)) {
        expect(texto, `${area}: ${metodo}`).toContain(`'${metodo}': {`);
        expect(vistos.has(metodo), metodo).toBe(false);
        vistos.add(metodo);
        const inicios = lista.map(([t]) => t);
        expect(new Set(inicios).size, metodo).toBe(inicios.length);
      }
    }
  });
});

describe('messages that share a beginning go to the right field', async () => {
  const mapa = Object.fromEntries((await errosDasAreas()).flatMap((a) => pares(a.erros)));
  it.each([
    ['artigos.guardar', 'O código de barras 123 já é do artigo "A".', 'codigo_barras'],
    ['artigos.guardar', 'O código da balança tem até 6 algarismos.', 'codigo_balanca'],
    ['artigos.guardar', 'O código de balança 12 já é do artigo "A".', 'codigo_balanca'],
    ['artigos.guardar', 'O código 5601234000019 já está em uso ("A").', 'codigos'],
    ['artigos.guardar', 'A quantidade do código X tem de ser positiva.', 'codigos'],
    ['entidades.guardar', 'NIF inválido (12345). Em Angola o NIF tem 10 algarismos', 'nif'],
    ['entidades.guardar', 'O NIF 5000123456 já está registado para "M".', 'nif'],
    [
      'entidades.guardar',
      'O NIF 5000123456 já está em documentos assinados desta ficha e não pode ser alterado. Para outro NIF, crie uma nova ficha de cliente.',
      'nif',
    ],
    ['tesouraria.centroGuardar', 'Indique a descrição e o tipo.', 'descricao'],
  ] as const)('%s: %j under %s', (metodo, mensagem, campo) => {
    expect(campoDoErro(mensagem, mapa[metodo] ?? [])).toBe(campo);
  });
});
