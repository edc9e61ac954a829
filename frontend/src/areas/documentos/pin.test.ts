/// <reference types="node" />
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { pedePin } from './pin';

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../../src/services/documentos');
const fonte = (f: string) => readFileSync(path.join(SRC, f), 'utf8');

describe('the supervisor PIN request', () => {
  it('recognises the three requests of the emission, and nothing else', () => {
    expect(
      pedePin('Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN).'),
    ).toBe(true);
    expect(
      pedePin('O desconto (12.00%) excede o seu limite. É necessária a autorização de um supervisor (PIN).'),
    ).toBe(true);
    expect(
      pedePin(
        'Limite de crédito excedido: saldo 10.00 + documento 5.00 > limite 12.00. É necessária a autorização de um supervisor (PIN).',
      ),
    ).toBe(true);
    expect(pedePin('PIN de autorização inválido.')).toBe(false);
  });

  it('matches the texts as the back end writes them', () => {
    const codigo = fonte('calculo_linhas.cpp') + fonte('totais.cpp');
    expect(codigo).toContain(
      '"Alteração de preço ou desconto: é necessária a autorização de um supervisor (PIN)."',
    );
    expect(codigo.split('É necessária a autorização de um supervisor (PIN).').length).toBeGreaterThanOrEqual(
      3,
    );
  });
});
