// The back-end methods of the SAF-T exports and of the integrity check of the signed documents.

export interface ResumoSaft {
  /** The full path of the file written. */
  ficheiro: string;
  bytes: number;
  facturas?: number;
  documentos_trabalho?: number;
  guias?: number;
  recibos?: number;
  documentos?: number;
  fornecedores?: number;
  sem_assinatura?: number;
  total_liquido?: number;
  total_iva?: number;
}

export interface SerieVerificada {
  tipo: string;
  serie: string;
  documentos: number;
  primeiro: string | null;
  ultimo: string | null;
  erros: Array<{ documento: string; problema: string }>;
  total_erros: number;
}

export interface RelatorioIntegridade {
  ok: boolean;
  resumo: string;
  verificados: number;
  series: SerieVerificada[];
  chaves: number;
  protecao: { ativa: boolean; em_falta: string[] };
  data: string;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'saft.exportar': { params: { de: string; ate: string }; resposta: ResumoSaft };
    'saft.exportarEstado': { params: { de: string; ate: string }; resposta: ResumoSaft };
    'saft.exportarCompras': { params: { de: string; ate: string }; resposta: ResumoSaft };
    'agt.verificarIntegridade': { params: null; resposta: RelatorioIntegridade };
  }
}
