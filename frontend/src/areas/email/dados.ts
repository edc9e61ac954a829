// The mail screens' data, apart from the drawing.
import type { GuardarEmail, SegurancaEmail } from './metodos';

/** The usual port of each kind of security. */
export const PORTAS: Record<SegurancaEmail, number> = { SSL: 465, STARTTLS: 587, NENHUMA: 25 };

export const SEGURANCAS: { valor: SegurancaEmail; rotulo: string }[] = [
  { valor: 'SSL', rotulo: 'SSL/TLS (porta 465)' },
  { valor: 'STARTTLS', rotulo: 'STARTTLS (porta 587)' },
  { valor: 'NENHUMA', rotulo: 'Nenhuma (só servidores desta rede)' },
];

/**
 * The port after the security changes: a port left at the previous kind's usual one follows the new kind;
 * a port the user typed stays.
 */
export function portaAoMudar(porta: string, antes: SegurancaEmail, depois: SegurancaEmail): string {
  const p = porta.trim();
  return p === '' || p === String(PORTAS[antes]) ? String(PORTAS[depois]) : porta;
}

export type ValoresEmail = {
  servidor: string;
  porta: string;
  seguranca: SegurancaEmail;
  utilizador: string;
  senha: string;
  remetente: string;
  nome: string;
  copia: string;
};

/** The params of "email.configGuardar": the password only when one is typed (an empty field keeps it). */
export function paramsEmail(v: ValoresEmail): GuardarEmail {
  const p: GuardarEmail = {
    servidor: v.servidor.trim(),
    porta: Number(v.porta.trim()),
    seguranca: v.seguranca,
    utilizador: v.utilizador.trim(),
    remetente: v.remetente.trim(),
    nome: v.nome.trim(),
    copia: v.copia.trim(),
  };
  if (v.senha !== '') p.senha = v.senha;
  return p;
}

/** The hours of the day as the summary's hour field offers them: "08:00". */
export const HORAS = Array.from({ length: 24 }, (_, h) => ({
  valor: String(h),
  rotulo: String(h).padStart(2, '0') + ':00',
}));
