/// <reference types="node" />
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { BASE_CONSULTA_FE, rodapeCertificacao, urlConsultaFe } from './certificacao';

const doc = (hash: unknown, importado: unknown, certificado = '123', anterior = '') => ({
  documento: { hash_controlo: hash, importado },
  empresa: { certificado, certificado_anterior: anterior },
});

describe('the certification line and the verification address, as on the receipt', () => {
  it.each([
    ['signed here', doc('Ab3F', 0), 'Ab3F-Processado por programa válido n.º 123/AGT'],
    [
      'no certificate yet',
      doc('Ab3F', 0, ''),
      'Ab3F-Processado por programa válido n.º (por certificar)/AGT',
    ],
    ['imported', doc('Ab3F', 1, '123', '45'), 'Ab3F-Processado por programa válido n.º 45'],
    ['imported, no earlier number', doc('Ab3F', 1), 'Ab3F-Processado por programa válido n.º (SARDUP)'],
    ['importado 1.5 is not imported', doc('Ab3F', 1.5), 'Ab3F-Processado por programa válido n.º 123/AGT'],
    ['blank control characters', doc('   ', 0), null],
    ['none', doc(null, 0), null],
  ])('%s', (_, d, linha) => expect(rodapeCertificacao(d)).toBe(linha));

  it('escapes only the blanks of the document number', () => {
    expect(urlConsultaFe('5417000000', 'FR  A/12')).toBe(
      BASE_CONSULTA_FE + '/facturacao-eletronica/consultar-fe?emissor=5417000000&document=FR%20%20A/12',
    );
  });

  it('uses the same base address as the back end’s receipt', () => {
    const src = path.resolve(
      path.dirname(fileURLToPath(import.meta.url)),
      '../../../../src/services/impressao/formatacao.hpp',
    );
    expect(readFileSync(src, 'utf8')).toContain('kBaseConsultaFe = "' + BASE_CONSULTA_FE + '"');
  });
});
