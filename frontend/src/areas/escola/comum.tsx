// What the school screens share: the choice of the school year and of the class at the top of each screen.
import { useEffect, useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { CampoSelecao } from '../../ui';
import { nomeTurma } from './dados';
import type { AnoLectivo } from './metodos';

/** The school years and the one chosen (the current one at first). */
export function useAnoEscolhido() {
  const anos = useCarga('escola.anos');
  const [ano, setAno] = useState<number | null>(null);
  useEffect(() => {
    const l = anos.dados ?? [];
    if (l.length && (ano === null || !l.some((a) => a.id === ano)))
      setAno((l.find((a) => a.corrente === 1) ?? l[0]).id);
  }, [anos.dados, ano]);
  const escolhido: AnoLectivo | null = (anos.dados ?? []).find((a) => a.id === ano) ?? null;
  return { anos, ano, setAno, escolhido };
}

export function EscolhaAno({
  anos,
  ano,
  aoMudar,
}: {
  anos: AnoLectivo[];
  ano: number | null;
  aoMudar: (id: number) => void;
}) {
  return (
    <CampoSelecao
      rotulo="Ano lectivo"
      name="ano_lectivo"
      value={ano === null ? '' : String(ano)}
      opcoes={anos.map((a) => ({
        valor: String(a.id),
        rotulo: a.designacao + (a.corrente ? ' (corrente)' : ''),
      }))}
      aoMudar={(v) => aoMudar(Number(v))}
    />
  );
}

/** The classes of a year as select options, with "Todas as turmas" first when `todas` is given. */
export function useOpcoesTurmas(ano: number | null, todas?: string) {
  const turmas = useCarga(ano === null ? null : 'escola.turmas', { ano_lectivo_id: ano });
  const opcoes = (turmas.dados ?? [])
    .filter((t) => t.ativo === 1)
    .map((t) => ({ valor: String(t.id), rotulo: nomeTurma(t) }));
  return { turmas, opcoes: todas !== undefined ? [{ valor: '', rotulo: todas }, ...opcoes] : opcoes };
}
