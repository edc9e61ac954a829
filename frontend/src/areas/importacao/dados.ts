// The import wizard's data, apart from the drawing: the eleven choices, the SQL Server form read into its
// params, and the verification lines as the report shows them.
import { formatarNumero, kwanzas } from '../../ui';
import type { ConexaoSqlServer, LinhaConferencia, OpcoesImportacao } from './metodos';

export type Escolha = Exclude<keyof OpcoesImportacao, 'simular'>;

/** The eleven kinds of data, in the order the back end lists them. */
export const ESCOLHAS: readonly { chave: Escolha; rotulo: string; ajuda?: string }[] = [
  { chave: 'empresa', rotulo: 'Dados da empresa' },
  { chave: 'artigos', rotulo: 'Artigos', ajuda: 'Com as taxas de IVA, unidades e famílias.' },
  { chave: 'stock', rotulo: 'Existências de stock' },
  { chave: 'clientes', rotulo: 'Clientes' },
  { chave: 'fornecedores', rotulo: 'Fornecedores' },
  {
    chave: 'utilizadores',
    rotulo: 'Utilizadores',
    ajuda: 'Ficam inactivos, com senhas provisórias, até os activar.',
  },
  {
    chave: 'documentos',
    rotulo: 'Histórico de documentos',
    ajuda: 'Facturas, recibos, retenções, custos e proformas, só para consulta.',
  },
  { chave: 'rh', rotulo: 'Funcionários e salários' },
  { chave: 'lotes', rotulo: 'Lotes' },
  { chave: 'oficina', rotulo: 'Oficina', ajuda: 'Viaturas e ordens de serviço.' },
  { chave: 'tesouraria', rotulo: 'Tesouraria' },
];

export type Escolhas = Record<Escolha, boolean>;

export function todasEscolhas(): Escolhas {
  return Object.fromEntries(ESCOLHAS.map((e) => [e.chave, true])) as Escolhas;
}

/** The options of a run: the choices as they stand, and whether it is a dry run. */
export function opcoesDe(escolhas: Escolhas, simular: boolean): OpcoesImportacao {
  const o = {} as OpcoesImportacao;
  for (const e of ESCOLHAS) o[e.chave] = escolhas[e.chave] === true;
  o.simular = simular;
  return o;
}

/** The SQL Server form as typed. */
export interface FormularioSql {
  servidor: string;
  instancia: string;
  porta: string;
  base: string;
  utilizador: string;
  senha: string;
  confiar_certificado: boolean;
  sem_tls: boolean;
}

export function novoFormularioSql(): FormularioSql {
  return {
    servidor: '',
    instancia: '',
    porta: '',
    base: '',
    utilizador: '',
    senha: '',
    confiar_certificado: false,
    sem_tls: false,
  };
}

/** The form's messages by field; empty when it can be sent. */
export function errosSql(f: FormularioSql): Partial<Record<keyof FormularioSql, string>> {
  const e: Partial<Record<keyof FormularioSql, string>> = {};
  if (!f.servidor.trim()) e.servidor = 'Indique o servidor.';
  if (!f.base.trim()) e.base = 'Indique a base de dados.';
  if (!f.utilizador.trim()) e.utilizador = 'Indique o utilizador do SQL Server.';
  const p = f.porta.trim();
  if (p !== '' && !(/^[0-9]{1,5}$/.test(p) && Number(p) <= 65535))
    e.porta = 'A porta é um número de 0 a 65535 (ou deixe em branco).';
  return e;
}

/** The connection params of the form; the password goes as typed, the rest trimmed. */
export function conexaoDe(f: FormularioSql): ConexaoSqlServer {
  const p = f.porta.trim();
  return {
    servidor: f.servidor.trim(),
    instancia: f.instancia.trim() || null,
    porta: p === '' ? null : Number(p),
    base: f.base.trim(),
    utilizador: f.utilizador.trim(),
    senha: f.senha,
    confiar_certificado: f.confiar_certificado,
    sem_tls: f.sem_tls,
  };
}

/** A figure of the verification in its unit: money from cêntimos, a quantity, or a count. */
export function valorConferencia(v: number | null, unidade: string): string {
  if (v === null || !Number.isFinite(v)) return '—';
  if (unidade === 'kz') return kwanzas(v);
  if (unidade === 'qtd') return formatarNumero(Math.round(v * 1000) / 1000);
  return formatarNumero(v, 0);
}

/** Whether the database's figure differs from the source's (quantities to a thousandth, the rest exactly). */
export function difere(l: LinhaConferencia): boolean {
  if (l.sardup === null || l.sardup_novo === null) return true;
  if (l.unidade === 'qtd') return Math.abs(l.sardup - l.sardup_novo) >= 0.0005;
  return l.sardup !== l.sardup_novo;
}

/** The provisional passwords as text for the clipboard: one "login<TAB>password" per line. */
export function textoSenhas(senhas: { login: string; senha: string }[]): string {
  return senhas.map((s) => `${s.login}\t${s.senha}`).join('\n');
}
