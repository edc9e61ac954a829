import { describe, expect, it } from 'vitest';
import { errosSenhaCopias, textoInfo } from './dados';
import type { InfoSistema } from './metodos';
import { VERSAO } from '../../versao';

describe('the backup password fields', () => {
  const v = (senha: string, confirmar = senha, cifrar_externa = true) => ({
    cifrar_externa,
    senha,
    confirmar,
  });
  it.each([
    ['encryption off: nothing asked', v('', '', false), false, {}],
    [
      'no password typed, none saved',
      v(''),
      false,
      { senha: 'Indique a senha: sem ela a cópia cifrada não se restaura.' },
    ],
    ['no password typed, one saved: the saved one stays', v(''), true, {}],
    ['seven characters', v('1234567'), false, { senha: 'A senha tem de ter pelo menos 8 caracteres.' }],
    [
      'seven characters between blanks',
      v('  1234567  '),
      true,
      { senha: 'A senha tem de ter pelo menos 8 caracteres.' },
    ],
    ['eight accented characters (more bytes)', v('ãçéíõúàâ'), false, {}],
    [
      'typed twice differently',
      v('segredo-forte', 'segredo-forti'),
      false,
      { confirmar: 'As duas senhas não são iguais.' },
    ],
  ])('%s', (_nome, valores, temSenha, esperado) => {
    expect(errosSenhaCopias(valores, temSenha)).toEqual(esperado);
  });
});

it('the exported information has a line per value, with the last backup or "Nenhuma"', () => {
  const i: InfoSistema = {
    versao: VERSAO,
    plataforma: 'linux x86_64',
    sqlite: '3.40.1',
    migracoes: 46,
    pasta_dados: '/home/ana/.vormali',
    pasta_exportacao: '/home/ana/Downloads',
    base_bytes: 1536,
    ultima_copia: null,
    artigos: 1200,
    entidades: 3,
    documentos: 0,
    importados: 0,
    utilizadores: 2,
  };
  const t = textoInfo(i, '15/12/2026, 10:00:00');
  expect(t.split('\n')).toEqual(
    expect.arrayContaining([
      `Versão do Vormali: ${VERSAO}`,
      'Pasta dos dados: /home/ana/.vormali',
      'Tamanho da base de dados: 1,5 KB',
      'Última cópia de segurança: Nenhuma',
      'Artigos: 1 200',
    ]),
  );
  expect(t.endsWith('\n')).toBe(true);
});
