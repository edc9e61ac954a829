// The back-end methods of the import from the earlier system, with their params and replies.

/** An export file found on the computer ("importar.ficheiros"). */
export interface FicheiroEncontrado {
  caminho: string;
  nome: string;
  tamanho: number;
  /** Local date-time of the last change, or "" when unknown. */
  modificado: string;
}

/** An import set bound to a table of the source, or left without one (then "candidatos"). */
export interface ConjuntoReconhecido {
  conjunto: string;
  tabela: string | null;
  registos?: number;
  colunas?: string[];
  candidatos?: string[];
}

export interface TabelaNaoImportada {
  tabela: string;
  registos: number;
  colunas: string[];
}

export interface CabecalhoFicheiro {
  origem: string;
  data: string;
  computador: string;
  completo: boolean;
  erros: string[];
  registos: number;
}

export interface Analise {
  tabelas_total: number;
  reconhecidas: ConjuntoReconhecido[];
  nao_importadas: TabelaNaoImportada[];
  /** Only in the analysis of an export file. */
  ficheiro?: CabecalhoFicheiro;
}

/** What to import: eleven kinds of data, and the dry run. */
export interface OpcoesImportacao {
  empresa: boolean;
  artigos: boolean;
  stock: boolean;
  clientes: boolean;
  fornecedores: boolean;
  utilizadores: boolean;
  documentos: boolean;
  rh: boolean;
  lotes: boolean;
  oficina: boolean;
  tesouraria: boolean;
  simular: boolean;
}

/** A line of the verification: a figure of the source beside the one found in the database. */
export interface LinhaConferencia {
  item: string;
  /** "n" a count, "qtd" a quantity, "kz" money in cêntimos. */
  unidade: string;
  sardup: number | null;
  sardup_novo: number | null;
}

export interface RelatorioImportacao {
  origem: string;
  contagens: { conjunto: string; registos: number }[];
  avisos: string[];
  conferencia: LinhaConferencia[];
  simulacao: boolean;
  /** Provisional passwords of the users created; shown once, never kept by the page. */
  senhas: { login: string; senha: string }[];
}

/** A connection to the earlier system's SQL Server database. */
export interface ConexaoSqlServer {
  servidor: string;
  instancia: string | null;
  porta: number | null;
  base: string;
  utilizador: string;
  senha: string;
  /** TLS without checking the server's certificate (insecure). */
  confiar_certificado: boolean;
  /** No encryption at all (insecure). */
  sem_tls: boolean;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'importar.ficheiros': { params: null; resposta: FicheiroEncontrado[] };
    'importar.analisarFicheiro': { params: { caminho: string }; resposta: Analise };
    'importar.executarFicheiro': {
      params: { caminho: string; opcoes: OpcoesImportacao };
      resposta: RelatorioImportacao;
    };
    'importar.analisar': { params: ConexaoSqlServer; resposta: Analise };
    'importar.executar': {
      params: { conexao: ConexaoSqlServer; opcoes: OpcoesImportacao };
      resposta: RelatorioImportacao;
    };
  }
}
