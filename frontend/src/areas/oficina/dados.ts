// The workshop screens' data, apart from the drawing: the vehicle and order forms with their checks and the
// params of their saves, and the order states.
import { formatarNumero, lerNumero } from '../../ui';
import type { EstadoOrdem, Ordem, OrdemGuardar, Viatura, ViaturaGuardar } from './metodos';

export const ESTADOS_ORDEM: readonly { estado: EstadoOrdem; rotulo: string; chip: string }[] = [
  { estado: 'ABERTA', rotulo: 'Aberta', chip: 'info' },
  { estado: 'EM_CURSO', rotulo: 'Em curso', chip: 'atencao' },
  { estado: 'CONCLUIDA', rotulo: 'Concluída', chip: 'ok' },
  { estado: 'CANCELADA', rotulo: 'Cancelada', chip: '' },
  { estado: 'FACTURADA', rotulo: 'Facturada', chip: 'ok' },
];

export function rotuloEstado(e: string): string {
  return ESTADOS_ORDEM.find((x) => x.estado === e)?.rotulo ?? e;
}

export const COMBUSTIVEIS = ['Gasolina', 'Gasóleo', 'Híbrido', 'Eléctrico', 'GPL'];

const texto = (t: string) => (t.trim() === '' ? null : t.trim());

/** A whole number typed in a form, or null for blank; undefined when it cannot be read. */
function inteiro(t: string, minimo = 0): number | null | undefined {
  const r = lerNumero(t, { decimais: 0, minimo });
  if ('erro' in r) return undefined;
  return r.valor;
}

// ---- vehicle

export interface FormViatura {
  entidade_id: string;
  matricula: string;
  marca: string;
  modelo: string;
  cor: string;
  ano: string;
  chassi: string;
  motor: string;
  combustivel: string;
  categoria: string;
  km: string;
  observacoes: string;
  ativo: boolean;
}

export function formViatura(v: Viatura | null): FormViatura {
  const t = (x: string | null | undefined) => x ?? '';
  return {
    entidade_id: v?.entidade_id ? String(v.entidade_id) : '',
    matricula: t(v?.matricula),
    marca: t(v?.marca),
    modelo: t(v?.modelo),
    cor: t(v?.cor),
    ano: v?.ano ? String(v.ano) : '',
    chassi: t(v?.chassi),
    motor: t(v?.motor),
    combustivel: t(v?.combustivel),
    categoria: t(v?.categoria),
    km: v ? formatarNumero(v.km, 0) : '',
    observacoes: t(v?.observacoes),
    ativo: v ? v.ativo === 1 : true,
  };
}

export function errosViatura(f: FormViatura, anoActual: number): Record<string, string> {
  const e: Record<string, string> = {};
  if (!f.marca.trim()) e.marca = 'Indique a marca da viatura.';
  const ano = inteiro(f.ano);
  if (ano === undefined || (ano !== null && (ano < 1900 || ano > anoActual + 1)))
    e.ano = `O ano vai de 1900 a ${anoActual + 1}.`;
  if (inteiro(f.km) === undefined) e.km = 'Os quilómetros são um número inteiro, 0 ou mais.';
  return e;
}

/** Every field of the vehicle, as the save replaces the whole record. */
export function paramsViatura(id: number | null, f: FormViatura): ViaturaGuardar {
  return {
    id,
    entidade_id: f.entidade_id ? Number(f.entidade_id) : null,
    matricula: texto(f.matricula),
    marca: f.marca.trim(),
    modelo: texto(f.modelo),
    cor: texto(f.cor),
    ano: inteiro(f.ano) ?? null,
    chassi: texto(f.chassi),
    motor: texto(f.motor),
    combustivel: texto(f.combustivel),
    categoria: texto(f.categoria),
    km: inteiro(f.km) ?? null,
    observacoes: texto(f.observacoes),
    ativo: f.ativo,
  };
}

export function nomeViatura(v: { matricula: string | null; marca: string; modelo: string | null }): string {
  return [v.matricula ?? 'Sem matrícula', '—', v.marca, v.modelo ?? ''].join(' ').trim();
}

// ---- service order

export interface FormLinhaOrdem {
  artigo_id: string;
  descricao: string;
  quantidade: string;
  mecanico: string;
}

export interface FormOrdem {
  viatura_id: string;
  entidade_id: string;
  km_entrada: string;
  km_saida: string;
  referencia: string;
  avaria: string;
  diagnostico: string;
  tecnico: string;
  estado: EstadoOrdem;
  observacoes: string;
  linhas: FormLinhaOrdem[];
}

export function novaLinhaOrdem(): FormLinhaOrdem {
  return { artigo_id: '', descricao: '', quantidade: '1', mecanico: '' };
}

export function formOrdem(o: Ordem | null): FormOrdem {
  const t = (x: string | null | undefined) => x ?? '';
  const n = (x: number | null | undefined) => (x === null || x === undefined ? '' : formatarNumero(x, 0));
  return {
    viatura_id: o ? String(o.viatura_id) : '',
    entidade_id: o?.entidade_id ? String(o.entidade_id) : '',
    km_entrada: n(o?.km_entrada),
    km_saida: n(o?.km_saida),
    referencia: t(o?.referencia),
    avaria: t(o?.avaria),
    diagnostico: t(o?.diagnostico),
    tecnico: t(o?.tecnico),
    estado: o && o.estado !== 'FACTURADA' ? o.estado : 'ABERTA',
    observacoes: t(o?.observacoes),
    linhas: o?.linhas.length
      ? o.linhas.map((l) => ({
          artigo_id: l.artigo_id ? String(l.artigo_id) : '',
          descricao: l.descricao,
          quantidade: formatarNumero(l.quantidade),
          mecanico: t(l.mecanico),
        }))
      : [novaLinhaOrdem()],
  };
}

export function errosOrdem(f: FormOrdem): Record<string, string> {
  const e: Record<string, string> = {};
  if (!f.viatura_id) e.viatura_id = 'Escolha a viatura.';
  const ke = inteiro(f.km_entrada);
  const ks = inteiro(f.km_saida);
  if (ke === undefined) e.km_entrada = 'Um número inteiro, 0 ou mais.';
  if (ks === undefined) e.km_saida = 'Um número inteiro, 0 ou mais.';
  if (typeof ke === 'number' && typeof ks === 'number' && ks < ke)
    e.km_saida = 'A quilometragem de saída não pode ser inferior à de entrada.';
  f.linhas.forEach((l, i) => {
    const vazia = !l.descricao.trim() && !l.artigo_id;
    if (vazia) return;
    if (!l.descricao.trim()) e[`linha_${i}_descricao`] = 'Descreva o trabalho ou a peça.';
    const q = lerNumero(l.quantidade, { decimais: 3, minimo: 0 });
    if ('erro' in q || q.valor === null || q.valor <= 0)
      e[`linha_${i}_quantidade`] = 'A quantidade tem de ser maior que zero.';
  });
  return e;
}

/** The params of "oficina.ordemGuardar"; blank lines are left out. */
export function paramsOrdem(id: number | null, f: FormOrdem): OrdemGuardar {
  return {
    id,
    viatura_id: Number(f.viatura_id),
    entidade_id: f.entidade_id ? Number(f.entidade_id) : null,
    km_entrada: inteiro(f.km_entrada) ?? null,
    km_saida: inteiro(f.km_saida) ?? null,
    referencia: texto(f.referencia),
    avaria: texto(f.avaria),
    diagnostico: texto(f.diagnostico),
    tecnico: texto(f.tecnico),
    estado: f.estado,
    observacoes: texto(f.observacoes),
    linhas: f.linhas
      .filter((l) => l.descricao.trim())
      .map((l) => {
        const q = lerNumero(l.quantidade, { decimais: 3 });
        return {
          artigo_id: l.artigo_id ? Number(l.artigo_id) : null,
          descricao: l.descricao.trim(),
          quantidade: 'valor' in q && q.valor !== null ? q.valor : 1,
          mecanico: texto(l.mecanico),
        };
      }),
  };
}
