import { describe, expect, it } from 'vitest';
import { comDispositivos, lerEscpos, lerFechoCego, lerVisor, textoErroImpressao } from './impressora';

describe('dispositivos do posto', () => {
  it('lê as opções como o programa as lê ao imprimir: por omissão, tipos errados e limites', () => {
    expect(lerEscpos(null)).toEqual({
      ativo: false,
      ligacao: 'fila',
      destino: '',
      colunas: 42,
      cortar: true,
      acentos: true,
      gaveta: 'numerario',
      pino: 2,
    });
    const e = lerEscpos({ escpos: { ativo: 'sim', colunas: 80, pino: '5', destino: ' 10.0.0.5 ' } });
    expect([e.ativo, e.colunas, e.pino, e.destino]).toEqual([false, 64, 2, '10.0.0.5']);
    expect(lerEscpos({ escpos: { colunas: 10, pino: 5 } })).toMatchObject({ colunas: 24, pino: 5 });
    expect(lerEscpos({ escpos: { colunas: 42.5 } }).colunas).toBe(42);
    expect(lerVisor({ visor: { velocidade: 14400, colunas: 50 } })).toMatchObject({
      velocidade: 9600,
      colunas: 40,
    });
    expect(lerVisor({ visor: { velocidade: 115200, modo: 'serie' } })).toMatchObject({
      velocidade: 115200,
      modo: 'serie',
      protocolo: 'cd5220',
    });
    expect([lerFechoCego({ fecho_cego: true }), lerFechoCego({ fecho_cego: 'true' })]).toEqual([true, false]);
  });

  it('guarda os dispositivos sem perder as outras opções do posto', () => {
    const escpos = lerEscpos({ escpos: { ativo: true, destino: 'Caixa_1' } });
    const visor = lerVisor(null);
    expect(
      comDispositivos({ formato: 'A4', escpos: { logo_ativo: true }, vias: 2 }, escpos, visor, true),
    ).toEqual({
      formato: 'A4',
      vias: 2,
      escpos: { logo_ativo: true, ...escpos },
      visor,
      fecho_cego: true,
    });
  });

  it('a recusa de impressão desligada aponta para a entrada do menu que a liga, a quem a pode abrir', () => {
    const recusa =
      'A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configurações → Impressora térmica.';
    expect(textoErroImpressao(recusa)).toBe(
      'A impressão directa (ESC/POS) não está activada neste posto. Active-a em Configuração › Impressora térmica.',
    );
    expect(textoErroImpressao(recusa, false)).toBe(
      'A impressão directa (ESC/POS) não está activada neste posto.',
    );
    expect(textoErroImpressao('Sem resposta da impressora em 10.0.0.5:9100: x')).toBe(
      'Sem resposta da impressora em 10.0.0.5:9100: x',
    );
  });
});
