/// <reference types="node" />
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { ERROS_DE_CAMPO, TEXTOS_DE_SESSAO, todosOsTextos } from './erros';
import { campoDoErro } from '../ui/validacao';

// The back end's C++ sources, beside the front end in the same repository.
const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../src');

function fontes(pasta: string): string[] {
  return readdirSync(pasta).flatMap((n) => {
    const p = path.join(pasta, n);
    if (statSync(p).isDirectory()) return fontes(p);
    return /\.(cpp|hpp)$/.test(n) ? [readFileSync(p, 'utf8')] : [];
  });
}

describe('the back-end texts the screens recognise', () => {
  const codigo = fontes(SRC).join('\n');

  it('each one opens a string literal of the back end', () => {
    const ausentes = todosOsTextos().filter((t) => !codigo.includes('"' + t));
    expect(ausentes).toEqual([]);
  });

  it('the session replies are whole literals, not beginnings', () => {
    for (const t of TEXTOS_DE_SESSAO) expect(codigo).toContain('"' + t + '"');
  });

  it('each method lists a field once per beginning', () => {
    for (const [metodo, lista] of Object.entries(ERROS_DE_CAMPO)) {
      const inicios = lista.map(([t]) => t);
      expect(new Set(inicios).size, metodo).toBe(inicios.length);
    }
  });
});

describe('messages that share a beginning go to the right field', () => {
  it.each([
    ['artigos.guardar', 'O código de barras 123 já é do artigo "A".', 'codigo_barras'],
    ['artigos.guardar', 'O código da balança tem até 6 algarismos.', 'codigo_balanca'],
    ['artigos.guardar', 'O código de balança 12 já é do artigo "A".', 'codigo_balanca'],
    ['artigos.guardar', 'O código 5601234000019 já está em uso ("A").', 'codigos'],
    ['artigos.guardar', 'A quantidade do código X tem de ser positiva.', 'codigos'],
    ['entidades.guardar', 'NIF inválido (12345). Em Angola o NIF tem 10 algarismos', 'nif'],
    ['entidades.guardar', 'O NIF 5000123456 já está registado para "M".', 'nif'],
    ['tesouraria.centroGuardar', 'Indique a descrição e o tipo.', 'descricao'],
  ] as const)('%s: %j under %s', (metodo, mensagem, campo) => {
    expect(campoDoErro(mensagem, ERROS_DE_CAMPO[metodo])).toBe(campo);
  });
});
