// A report's rows as a CSV file for a spreadsheet: fields separated by ";", numbers with a decimal comma and
// no thousands separator (what a spreadsheet set to Portuguese reads as numbers), money in kwanzas with two
// decimals; a text holding ";", a double quote or a line break is quoted, its quotes doubled. A report of
// several tables writes each under its title, with an empty line between them.

export type ValorExportado = string | number | null | undefined;

export interface ColunaExportada<T> {
  titulo: string;
  valor: (l: T) => ValorExportado;
  /** The value is money in cêntimos. */
  dinheiro?: boolean;
}

export interface SeccaoExportada<T = never> {
  titulo?: string;
  colunas: ColunaExportada<T>[];
  linhas: readonly T[];
}

function campo(v: ValorExportado, dinheiro?: boolean): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return '';
    return (dinheiro ? (v / 100).toFixed(2) : String(v)).replace('.', ',');
  }
  return /[;"\r\n]/.test(v) ? '"' + v.replace(/"/g, '""') + '"' : v;
}

// A report's sections each have rows of their own type.
export function csvDe(seccoes: ReadonlyArray<SeccaoExportada<any>>): string {
  const blocos = seccoes.map((s) => {
    const linhas: string[] = [];
    if (s.titulo) linhas.push(campo(s.titulo));
    linhas.push(s.colunas.map((c) => campo(c.titulo)).join(';'));
    for (const l of s.linhas) linhas.push(s.colunas.map((c) => campo(c.valor(l), c.dinheiro)).join(';'));
    return linhas.join('\r\n');
  });
  return blocos.join('\r\n\r\n') + '\r\n';
}

/** A file name from a report's title and a date: letters, digits and hyphens, no accents. */
export function nomeFicheiro(titulo: string, dia: string, extensao = 'csv'): string {
  const base = titulo
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return `${base || 'relatorio'}-${dia}.${extensao}`;
}
