// The back-end methods of payroll that the payroll screen calls: employees, the monthly run (simulated or
// processed), its payslips and map, payment and cancellation.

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

declare module '../../estado/metodos' {
  interface Metodos {
    'rh.funcionarios': { params: { q?: string | null; inativos?: boolean }; resposta: Funcionario[] };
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
  }
}
