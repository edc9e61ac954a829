// What the payroll screens share: the month names, the month-and-year picker, the employees as options and
// the reading of typed amounts.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { CampoSelecao, CampoTexto, lerDinheiro, valorNumero, type Opcao } from '../../ui';

export const MESES = [
  'Janeiro',
  'Fevereiro',
  'Março',
  'Abril',
  'Maio',
  'Junho',
  'Julho',
  'Agosto',
  'Setembro',
  'Outubro',
  'Novembro',
  'Dezembro',
];

export const nomeMes = (ano: number, mes: number) => `${MESES[mes - 1] ?? mes} de ${ano}`;

export const OPCOES_MESES: Opcao[] = MESES.map((m, i) => ({ valor: String(i + 1), rotulo: m }));

/** A month and year typed in two fields, with the numbers they hold (this month while unreadable). */
export function useMesAno() {
  const agora = new Date();
  const [ano, setAno] = useState(String(agora.getFullYear()));
  const [mes, setMes] = useState(String(agora.getMonth() + 1));
  const periodo = { ano: valorNumero(ano, { decimais: 0 }) ?? agora.getFullYear(), mes: Number(mes) };
  return { ano, setAno, mes, setMes, periodo };
}

export function EscolhaMes({ m, soAno }: { m: ReturnType<typeof useMesAno>; soAno?: boolean }) {
  return (
    <div className="grelha-filtros">
      {!soAno && (
        <CampoSelecao rotulo="Mês" name="mes" value={m.mes} aoMudar={m.setMes} opcoes={OPCOES_MESES} />
      )}
      <CampoTexto rotulo="Ano" name="ano" inputMode="numeric" value={m.ano} aoMudar={m.setAno} />
    </div>
  );
}

/** The active employees as options of a choice. */
export function useOpcoesFuncionarios(): Opcao[] {
  const lista = useCarga('rh.funcionarios', {});
  return (lista.dados ?? []).map((f) => ({ valor: String(f.id), rotulo: f.nome }));
}

/** Cêntimos of a typed amount; 0 when empty, null when unreadable. */
export function centimos(t: string): number | null {
  const r = lerDinheiro(t);
  return 'valor' in r ? (r.valor ?? 0) : null;
}

/** "2026-03-01" as "01/03/2026"; other texts as they are. */
export function dataPt(iso: string | null | undefined): string {
  if (!iso) return '—';
  return /^\d{4}-\d{2}-\d{2}/.test(iso) ? `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}` : iso;
}
