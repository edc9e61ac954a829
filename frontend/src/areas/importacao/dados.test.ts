import { describe, expect, it } from 'vitest';
import {
  ESCOLHAS,
  conexaoDe,
  difere,
  errosSql,
  novoFormularioSql,
  opcoesDe,
  textoSenhas,
  todasEscolhas,
  valorConferencia,
} from './dados';

describe('the options of a run', () => {
  it('carry the eleven choices as they stand and the dry-run flag', () => {
    const escolhas = { ...todasEscolhas(), stock: false, rh: false };
    const o = opcoesDe(escolhas, true);
    expect(Object.keys(o)).toEqual([...ESCOLHAS.map((e) => e.chave), 'simular']);
    expect(o).toMatchObject({ empresa: true, stock: false, rh: false, tesouraria: true, simular: true });
    expect(opcoesDe(escolhas, false).simular).toBe(false);
  });
});

describe('the SQL Server form', () => {
  const base = { ...novoFormularioSql(), servidor: 'SRV\\SQLEXPRESS', base: 'Empresa', utilizador: 'sa' };

  it.each([
    ['', undefined, null],
    [' 1433 ', undefined, 1433],
    ['0', undefined, 0],
    ['65535', undefined, 65535],
    ['65536', 'A porta é um número de 0 a 65535 (ou deixe em branco).', undefined],
    ['70000', 'A porta é um número de 0 a 65535 (ou deixe em branco).', undefined],
    ['14a3', 'A porta é um número de 0 a 65535 (ou deixe em branco).', undefined],
    ['-1', 'A porta é um número de 0 a 65535 (ou deixe em branco).', undefined],
  ])('port %j: error %j, sent as %j', (porta, erro, enviada) => {
    const f = { ...base, porta };
    expect(errosSql(f).porta).toBe(erro);
    if (enviada !== undefined) expect(conexaoDe(f).porta).toBe(enviada);
  });

  it('asks for server, database and login; sends the password as typed and a blank instance as null', () => {
    expect(Object.keys(errosSql(novoFormularioSql())).sort()).toEqual(['base', 'servidor', 'utilizador']);
    const c = conexaoDe({ ...base, servidor: ' SRV ', instancia: '  ', senha: ' s3gredo ', sem_tls: true });
    expect(c).toEqual({
      servidor: 'SRV',
      instancia: null,
      porta: null,
      base: 'Empresa',
      utilizador: 'sa',
      senha: ' s3gredo ',
      confiar_certificado: false,
      sem_tls: true,
    });
  });
});

describe('the verification lines', () => {
  it.each([
    [{ item: 'Artigos', unidade: 'n', sardup: 120, sardup_novo: 120 }, false],
    [{ item: 'Artigos', unidade: 'n', sardup: 120, sardup_novo: 150 }, true],
    [{ item: 'Stock', unidade: 'qtd', sardup: 10.1 + 0.2, sardup_novo: 10.3 }, false],
    [{ item: 'Stock', unidade: 'qtd', sardup: 10.3, sardup_novo: 10.2 }, true],
    [{ item: 'Stock', unidade: 'qtd', sardup: null, sardup_novo: 0 }, true],
    [{ item: 'Dívida', unidade: 'kz', sardup: 150050, sardup_novo: 150049 }, true],
  ])('%j differs: %j', (linha, esperado) => {
    expect(difere(linha)).toBe(esperado);
  });

  it.each([
    [150050, 'kz', '1 500,50 Kz'],
    [1234567, 'n', '1 234 567'],
    [12.3456, 'qtd', '12,346'],
    [2.5, 'qtd', '2,5'],
    [null, 'qtd', '—'],
  ])('%j in %j reads %j', (v, unidade, texto) => {
    expect(valorConferencia(v, unidade)).toBe(texto);
  });
});

it('the passwords are copied one user a line, login and password apart', () => {
  expect(
    textoSenhas([
      { login: 'admin', senha: 'Ab3$xY9!kLm2' },
      { login: 'maria', senha: 'Zq7#Pw4@nBv8' },
    ]),
  ).toBe('admin\tAb3$xY9!kLm2\nmaria\tZq7#Pw4@nBv8');
});
