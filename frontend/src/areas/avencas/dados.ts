// The retainer editor's data, apart from the drawing: the form from a retainer, its checks and the params of
// "avencas.guardar".
import { formatarKz, formatarNumero, lerDinheiro, lerNumero } from '../../ui';
import type { Avenca, AvencaGuardar, Periodicidade } from './metodos';

export const PERIODICIDADES: readonly { valor: Periodicidade; rotulo: string }[] = [
  { valor: 'MENSAL', rotulo: 'Mensal' },
  { valor: 'TRIMESTRAL', rotulo: 'Trimestral' },
  { valor: 'SEMESTRAL', rotulo: 'Semestral' },
  { valor: 'ANUAL', rotulo: 'Anual' },
];

export interface FormLinha {
  artigo_id: string;
  descricao: string;
  quantidade: string;
  /** Blank: the article's price at each billing. */
  preco: string;
  desconto: string;
}

export interface FormAvenca {
  entidade_id: string;
  descricao: string;
  periodicidade: Periodicidade;
  proxima: string;
  fim: string;
  prazo: string;
  observacoes: string;
  ativo: boolean;
  /** The seller its invoices name (an employee), or none. */
  vendedor_id: number | null;
  linhas: FormLinha[];
}

export function novaLinha(): FormLinha {
  return { artigo_id: '', descricao: '', quantidade: '1', preco: '', desconto: '0' };
}

export function novaAvenca(hoje: string): FormAvenca {
  return {
    entidade_id: '',
    descricao: '',
    periodicidade: 'MENSAL',
    proxima: hoje,
    fim: '',
    prazo: '',
    observacoes: '',
    ativo: true,
    vendedor_id: null,
    linhas: [novaLinha()],
  };
}

export function formDe(a: Avenca): FormAvenca {
  return {
    entidade_id: String(a.entidade_id),
    descricao: a.descricao,
    periodicidade: a.periodicidade,
    proxima: a.proxima,
    fim: a.fim ?? '',
    prazo: a.prazo ?? '',
    observacoes: a.observacoes ?? '',
    ativo: a.ativo === 1,
    vendedor_id: a.vendedor_id,
    linhas: a.linhas.map((l) => ({
      artigo_id: String(l.artigo_id),
      descricao: l.descricao ?? '',
      quantidade: formatarNumero(l.quantidade),
      preco: l.preco === null ? '' : formatarKz(l.preco),
      desconto: formatarNumero(l.desconto),
    })),
  };
}

/** The form's messages: by field, and by line as "linha_<i>_<field>". */
export function errosAvenca(f: FormAvenca): Record<string, string> {
  const e: Record<string, string> = {};
  if (!f.entidade_id) e.entidade_id = 'Escolha o cliente.';
  if (!f.descricao.trim()) e.descricao = 'Dê um nome à avença.';
  if (!f.proxima) e.proxima = 'Indique a data da próxima factura.';
  if (f.fim && f.proxima && f.fim < f.proxima) e.fim = 'O fim vem antes da próxima factura.';
  if (f.linhas.length === 0) e.linhas = 'Junte pelo menos um serviço.';
  f.linhas.forEach((l, i) => {
    if (!l.artigo_id) e[`linha_${i}_artigo_id`] = 'Escolha o artigo.';
    const q = lerNumero(l.quantidade, { decimais: 3, minimo: 0 });
    if (!('valor' in q) || q.valor === null || q.valor <= 0)
      e[`linha_${i}_quantidade`] = 'A quantidade tem de ser maior que zero.';
    const p = lerDinheiro(l.preco, { minimo: 0 });
    if ('erro' in p) e[`linha_${i}_preco`] = p.erro;
    const d = lerNumero(l.desconto.trim() === '' ? '0' : l.desconto, { decimais: 2, minimo: 0, maximo: 100 });
    if ('erro' in d) e[`linha_${i}_desconto`] = 'O desconto vai de 0 a 100 %.';
  });
  return e;
}

/** The params of "avencas.guardar" from a form that passed its checks. */
export function paramsAvenca(id: number | null, f: FormAvenca): AvencaGuardar {
  const numero = (t: string, decimais: number) => {
    const r = lerNumero(t, { decimais });
    return 'valor' in r && r.valor !== null ? r.valor : 0;
  };
  const texto = (t: string) => (t.trim() === '' ? null : t.trim());
  return {
    id,
    entidade_id: Number(f.entidade_id),
    descricao: f.descricao.trim(),
    periodicidade: f.periodicidade,
    proxima: f.proxima,
    fim: f.fim || null,
    prazo: texto(f.prazo),
    observacoes: texto(f.observacoes),
    vendedor_id: f.vendedor_id,
    ativo: f.ativo,
    linhas: f.linhas.map((l) => {
      const p = lerDinheiro(l.preco);
      return {
        artigo_id: Number(l.artigo_id),
        descricao: texto(l.descricao),
        quantidade: numero(l.quantidade, 3),
        preco: 'valor' in p ? p.valor : null,
        desconto: l.desconto.trim() === '' ? 0 : numero(l.desconto, 2),
      };
    }),
  };
}
