// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { paramsInicializar } from './dados';

declare module '../../estado/metodos' {
  interface Metodos {
    'setup.inicializar': { params: ReturnType<typeof paramsInicializar>; resposta: unknown };
  }
}

/** The wizard's step (counted from 0) that shows a message of "setup.inicializar"; the others go to the last. */
export const PASSOS_DOS_ERROS_DA_INSTALACAO: ReadonlyArray<readonly [string, number]> = [
  ['Nome e NIF', 0],
  ['NIF inválido', 0],
  ['O logótipo', 0],
  ['A senha', 1],
  ['Ramo', 2],
  ['Tipo de gestão', 2],
  ['A gestão hospitalar', 2],
  ['Jogo de cores', 3],
  ['Escolha as duas cores', 3],
  ['Moeda desconhecida', 4],
  ['Indique o câmbio', 4],
  ['No máximo', 5],
  ['Cada ', 5],
  ['A referência', 5],
  ['O preço', 5],
  ['O tipo', 5],
  ['A família', 5],
  ['A unidade', 5],
  ['O motivo', 5],
  ['Falta a taxa', 5],
];
