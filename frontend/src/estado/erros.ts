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

/** Beginning of what a call says when the server could not be reached at all (nothing was sent). */
export const SEM_LIGACAO = 'Sem ligação ao servidor';

/** Whether a call's message says that the server could not be reached (ligacao/navegador.ts, rede/cliente.cpp):
 * a read can be made again as it is. */
export function semLigacao(mensagem: string): boolean {
  return mensagem.startsWith(SEM_LIGACAO);
}

/** What a sale sent under its key says when its answer did not come (ligacao/cliente.ts, rede/cliente.cpp):
 * the sale is then confirmed again under the same key, or its outcome asked for. */
export const SEM_RESPOSTA_VENDA =
  'Sem resposta do servidor: a venda pode ter ficado registada. Não a registe de novo: quando o servidor ' +
  'voltar, confirme-a outra vez e o posto mostra o que ficou feito, sem a fazer duas vezes.';

/** Beginning of the sign-in refusal on a device that holds another user's session. */
export const CONTA_DIFERENTE = 'Conta diferente: ';

/** Beginnings of a method's messages and the form field that shows them (the others go to the form's top). Each
 * area declares its own beside its methods, as `ERROS_DE_CAMPO` of its metodos.ts, checked against the call map. */
export type ErrosDeCampo = { readonly [M in NomeMetodo]?: ReadonlyArray<readonly [string, string]> };

/** The texts above, for the check against the back end (the areas' field errors are checked with them). */
export function todosOsTextos(): string[] {
  return [...TEXTOS_DE_SESSAO, CONTA_DIFERENTE, SEM_LIGACAO];
}
