// The back-end methods of the insights panel and of the question assistant.

/** An unusual-activity card: the rule that fired, its severity, how many cases, the amount at stake. */
export interface Alerta {
  tipo: string;
  tom: 'danger' | 'accent' | 'neutral' | string;
  n: number;
  valor: number;
  ligacao: string;
  itens: Array<Record<string, unknown>>;
  extra: Record<string, number | null> | null;
}

export interface ResumoDia {
  dia: string;
  dia_semana: string;
  vendas: number;
  docs: number;
  ticket: number;
  habitual: number | null;
  variacao: number | null;
  margem: number | null;
  lucro: number | null;
  top_artigo: { descricao: string; quantidade: number | null; total: number } | null;
  melhor_cliente: { id: number; nome: string; total: number; docs: number } | null;
}

export interface FechoMes {
  vendas_ate_hoje: number;
  previsto: number;
  dias_restantes: number;
  mes_anterior: number | null;
  variacao: number | null;
}

export interface ArtigoRuptura {
  artigo_id: number;
  referencia: string;
  descricao: string;
  stock: number | null;
  encomendado: number | null;
  media_diaria: number;
  dias: number;
}

export interface PainelInteligencia {
  hoje: string;
  resumo: ResumoDia;
  previsoes: {
    fecho_mes: FechoMes | null;
    ruptura: { n: number; artigos: ArtigoRuptura[] };
    tesouraria: { entra: number; sai: number; saldo: number; entra_atraso: number; sai_atraso: number };
  };
  alertas: Alerta[];
}

/** A piece of an answer: a text, or money, a quantity or a percentage for the screen to format. */
export type Peca = string | { kz: number } | { qtd: number | null } | { pct: number | null };

export interface Resposta {
  entendi: string;
  resposta: Peca[];
  linhas: Array<{ rotulo: string; valor: Peca[] }>;
  ligacao: string;
  nota: string | null;
}

declare module '../../estado/metodos' {
  interface Metodos {
    'inteligencia.painel': { params: null; resposta: PainelInteligencia };
    'inteligencia.perguntar': { params: { texto: string }; resposta: Resposta | null };
  }
}
