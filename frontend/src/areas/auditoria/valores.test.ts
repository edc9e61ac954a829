import { describe, expect, it } from 'vitest';
import { nomeDoCodigo, ACOES_AUDITORIA } from '../../estado/constantes';
import { linhasDaAlteracao, textoDoValor } from './valores';

describe('the audit change as a table', () => {
  it('gives one row per field with the back end label, before and after', () => {
    const linhas = linhasDaAlteracao({
      antes: { descricao: 'Arroz', senha_hash: '•••', ativo: true },
      depois: { descricao: 'Arroz agulha', senha_hash: '••• (novo)', permissoes: ['a.b', 'c'] },
      rotulos: { descricao: 'descrição', senha_hash: 'senha', ativo: 'activo', permissoes: 'permissões' },
    });
    expect(linhas).toEqual([
      { campo: 'ativo', rotulo: 'Activo', antes: 'Sim', depois: '—' },
      { campo: 'descricao', rotulo: 'Descrição', antes: 'Arroz', depois: 'Arroz agulha' },
      { campo: 'permissoes', rotulo: 'Permissões', antes: '—', depois: 'a.b, c' },
      { campo: 'senha_hash', rotulo: 'Senha', antes: '•••', depois: '••• (novo)' },
    ]);
  });

  it('copes with a creation, a deletion, no values and no labels', () => {
    expect(linhasDaAlteracao({ antes: null, depois: { nome: 'Ana' }, rotulos: {} })).toEqual([
      { campo: 'nome', rotulo: 'Nome', antes: '—', depois: 'Ana' },
    ]);
    expect(linhasDaAlteracao({ antes: { x: 1.5 }, depois: null })).toEqual([
      { campo: 'x', rotulo: 'X', antes: '1,5', depois: '—' },
    ]);
    expect(linhasDaAlteracao({ antes: null, depois: null, rotulos: {} })).toEqual([]);
    expect(linhasDaAlteracao({ antes: [1], depois: 'texto', rotulos: {} })).toEqual([]);
  });

  it.each([
    [null, '—'],
    ['', '—'],
    [false, 'Não'],
    [{ formato: 'A4', vias: 2 }, 'formato: A4; vias: 2'],
    [[], '—'],
  ])('writes %j as %j', (v, t) => {
    expect(textoDoValor(v)).toBe(t);
  });

  it('names the actions, and writes an unknown code as words', () => {
    expect(nomeDoCodigo('CRIAR', ACOES_AUDITORIA)).toBe('Criação');
    expect(nomeDoCodigo('LOGIN', ACOES_AUDITORIA)).toBe('Entrada no programa');
    expect(nomeDoCodigo('NOVA_ACCAO', ACOES_AUDITORIA)).toBe('Nova accao');
  });
});
