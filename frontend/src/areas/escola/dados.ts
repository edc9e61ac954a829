// The school screens' data, apart from the drawing: the tuition grid's states with their legend, month texts,
// and the forms of the year, the class and the enrolment with their checks and params.
import { formatarKz, lerDinheiro, lerNumero } from '../../ui';
import type { AnoLectivo, EstadoCelula, Matricular, Turma } from './metodos';

/** The eight states of a tuition month, in the legend's order, each with its text and its colour class. */
export const ESTADOS_CELULA: readonly { estado: EstadoCelula; rotulo: string; curto: string }[] = [
  { estado: 'PAGA', rotulo: 'Paga', curto: 'P' },
  { estado: 'PARCIAL', rotulo: 'Paga em parte', curto: '½' },
  { estado: 'DIVIDA', rotulo: 'Em dívida', curto: 'D' },
  { estado: 'POR_FACTURAR', rotulo: 'Por facturar', curto: 'F' },
  { estado: 'FUTURO', rotulo: 'Ainda não vence', curto: '·' },
  { estado: 'BOLSA', rotulo: 'Bolsa integral', curto: 'B' },
  { estado: 'ANULADA', rotulo: 'Factura anulada', curto: 'A' },
  { estado: 'FORA', rotulo: 'Fora da matrícula', curto: '' },
];

export function infoEstado(e: string): { rotulo: string; curto: string; classe: string } {
  const i = ESTADOS_CELULA.find((x) => x.estado === e);
  return {
    rotulo: i?.rotulo ?? e,
    curto: i?.curto ?? '?',
    classe: 'propina-' + (i ? i.estado.toLowerCase().replace('_', '-') : 'fora'),
  };
}

const MESES = ['Jan', 'Fev', 'Mar', 'Abr', 'Mai', 'Jun', 'Jul', 'Ago', 'Set', 'Out', 'Nov', 'Dez'];

/** "2026-09" or "2026-09-01" → "Set 2026"; anything else as it came. */
export function rotuloMes(mes: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})/.exec(mes ?? '');
  if (!m || Number(m[2]) < 1 || Number(m[2]) > 12) return mes ?? '';
  return `${MESES[Number(m[2]) - 1]} ${m[1]}`;
}

/** "2026-09-01" → "09/2026" (the month as the forms show it). */
export function mesParaTexto(iso: string | null | undefined): string {
  const m = /^(\d{4})-(\d{2})/.exec(iso ?? '');
  return m ? `${m[2]}/${m[1]}` : '';
}

/** A typed month, "9/2026", "09/2026" or "2026-09", → "2026-09"; null when it is no month. */
export function lerMes(texto: string): string | null {
  const t = texto.trim();
  let ano: string, mes: string;
  const a = /^(\d{1,2})\s*[/.-]\s*(\d{4})$/.exec(t);
  const b = /^(\d{4})-(\d{1,2})$/.exec(t);
  if (a) [ano, mes] = [a[2], a[1]];
  else if (b) [ano, mes] = [b[1], b[2]];
  else return null;
  const n = Number(mes);
  if (n < 1 || n > 12 || Number(ano) < 1900) return null;
  return `${ano}-${String(n).padStart(2, '0')}`;
}

// ---- school year

export interface FormAno {
  designacao: string;
  inicio: string;
  fim: string;
  corrente: boolean;
}

export function formAno(a: AnoLectivo | null, hoje: string): FormAno {
  if (a)
    return {
      designacao: a.designacao,
      inicio: mesParaTexto(a.inicio),
      fim: mesParaTexto(a.fim),
      corrente: a.corrente === 1,
    };
  // A new year: September to the following July, the usual Angolan calendar starting this year or next.
  const ano = Number(hoje.slice(0, 4));
  const inicio = Number(hoje.slice(5, 7)) > 9 ? ano + 1 : ano;
  return {
    designacao: `${inicio}/${inicio + 1}`,
    inicio: `09/${inicio}`,
    fim: `07/${inicio + 1}`,
    corrente: true,
  };
}

export function errosAno(f: FormAno): Record<string, string> {
  const e: Record<string, string> = {};
  if (!f.designacao.trim()) e.designacao = 'Indique o ano lectivo (ex.: 2026/2027).';
  const i = lerMes(f.inicio);
  const fim = lerMes(f.fim);
  if (!i) e.inicio = 'Escreva o mês como mm/aaaa.';
  if (!fim) e.fim = 'Escreva o mês como mm/aaaa.';
  if (i && fim && fim < i) e.fim = 'O último mês vem antes do primeiro.';
  return e;
}

// ---- class

export interface FormTurma {
  classe: string;
  turma: string;
  propina: string;
  ativo: boolean;
}

export function formTurma(t: Turma | null): FormTurma {
  return t
    ? {
        classe: t.classe,
        turma: t.turma,
        propina: t.propina ? formatarKz(t.propina) : '',
        ativo: t.ativo === 1,
      }
    : { classe: '', turma: 'A', propina: '', ativo: true };
}

export function errosTurma(f: FormTurma): Record<string, string> {
  const e: Record<string, string> = {};
  if (!f.classe.trim()) e.classe = 'Indique a classe (ex.: 7.ª classe).';
  const p = lerDinheiro(f.propina, { minimo: 0 });
  if ('erro' in p) e.propina = p.erro;
  return e;
}

export function paramsTurma(id: number | null, ano: number, f: FormTurma) {
  const p = lerDinheiro(f.propina);
  return {
    id,
    ano_lectivo_id: ano,
    classe: f.classe.trim(),
    turma: f.turma.trim() || null,
    propina: 'valor' in p && p.valor !== null ? p.valor : 0,
    ativo: f.ativo,
  };
}

// ---- enrolment

export interface FormMatricula {
  /** "cliente": an existing customer; "novo": a new pupil made with the enrolment. */
  quem: 'cliente' | 'novo';
  entidade_id: string;
  nome: string;
  nif: string;
  telefone: string;
  turma_id: string;
  desconto: string;
  /** Blank: this month (or the year's first, when later). */
  primeiro_mes: string;
}

export function novaMatricula(turma_id = ''): FormMatricula {
  return {
    quem: 'novo',
    entidade_id: '',
    nome: '',
    nif: '',
    telefone: '',
    turma_id,
    desconto: '0',
    primeiro_mes: '',
  };
}

export function errosMatricula(f: FormMatricula): Record<string, string> {
  const e: Record<string, string> = {};
  if (f.quem === 'cliente' && !f.entidade_id) e.entidade_id = 'Escolha o aluno.';
  if (f.quem === 'novo' && !f.nome.trim()) e.nome = 'Indique o nome do aluno.';
  if (!f.turma_id) e.turma_id = 'Escolha a turma.';
  const d = lerNumero(f.desconto.trim() === '' ? '0' : f.desconto, { decimais: 2, minimo: 0, maximo: 100 });
  if ('erro' in d) e.desconto = 'A bolsa ou desconto vai de 0 a 100 %.';
  if (f.primeiro_mes.trim() && !lerMes(f.primeiro_mes)) e.primeiro_mes = 'Escreva o mês como mm/aaaa.';
  return e;
}

export function paramsMatricula(f: FormMatricula): Matricular {
  const d = lerNumero(f.desconto.trim() === '' ? '0' : f.desconto, { decimais: 2 });
  const texto = (t: string) => (t.trim() === '' ? null : t.trim());
  return {
    ...(f.quem === 'cliente'
      ? { entidade_id: Number(f.entidade_id) }
      : { aluno: { nome: f.nome.trim(), nif: texto(f.nif), telefone: texto(f.telefone) } }),
    turma_id: Number(f.turma_id),
    desconto: 'valor' in d && d.valor !== null ? d.valor : 0,
    primeiro_mes: f.primeiro_mes.trim() ? lerMes(f.primeiro_mes) : null,
  };
}

/** The class's name as the grid shows it: "7.ª classe A". */
export function nomeTurma(t: Pick<Turma, 'classe' | 'turma'>): string {
  return `${t.classe} ${t.turma}`;
}
