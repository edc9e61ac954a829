import { useCarga } from '../../estado/useCarga';
import type { Tabelas } from '../utilizadores/metodos';

/** The lookup tables for the selection lists ("tabelas"); empty lists while they load. */
export function useTabelas(): Tabelas & { recarregar: () => Promise<void> } {
  const c = useCarga('tabelas');
  return { ...(c.dados ?? {}), recarregar: c.recarregar };
}
