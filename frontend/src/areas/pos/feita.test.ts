import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocumentoCompleto } from '../documentos/metodos';
import { esquecerVendaFeita, guardarVendaFeita, lerVendaFeita, mudarVendaFeita, type Feita } from './feita';

const guardado = new Map<string, string>();
beforeEach(() => {
  guardado.clear();
  vi.stubGlobal('sessionStorage', {
    getItem: (k: string) => guardado.get(k) ?? null,
    setItem: (k: string, v: string) => void guardado.set(k, v),
    removeItem: (k: string) => void guardado.delete(k),
  });
});

const feita = (id: number): Feita => ({
  doc: {
    documento: { id, tipo_desc: 'Factura/Recibo', numero_doc: `FR 2026/${id}`, total: 114000 },
  } as unknown as DocumentoCompleto,
  troco: 86000,
  preVisualizar: false,
  impressao: null,
});

describe('the sale done kept across the end of a session', () => {
  it('comes back to its maker only, until it is forgotten', () => {
    guardarVendaFeita(3, feita(10));
    expect(lerVendaFeita(4)).toBeNull();
    expect(lerVendaFeita(3)).toEqual(feita(10));
    esquecerVendaFeita();
    expect(lerVendaFeita(3)).toBeNull();
  });

  it('takes the receipt’s outcome for its own document only: a sale done since is left alone', () => {
    const impresso = { preVisualizar: true, impressao: 'Sem papel.' };
    guardarVendaFeita(3, feita(10));
    esquecerVendaFeita();
    mudarVendaFeita(10, impresso);
    expect(lerVendaFeita(3)).toBeNull();

    guardarVendaFeita(3, feita(11));
    mudarVendaFeita(10, impresso);
    expect(lerVendaFeita(3)).toEqual(feita(11));
    mudarVendaFeita(11, impresso);
    expect(lerVendaFeita(3)).toEqual({ ...feita(11), ...impresso });
  });

  it.each([
    '{',
    'null',
    '[]',
    '{"utilizador":3}',
    '{"utilizador":"3","doc":{"documento":{"numero_doc":"x"}}}',
  ])('kept text %s reads as none', (texto) => {
    guardado.set('vormali.pos.feita', texto);
    expect(lerVendaFeita(3)).toBeNull();
  });
});
