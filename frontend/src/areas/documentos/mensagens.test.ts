import { describe, expect, it } from 'vitest';
import { mensagemDeEmissao } from './mensagens';
import { concordar } from './tipos';

describe('the emission’s messages in the program’s own form', () => {
  it.each([
    ['Valor pago insuficiente. Falta 3001.00.', 'Valor pago insuficiente. Falta 3 001,00 Kz.'],
    [
      'Crédito disponível insuficiente para compensar: 50.05.',
      'Crédito disponível insuficiente para compensar: 50,05 Kz.',
    ],
    [
      'Limite de crédito excedido: saldo -12.50 + documento 1000000.00 > limite 5000.00. É necessária a autorização de um supervisor (PIN).',
      'Limite de crédito excedido: saldo -12,50 Kz + documento 1 000 000,00 Kz > limite 5 000,00 Kz. É necessária a autorização de um supervisor (PIN).',
    ],
    // Other messages keep their numbers as they are.
    [
      'Stock insuficiente para "Caneta": existência 0, pedido 1.5.',
      'Stock insuficiente para "Caneta": existência 0, pedido 1.5.',
    ],
  ])('%j', (m, texto) => expect(mensagemDeEmissao(m)).toBe(texto));
});

describe('words that agree with the document type', () => {
  it.each([
    ['Factura', 'emitida'],
    ['Factura/Recibo', 'emitida'],
    ['V/Nota de Crédito', 'emitida'],
    ['Guia de Transporte', 'emitida'],
    ['Encomenda a Fornecedor', 'emitida'],
    ['Recibo', 'emitido'],
    ['Orçamento', 'emitido'],
    ['Documento de Stock (Entrada)', 'emitido'],
    ['Pagamento a Fornecedor', 'emitido'],
  ])('%s %s', (tipo, palavra) => expect(concordar(tipo, 'emitid')).toBe(palavra));
});
