/// <reference types="node" />
// The integration API's OpenAPI document (src/api/openapi.json, served byte for byte by the program) is a valid
// OpenAPI 3.0.3 document, and its paths, methods and permission codes are those of the API's route table
// (src/api/rotas.cpp).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import SwaggerParser from '@apidevtools/swagger-parser';
import { describe, expect, it } from 'vitest';

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../src');
const texto = readFileSync(path.join(SRC, 'api/openapi.json'), 'utf8');

interface Rota {
  metodo: string;
  caminho: string;
  chave: boolean;
  permissao: string;
}

function rotas(): Rota[] {
  const fonte = readFileSync(path.join(SRC, 'api/rotas.cpp'), 'utf8');
  const r: Rota[] = [];
  for (const m of fonte.matchAll(/\{"([A-Z]+)", "([^"]+)", (true|false), "([^"]*)"\}/g))
    r.push({ metodo: m[1], caminho: m[2], chave: m[3] === 'true', permissao: m[4] });
  return r;
}

describe('the OpenAPI document of the API', () => {
  it('is a valid OpenAPI 3.0.3 document', async () => {
    const doc = JSON.parse(texto);
    expect(doc.openapi).toBe('3.0.3');
    // validate() resolves the $refs and checks the document against the OpenAPI 3.0 schema.
    await expect(SwaggerParser.validate(structuredClone(doc))).resolves.toBeTruthy();
  });

  it('has the paths, methods and permissions of the route table', () => {
    const doc = JSON.parse(texto);
    const tabela = rotas();
    expect(tabela).toHaveLength(33);
    const operacoes: string[] = [];
    for (const [caminho, ops] of Object.entries(doc.paths as Record<string, Record<string, unknown>>))
      for (const metodo of Object.keys(ops)) operacoes.push(`${metodo.toUpperCase()} ${caminho}`);
    expect(operacoes.sort()).toEqual(tabela.map((r) => `${r.metodo} ${r.caminho}`).sort());
    for (const r of tabela) {
      const op = doc.paths[r.caminho][r.metodo.toLowerCase()];
      if (r.metodo === 'POST' && r.caminho === '/documentos')
        expect(op['x-permissao']).toContain('FR vendas.fatura_recibo');
      else expect(op['x-permissao']).toBe(r.permissao);
      // The two open routes need no key.
      expect(Array.isArray(op.security) && op.security.length === 0).toBe(!r.chave);
    }
  });
});
