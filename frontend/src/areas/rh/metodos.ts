// The back-end methods of payroll that the payroll screens call: employees and their families, the monthly
// run (simulated or processed), its payslips and map, payment and cancellation, the monthly changes and salary
// advances, holidays, social benefits, self-employed fees, and the lookup tables and parameters.

export interface Funcionario {
  id: number;
  numero: string | null;
  nome: string;
  nif: string | null;
  inss_numero: string | null;
  departamento: string | null;
  funcao: string | null;
  salario_base: number;
  sub_alimentacao: number;
  sub_transporte: number;
  banco: string | null;
  iban: string | null;
  data_admissao: string | null;
  ativo?: number;
  [k: string]: unknown;
}

export interface Processamento {
  id: number;
  ano: number;
  mes: number;
  data: string;
  estado: 'PROCESSADO' | 'ANULADO' | string;
  utilizador: string;
  total_liquido: number;
  pago: number;
  recibos: number;
  total_irt: number;
  total_inss: number;
  motivo_anulacao: string | null;
}

export interface LinhaRecibo {
  rubrica: string;
  descricao: string;
  tipo: string;
  quantidade: number | null;
  valor: number;
}

export interface Recibo {
  id?: number;
  funcionario_id: number;
  numero?: string | null;
  nome: string;
  nif?: string | null;
  inss_numero?: string | null;
  departamento: string | null;
  funcao: string | null;
  salario_base: number;
  total_remuneracoes: number;
  base_inss: number;
  inss_trabalhador: number;
  inss_empregador: number;
  base_irt: number;
  irt: number;
  total_descontos: number;
  liquido: number;
  linhas: LinhaRecibo[];
}

export interface Mapa {
  processamento: Processamento;
  linhas: Array<{
    nome: string;
    nif: string | null;
    inss_numero: string | null;
    salario_iliquido: number;
    base_inss: number;
    inss: number;
    inss_empregador: number;
    base_irt: number;
    irt: number;
    liquido: number;
    excesso_subsidios: number;
    colunas: Record<string, number>;
  }>;
}

export interface Alteracao {
  id: number;
  funcionario_id: number;
  ano: number;
  mes: number;
  rubrica: string;
  quantidade: number;
  valor: number;
  descricao: string | null;
  data: string | null;
  processado: number;
  adiantamento_id: number | null;
  nome: string;
  rubrica_desc: string;
  tipo: 'REMUNERACAO' | 'DESCONTO' | string;
}

export interface Rubrica {
  codigo: string;
  descricao: string;
  tipo: 'REMUNERACAO' | 'DESCONTO' | string;
  incide_inss: number;
  incide_irt: number;
  isento_irt_ate: number;
  mapa: string | null;
  ordem: number;
}

export interface Escalao {
  id?: number;
  de: number;
  ate: number | null;
  parcela_fixa: number;
  taxa: number;
  excesso: number;
}

export interface LinhaTabela {
  id: number;
  descricao: string;
}

/** The payroll settings as stored (texts; null when missing). */
export interface ParametrosRh {
  inss_trabalhador: string | null;
  inss_empregador: string | null;
  dias_uteis: string | null;
  horas_dia: string | null;
  acrescimo_horas_extra: string | null;
  irt_independentes: string | null;
  tabela_confirmada: boolean;
}

export interface TabelasRh {
  departamentos: LinhaTabela[];
  funcoes: LinhaTabela[];
  categorias: LinhaTabela[];
  rubricas: Rubrica[];
  escaloes: Escalao[];
  parametros: ParametrosRh;
}

export interface ConfigRh {
  inss_trabalhador: number;
  inss_empregador: number;
  dias_uteis: number;
  horas_dia: number;
  acrescimo_horas_extra: number;
  tabela_confirmada: boolean;
  irt_independentes?: number;
  escaloes: Array<Omit<Escalao, 'id'>>;
  rubricas?: Array<{ codigo: string; incide_inss: boolean; incide_irt: boolean; isento_irt_ate: number }>;
}

export interface Prestacao {
  id: number;
  funcionario_id: number;
  tipo: string;
  data_inicio: string;
  data_fim: string;
  liquido_mensal: number;
  meses: number;
  suspensao: number;
  observacoes: string | null;
  data: string;
  nome: string;
  numero: string | null;
}

export interface Ferias {
  id: number;
  funcionario_id: number;
  ano: number;
  data_inicio: string;
  data_fim: string;
  dias: number;
  estado: 'MARCADA' | 'GOZADA' | 'ANULADA' | string;
  observacoes: string | null;
  nome: string;
}

export interface Honorario {
  id: number;
  funcionario_id: number;
  data: string;
  ano: number;
  mes: number;
  tipo: 'MENSAL' | 'DIA' | 'HORA' | string;
  valor_base: number;
  quantidade: number;
  iliquido: number;
  irt_pct: number;
  irt: number;
  liquido: number;
  descricao: string | null;
  estado: 'PROCESSADO' | 'ANULADO' | string;
  motivo_anulacao: string | null;
  pago: number;
  nome: string;
  nif: string | null;
  numero: string | null;
}

export interface Independente {
  id: number;
  nome: string;
  numero: string | null;
  nif: string | null;
  honorario: number;
  tipo_honorario: string;
}

/** A member of an employee's family, as the employee record holds it. */
export interface MembroAgregado {
  id?: number;
  nome: string;
  parentesco: string | null;
  data_nascimento: string | null;
}

/** A row of the list of every employee's family. */
export interface Agregado {
  numero: string | null;
  funcionario: string;
  ativo: number;
  nome: string;
  parentesco: string | null;
  data_nascimento: string | null;
}

type Mes = { ano: number; mes: number };

/** A seller: an active employee who is not self-employed ("rh.vendedores", by name). */
export interface Vendedor {
  id: number;
  nome: string;
  numero: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'rh.funcionarios': { params: { q?: string | null; inativos?: boolean }; resposta: Funcionario[] };
    'rh.vendedores': { params: null; resposta: Vendedor[] };
    'rh.funcionarioGuardar': { params: Record<string, unknown>; resposta: { id: number } };
    'rh.simular': { params: { ano: number; mes: number }; resposta: Recibo[] };
    'rh.processar': {
      params: { ano: number; mes: number };
      resposta: { id: number; funcionarios: number; total_liquido: number };
    };
    'rh.processamentos': { params: null; resposta: Processamento[] };
    'rh.recibos': { params: { id: number }; resposta: { processamento: Processamento; recibos: Recibo[] } };
    'rh.mapa': { params: { id: number }; resposta: Mapa };
    'rh.pagar': { params: { id: number; conta_id: number }; resposta: unknown };
    'rh.anular': { params: { id: number; motivo: string }; resposta: unknown };
    'rh.funcionario': { params: { id: number }; resposta: Funcionario & { agregado: MembroAgregado[] } };
    'rh.agregados': { params: null; resposta: Agregado[] };
    'rh.alteracoes': { params: Mes; resposta: Alteracao[] };
    'rh.alteracaoGuardar': {
      params: Mes & {
        funcionario_id: number;
        rubrica: string;
        quantidade?: number | null;
        valor?: number | null;
        descricao?: string | null;
      };
      resposta: { id: number };
    };
    'rh.alteracaoEliminar': { params: { id: number }; resposta: null };
    'rh.adiantamento': {
      params: Mes & {
        funcionario_id: number;
        valor: number;
        parcelas: number;
        descricao?: string | null;
        conta_id?: number | null;
      };
      resposta: { id: number };
    };
    'rh.prestacoes': { params: { ano: number }; resposta: Prestacao[] };
    'rh.prestacaoGuardar': {
      params: {
        id: number | null;
        funcionario_id: number;
        tipo: string;
        data_inicio: string;
        data_fim: string;
        liquido_mensal: number;
        meses: number;
        suspensao: boolean;
        observacoes: string | null;
      };
      resposta: { id: number };
    };
    'rh.prestacaoEliminar': { params: { id: number }; resposta: null };
    'rh.ferias': { params: { ano: number }; resposta: Ferias[] };
    'rh.feriasGuardar': {
      params: {
        id: number | null;
        funcionario_id: number;
        data_inicio: string;
        data_fim: string;
        dias: number;
        estado: string;
        observacoes: string | null;
      };
      resposta: { id: number };
    };
    'rh.honorarios': {
      params: Mes;
      resposta: { honorarios: Honorario[]; independentes: Independente[]; irt_pct: number };
    };
    'rh.honorarioProcessar': {
      params: Mes & {
        funcionario_id: number;
        quantidade: number;
        valor_base?: number | null;
        descricao?: string | null;
      };
      resposta: { id: number; iliquido: number; irt: number; liquido: number };
    };
    'rh.honorarioAnular': { params: { id: number; motivo: string }; resposta: null };
    'rh.honorarioPagar': { params: { id: number; conta_id: number }; resposta: null };
    'rh.tabelas': { params: null; resposta: TabelasRh };
    'rh.tabelaGuardar': {
      params: { tabela: 'departamentos' | 'funcoes' | 'categorias'; id: number | null; descricao: string };
      resposta: { id: number };
    };
    'rh.configGuardar': { params: ConfigRh; resposta: null };
  }
}
