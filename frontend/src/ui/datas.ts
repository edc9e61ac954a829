// Dates as the screens show them, dd/mm/aaaa whatever the machine's language, and as the back end takes them,
// "YYYY-MM-DD"; and the days of a month for the calendar.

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

/** Week days from Monday, as the calendar's columns. */
export const DIAS_SEMANA = ['Seg', 'Ter', 'Qua', 'Qui', 'Sex', 'Sáb', 'Dom'];

const p2 = (n: number) => String(n).padStart(2, '0');

function valida(a: number, m: number, d: number): boolean {
  if (a < 1900 || a > 2999 || m < 1 || m > 12 || d < 1) return false;
  return d <= new Date(Date.UTC(a, m, 0)).getUTCDate();
}

/** "YYYY-MM-DD" as "dd/mm/aaaa"; another text as it is. */
export function isoParaData(iso: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(iso ?? '');
  return m ? `${m[3]}/${m[2]}/${m[1]}` : (iso ?? '');
}

/**
 * A typed date, day first ("14/12/2026", "14-12-2026", "14.12.2026", "14122026", "1/2/2026"), as "YYYY-MM-DD";
 * null when it is no real date.
 */
export function dataParaIso(texto: string): string | null {
  const t = texto.trim();
  let m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(t);
  if (!m) m = /^(\d{2})(\d{2})(\d{4})$/.exec(t);
  if (!m) return null;
  const [d, mes, a] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return valida(a, mes, d) ? `${a}-${p2(mes)}-${p2(d)}` : null;
}

/** A date object's local day as "YYYY-MM-DD". */
export function isoDoDia(d: Date): string {
  return `${d.getFullYear()}-${p2(d.getMonth() + 1)}-${p2(d.getDate())}`;
}

/** "YYYY-MM-DD" moved by `dias` days (negative: back). */
export function somarDias(iso: string, dias: number): string {
  const [a, m, d] = iso.split('-').map(Number);
  const x = new Date(Date.UTC(a, m - 1, d + dias));
  return `${x.getUTCFullYear()}-${p2(x.getUTCMonth() + 1)}-${p2(x.getUTCDate())}`;
}

/** The first day of the month `mes` (1 to 12) of year `ano` moved by `meses`: [year, month]. */
export function somarMeses(ano: number, mes: number, meses: number): [number, number] {
  const i = ano * 12 + (mes - 1) + meses;
  return [Math.floor(i / 12), (i % 12) + 1];
}

/**
 * The calendar of a month: whole weeks from Monday, each day as "YYYY-MM-DD", with the days of the months
 * before and after that fill the first and the last week.
 */
export function semanasDoMes(ano: number, mes: number): string[][] {
  const primeiro = `${ano}-${p2(mes)}-01`;
  const diaSemana = (new Date(Date.UTC(ano, mes - 1, 1)).getUTCDay() + 6) % 7; // Monday 0
  let dia = somarDias(primeiro, -diaSemana);
  const ultimo = `${ano}-${p2(mes)}-${p2(new Date(Date.UTC(ano, mes, 0)).getUTCDate())}`;
  const semanas: string[][] = [];
  while (semanas.length === 0 || dia <= ultimo) {
    const semana: string[] = [];
    for (let i = 0; i < 7; i++) {
      semana.push(dia);
      dia = somarDias(dia, 1);
    }
    semanas.push(semana);
  }
  return semanas;
}
