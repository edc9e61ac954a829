// The columns of the payroll map: the rubric catalogue sums the payslips' lines into columns named by a code
// ("salario_base", "sub_alimentacao"...); the map shows them under their Portuguese names, remunerations first
// and the absences, a discount, last.

/** The catalogue's map columns in the order the map shows them, with their headings. */
export const COLUNAS_MAPA: ReadonlyArray<{ chave: string; titulo: string }> = [
  { chave: 'salario_base', titulo: 'Salário base' },
  { chave: 'sub_alimentacao', titulo: 'Subsídio de alimentação' },
  { chave: 'sub_transporte', titulo: 'Subsídio de transporte' },
  { chave: 'sub_ferias', titulo: 'Subsídio de férias' },
  { chave: 'sub_natal', titulo: 'Subsídio de Natal' },
  { chave: 'horas_extra', titulo: 'Horas extra' },
  { chave: 'abono_familia', titulo: 'Abono de família' },
  { chave: 'abono_falhas', titulo: 'Abono para falhas' },
  { chave: 'sub_renda', titulo: 'Subsídio de renda' },
  { chave: 'sub_atavio', titulo: 'Subsídio de atavio' },
  { chave: 'premios', titulo: 'Prémios' },
  { chave: 'outros', titulo: 'Outros' },
  { chave: 'reembolso', titulo: 'Reembolsos' },
  { chave: 'faltas', titulo: 'Faltas' },
];

/**
 * The columns of one map: those its rows have, known ones in the map's order under their names, then any
 * other in alphabetical order with its code written as words.
 */
export function colunasDoMapa(chaves: Iterable<string>): Array<{ chave: string; titulo: string }> {
  const ha = new Set(chaves);
  const conhecidas = COLUNAS_MAPA.filter((c) => ha.has(c.chave));
  const outras = [...ha]
    .filter((k) => !COLUNAS_MAPA.some((c) => c.chave === k))
    .sort()
    .map((k) => {
      const t = k.replace(/_/g, ' ');
      return { chave: k, titulo: t.charAt(0).toUpperCase() + t.slice(1) };
    });
  return [...conhecidas, ...outras];
}
