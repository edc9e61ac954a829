// The back-end methods of the school: school years, classes, enrolments (each with its monthly tuition
// retainer), the tuition grid and the debtors by class.

export interface AnoLectivo {
  id: number;
  designacao: string;
  /** First day of the first month of tuition ("AAAA-MM-01"). */
  inicio: string;
  /** First day of the last month of tuition. */
  fim: string;
  corrente: number;
  /** Active enrolments. */
  alunos: number;
}

export interface Turma {
  id: number;
  ano_lectivo_id: number;
  classe: string;
  turma: string;
  /** Monthly tuition without VAT, cêntimos; 0: the tuition article's price. */
  propina: number;
  ativo: number;
  alunos: number;
}

export interface AnoFiltro {
  ano_lectivo_id?: number | null;
  turma_id?: number | null;
}

export type EstadoCelula =
  'PAGA' | 'PARCIAL' | 'DIVIDA' | 'POR_FACTURAR' | 'FUTURO' | 'BOLSA' | 'ANULADA' | 'FORA';

export interface CelulaPropina {
  mes: string;
  estado: EstadoCelula;
  total?: number;
  pendente?: number;
  documento_id?: number | null;
  numero_doc?: string | null;
}

export interface LinhaPropinas {
  matricula_id: number;
  entidade_id: number;
  avenca_id: number | null;
  desconto: number;
  /** "ACTIVA" or "ANULADA". */
  estado: string;
  nome: string;
  nif: string | null;
  telefone: string | null;
  turma_id: number;
  turma: string;
  proxima: string | null;
  propina_activa: number | null;
  valor_mes: number;
  celulas: CelulaPropina[];
  em_divida: number;
  pago: number;
  por_facturar: number;
  meses_em_divida: number;
  divida_desde: string | null;
}

export interface GrelhaPropinas {
  ano_lectivo_id: number | null;
  meses: string[];
  linhas: LinhaPropinas[];
  totais?: { em_divida: number; pago: number; meses_por_facturar: number };
  avencas_por_facturar?: number[];
}

export interface Devedor {
  entidade_id: number;
  nome: string;
  telefone: string | null;
  meses: number;
  desde: string | null;
  valor: number;
}

export interface Devedores {
  ano_lectivo_id: number | null;
  turmas: { turma_id: number; turma: string; total: number; alunos: Devedor[] }[];
  total: number;
}

export interface Matricular {
  entidade_id?: number | null;
  aluno?: { nome: string; nif: string | null; telefone: string | null } | null;
  turma_id: number;
  desconto: number;
  primeiro_mes?: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'escola.anos': { params: null; resposta: AnoLectivo[] };
    'escola.anoGuardar': {
      params: { id: number | null; designacao: string; inicio: string; fim: string; corrente: boolean };
      resposta: { id: number };
    };
    'escola.turmas': { params: AnoFiltro; resposta: Turma[] };
    'escola.turmaGuardar': {
      params: {
        id: number | null;
        ano_lectivo_id: number;
        classe: string;
        turma: string | null;
        propina: number;
        ativo: boolean;
      };
      resposta: { id: number; matriculas_actualizadas: number };
    };
    'escola.turmaApagar': { params: { id: number }; resposta: null };
    'escola.matricular': {
      params: Matricular;
      resposta: { id: number; entidade_id: number; avenca_id: number | null };
    };
    'escola.matriculaAnular': { params: { id: number }; resposta: null };
    'escola.mudarTurma': { params: { id: number; turma_id: number }; resposta: null };
    'escola.propinas': { params: AnoFiltro; resposta: GrelhaPropinas };
    'escola.devedores': { params: AnoFiltro; resposta: Devedores };
  }
}
