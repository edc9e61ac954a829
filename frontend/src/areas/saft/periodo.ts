// Periods and file paths of the SAF-T screen.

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
