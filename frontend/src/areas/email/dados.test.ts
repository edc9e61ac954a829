import { describe, expect, it } from 'vitest';
import { paramsEmail, portaAoMudar, type ValoresEmail } from './dados';

describe('mail settings', () => {
  it.each([
    ['465', 'SSL', 'STARTTLS', '587'],
    ['587', 'STARTTLS', 'NENHUMA', '25'],
    ['', 'SSL', 'STARTTLS', '587'],
    // A port the user typed stays.
    ['2525', 'STARTTLS', 'SSL', '2525'],
    ['587', 'SSL', 'STARTTLS', '587'],
  ] as const)('port %j going from %s to %s becomes %j', (porta, antes, depois, esperado) => {
    expect(portaAoMudar(porta, antes, depois)).toBe(esperado);
  });

  it('sends the password only when one is typed, as typed', () => {
    const v: ValoresEmail = {
      servidor: ' smtp.loja.ao ',
      porta: '587',
      seguranca: 'STARTTLS',
      utilizador: 'loja@loja.ao',
      senha: '',
      remetente: 'loja@loja.ao',
      nome: '',
      copia: '',
    };
    const semSenha = paramsEmail(v);
    expect('senha' in semSenha).toBe(false);
    expect(semSenha).toMatchObject({ servidor: 'smtp.loja.ao', porta: 587 });
    expect(paramsEmail({ ...v, senha: ' com espaço ' }).senha).toBe(' com espaço ');
  });
});
