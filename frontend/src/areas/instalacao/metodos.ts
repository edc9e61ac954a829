// The back-end methods that this area calls, with their params and replies (added to the one call map of
// estado/metodos.ts, which `chamar` and `useCarga` check).
import type { paramsInicializar } from './dados';

declare module '../../estado/metodos' {
  interface Metodos {
    'setup.inicializar': { params: ReturnType<typeof paramsInicializar>; resposta: unknown };
  }
}

export {};
