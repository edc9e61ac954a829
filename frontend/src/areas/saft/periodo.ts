// Periods and file paths of the SAF-T screen.
import { MESES, isoParaData } from '../../ui';

const p2 = (n: number) => String(n).padStart(2, '0');

/** The first and last day ("YYYY-MM-DD") of the month of `dia`, or of the month before it. */
export function mesDe(dia: Date, anterior = false): { de: string; ate: string } {
  const ano = dia.getFullYear();
  const mes = dia.getMonth() - (anterior ? 1 : 0);
  const inicio = new Date(ano, mes, 1);
  const fim = new Date(ano, mes + 1, 0);
  return {
    de: `${inicio.getFullYear()}-${p2(inicio.getMonth() + 1)}-01`,
    ate: `${fim.getFullYear()}-${p2(fim.getMonth() + 1)}-${p2(fim.getDate())}`,
  };
}

/**
 * The period ("YYYY-MM-DD" to "YYYY-MM-DD") as the screen says it: a whole month by its name, and whether it is
 * this month or the one before `hoje`, then its dates; "" while a date is not filled in.
 */
export function descreverPeriodo(de: string, ate: string, hoje: Date): string {
  const forma = /^\d{4}-\d{2}-\d{2}$/;
  if (!forma.test(de) || !forma.test(ate)) return '';
  const datas = `de ${isoParaData(de)} a ${isoParaData(ate)}`;
  const [ano, mes] = de.split('-').map(Number);
  const inteiro = mesDe(new Date(ano, mes - 1, 1));
  if (inteiro.de !== de || inteiro.ate !== ate) return `Período: ${datas}.`;
  const qual = mesDe(hoje).de === de ? ' (este mês)' : mesDe(hoje, true).de === de ? ' (o mês anterior)' : '';
  return `Período: ${MESES[mes - 1]} de ${ano}${qual}, ${datas}.`;
}

/**
 * The last day of the year of `de` when the period `de`..`ate` ("YYYY-MM-DD") passes into another year, which
 * a SAF-T file cannot hold (it covers one fiscal year); null when the period stays within one year or a date
 * is not filled in yet.
 */
export function fimDoAnoSeCruza(de: string, ate: string): string | null {
  const forma = /^\d{4}-\d{2}-\d{2}$/;
  if (!forma.test(de) || !forma.test(ate) || de.slice(0, 4) === ate.slice(0, 4)) return null;
  return `${de.slice(0, 4)}-12-31`;
}

/** A full path split into its folder and its file name (either separator). */
export function partesDoCaminho(caminho: string): { pasta: string; nome: string } {
  const i = Math.max(caminho.lastIndexOf('/'), caminho.lastIndexOf('\\'));
  return i < 0
    ? { pasta: '', nome: caminho }
    : { pasta: caminho.slice(0, i) || '/', nome: caminho.slice(i + 1) };
}

/** A size in bytes as people read it. */
export function tamanho(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1).replace('.', ',')} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1).replace('.', ',')} MB`;
}
