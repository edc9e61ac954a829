// The update screen's params, apart from the drawing.
import type { GuardarAtualizacao } from './metodos';

/**
 * The params of "atualizacao.guardar": the origin trimmed; the public key only when one is typed (a blank
 * field keeps the saved key) or as "" when its removal is asked for.
 */
export function paramsGuardar(fonte: string, chave: string, retirarChave: boolean): GuardarAtualizacao {
  const p: GuardarAtualizacao = { fonte: fonte.trim() };
  if (retirarChave) p.chave_publica = '';
  else if (chave.trim() !== '') p.chave_publica = chave.trim();
  return p;
}
