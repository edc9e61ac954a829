// The back end's texts that the screens recognise: the replies that say the session ended, is locked or must
// change its password, and the form of the beginnings of messages that belong under one field of a form (each
// area declares those of its own methods). The back end answers a failed call with its display text only, so
// these texts are the contract; erros.test.ts checks every one of them against the back end's sources, so a
// text changed there fails the front end's tests instead of silently landing at the top of a form.
import type { NomeMetodo } from './metodos';

export const SESSAO_INVALIDA = 'Sessão inválida. Inicie sessão novamente.';
export const SESSAO_BLOQUEADA = 'A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.';
export const MUDAR_SENHA = 'Mude a sua senha provisória antes de continuar.';

/** Replies after which the session must be read again (sign-in, lock or password screen). */
export const TEXTOS_DE_SESSAO: readonly string[] = [SESSAO_INVALIDA, SESSAO_BLOQUEADA, MUDAR_SENHA];

/** Beginning of the sign-in refusal on a device that holds another user's session. */
export const CONTA_DIFERENTE = 'Conta diferente: ';

/** Beginnings of a method's messages and the form field that shows them (the others go to the form's top). Each
 * area declares its own beside its methods, as `ERROS_DE_CAMPO` of its metodos.ts, checked against the call map. */
export type ErrosDeCampo = { readonly [M in NomeMetodo]?: ReadonlyArray<readonly [string, string]> };

/** The texts above, for the check against the back end (the areas' field errors are checked with them). */
export function todosOsTextos(): string[] {
  return [...TEXTOS_DE_SESSAO, CONTA_DIFERENTE];
}
