// The back-end methods of the catalogue (articles, extra codes, photos, bulk changes, lookup tables and
// currencies), with their params and replies, added to the one call map of estado/metodos.ts.
import type { ErrosDeCampo } from '../../estado/erros';

/** A row of the shared article query ("artigos.listar", "artigos.obter"). */
export interface Artigo {
  id: number;
  referencia: string;
  codigo_barras: string | null;
  descricao: string;
  descricao_curta: string | null;
  tipo: string;
  familia_id: number | null;
  subfamilia_id: number | null;
  unidade_id: number | null;
  taxa_iva_id: number;
  motivo_isencao: string | null;
  custo: number | null;
  preco1: number;
  preco2: number | null;
  preco3: number | null;
  preco4: number | null;
  pvp1: number | null;
  pvp2: number | null;
  pvp3: number | null;
  pvp4: number | null;
  /** The levels written with VAT: bit 0 for level 1 up to bit 3 for level 4. */
  niveis_com_iva?: number;
  qtd_minima: number | null;
  qtd_maxima: number | null;
  controla_stock: number;
  permite_negativo: number;
  ativo: number;
  controla_lote: number;
  aviso_validade_dias: number | null;
  composto: number;
  promo_desconto: number | null;
  promo_inicio: string | null;
  promo_fim: string | null;
  atributos: string | null;
  tipo_inventario: string | null;
  codigo_balanca: string | null;
  taxa_pct: number;
  taxa_desc: string | null;
  unidade: string | null;
  foto: string | null;
  familia: string | null;
  subfamilia: string | null;
  stock: number | null;
  preco1_iva: number;
  promo_atual: number | null;
  codigos?: CodigoExtra[];
}

export interface CodigoExtra {
  codigo: string;
  descricao: string | null;
  quantidade: number;
}

export interface Componente {
  componente_id: number;
  quantidade: number;
  referencia?: string;
  descricao?: string;
  unidade?: string | null;
}

export interface FiltroArtigos {
  q?: string;
  familia_id?: number;
  inativos?: boolean;
  limite?: number;
}

export interface ArtigoGuardar {
  id: number | null;
  referencia: string | null;
  codigo_barras: string | null;
  descricao: string;
  descricao_curta: string | null;
  tipo: string;
  familia_id: number | null;
  subfamilia_id: number | null;
  unidade_id: number | null;
  taxa_iva_id: number;
  motivo_isencao: string | null;
  custo: number | null;
  preco1: number;
  preco2: number | null;
  preco3: number | null;
  preco4: number | null;
  pvp1: number | null;
  pvp2: number | null;
  pvp3: number | null;
  pvp4: number | null;
  qtd_minima: number | null;
  qtd_maxima: number | null;
  controla_stock: boolean;
  permite_negativo: boolean;
  ativo: boolean;
  controla_lote: boolean;
  aviso_validade_dias: number | null;
  composto: boolean;
  promo_desconto: number | null;
  promo_inicio: string | null;
  promo_fim: string | null;
  componentes: Array<{ componente_id: number; quantidade: number }>;
  atributos: Record<string, string | number | boolean> | null;
  tipo_inventario: string | null;
  codigos: Array<{ codigo: string; descricao: string | null; quantidade: number }>;
  codigo_balanca: string | null;
}

export interface Familia {
  id: number;
  descricao: string;
}
export interface Subfamilia {
  id: number;
  familia_id: number;
  descricao: string;
}
export interface Unidade {
  id: number;
  descricao: string;
  abreviatura: string;
}
export interface TaxaIva {
  id: number;
  codigo: string;
  descricao: string;
  percentagem: number;
}
export interface Motivo {
  codigo: string;
  descricao?: string;
  mencao?: string;
  /** The law the reason cites, as published ("Artigo 12.º do CIVA"); may be empty. */
  lei?: string | null;
}
export interface Moeda {
  codigo: string;
  descricao: string;
  simbolo: string;
  cambio: number;
  ativo: number;
  pos: number;
}

declare module '../utilizadores/metodos' {
  interface Tabelas {
    familias?: Familia[];
    subfamilias?: Subfamilia[];
    unidades?: Unidade[];
    taxas?: TaxaIva[];
    motivos?: Motivo[];
    precos_com_iva?: boolean;
    ramo?: string;
  }
}

export type NomeTabela = 'familias' | 'subfamilias' | 'unidades' | 'armazens' | 'taxas';

declare module '../../estado/metodos' {
  interface Metodos {
    'artigos.listar': { params: FiltroArtigos; resposta: Artigo[] };
    'artigos.obter': { params: { id: number }; resposta: Artigo };
    'artigos.guardar': { params: ArtigoGuardar; resposta: { id: number; referencia: string } };
    'artigos.eliminar': {
      params: { id: number };
      resposta: { eliminado: boolean; desactivado?: boolean; documentos?: number };
    };
    'artigos.codigoUsado': {
      params: { codigo: string; id: number | null };
      resposta: { id: number; referencia: string; descricao: string; ativo: number } | null;
    };
    'artigos.lote': {
      params: {
        ids: number[];
        accao: 'preco' | 'familia' | 'tipo_inventario' | 'activar' | 'desactivar';
        familia_id?: number | null;
        percentagem?: number | null;
        arredondar?: number | null;
        tipo_inventario?: string | null;
      };
      resposta: { alterados: number };
    };
    'artigos.componentes': { params: { id: number }; resposta: Componente[] };
    'artigos.variantes': {
      params: { artigo_id: number; eixos: Array<{ nome: string; valores: string[] }> };
      resposta: { criados: Array<{ id: number; referencia: string; descricao: string }>; existentes: number };
    };
    'artigos.associarCodigo': {
      params: { artigo_id: number; codigo: string; quantidade?: number | null; descricao?: string | null };
      resposta: Artigo & { quantidade_lida?: number };
    };
    'fotos.miniaturas': { params: { ids: number[] }; resposta: Record<string, string> };
    'fotos.obter': { params: { artigo_id: number }; resposta: { imagem: string | null } };
    'fotos.guardar': {
      params: { artigo_id: number; miniatura: string; imagem: string };
      resposta: { ok: boolean };
    };
    'fotos.apagar': { params: { artigo_id: number }; resposta: { ok: boolean } };
    'tabela.guardar': {
      params: {
        tabela: NomeTabela;
        id: number | null;
        descricao: string;
        abreviatura?: string | null;
        familia_id?: number | null;
        percentagem?: number | null;
        codigo?: string | null;
      };
      resposta: { id: number };
    };
    'moedas.listar': { params: null; resposta: Moeda[] };
    'moedas.guardar': {
      params: {
        codigo: string;
        descricao: string;
        simbolo: string;
        cambio: number;
        ativo: boolean;
        pos: boolean;
      };
      resposta: { codigo: string };
    };
  }
}

/** Beginnings of these methods' messages and the form field that shows each (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'artigos.guardar': [
    ['A descrição do artigo', 'descricao'],
    ['Taxa de IVA inválida', 'taxa_iva_id'],
    ['Artigos isentos de IVA exigem', 'motivo_isencao'],
    ['O ISBN', 'codigo_barras'],
    ['O código de barras', 'codigo_barras'],
    ['Já existe um artigo com a referência', 'referencia'],
    ['Tipo de inventário inválido', 'tipo_inventario'],
    ['O código da balança', 'codigo_balanca'],
    ['O código de balança', 'codigo_balanca'],
    ['A quantidade do código', 'codigos'],
    ['O código ', 'codigos'],
    ['O desconto da promoção', 'promo_desconto'],
    ['A promoção termina', 'promo_fim'],
    ['Data da promoção', 'promo_inicio'],
    ['Indique os componentes', 'componentes'],
    ['Componente não encontrado', 'componentes'],
    ['Um componente não pode', 'componentes'],
    ['Os dados do ramo', 'dados'],
    ['No máximo 40 dados', 'dados'],
    ['Nome de dado de ramo', 'dados'],
    ['O dado «', 'dados'],
  ],
  'artigos.variantes': [['Nome de variante inválido', 'eixos']],
  'artigos.associarCodigo': [
    ['Leia ou escreva o código', 'codigo'],
    ['O código ', 'codigo'],
    ['A quantidade que o código vende', 'quantidade'],
    ['Escolha um artigo activo', 'artigo_id'],
  ],
} as const satisfies ErrosDeCampo;
