// The choice of a seller, wherever an employee is named as one (a sale, a document, a customer's usual seller,
// a retainer): the list of sellers ("rh.vendedores", the active employees who are not self-employed). Nothing
// shows while the business has no seller. A seller no longer in the list (left, or self-employed) stays shown
// as chosen, so that opening a record does not change it unseen.
import { useCarga } from '../../estado/useCarga';
import { CampoSelecao } from '../../ui';
import type { Vendedor } from './metodos';

export function useVendedores(): Vendedor[] | undefined {
  return useCarga('rh.vendedores').dados;
}

export function EscolhaVendedor({
  valor,
  aoMudar,
  rotulo = 'Vendedor',
  nenhum = 'Sem vendedor',
  ajuda,
  erro,
  vendedores,
  name,
}: {
  valor: number | null;
  aoMudar: (id: number | null) => void;
  rotulo?: string;
  /** What no seller means here. */
  nenhum?: string;
  ajuda?: string;
  erro?: string | null;
  /** The list when the screen already has it; else it is loaded here. */
  vendedores?: Vendedor[];
  name?: string;
}) {
  const carregados = useCarga(vendedores ? null : 'rh.vendedores').dados;
  const lista = vendedores ?? carregados;
  if (!lista || (lista.length === 0 && valor === null)) return null;
  const fora = valor !== null && !lista.some((v) => v.id === valor);
  return (
    <CampoSelecao
      rotulo={rotulo}
      name={name}
      value={valor === null ? '' : String(valor)}
      aoMudar={(v) => aoMudar(v === '' ? null : Number(v))}
      ajuda={ajuda}
      erro={erro}
      opcoes={[
        { valor: '', rotulo: nenhum },
        ...lista.map((v) => ({ valor: String(v.id), rotulo: v.numero ? `${v.nome} (${v.numero})` : v.nome })),
        ...(fora ? [{ valor: String(valor), rotulo: 'Vendedor que já não está activo' }] : []),
      ]}
    />
  );
}
