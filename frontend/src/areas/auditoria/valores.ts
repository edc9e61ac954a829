// How the audit screen writes the before and after values of a change: the back end gives them as stored
// (secrets already masked as "•••", pictures by size, long texts cut) and the label of each field.
import type { LinhaAuditoria } from './metodos';

export interface LinhaAlteracao {
  campo: string;
  rotulo: string;
  antes: string;
  depois: string;
}

/** One stored value as text: "—" for none, "Sim"/"Não", lists joined, objects as "key: value". */
export function textoDoValor(v: unknown): string {
  if (v === null || v === undefined || v === '') return '—';
  if (typeof v === 'boolean') return v ? 'Sim' : 'Não';
  if (typeof v === 'number') return String(v).replace('.', ',');
  if (typeof v === 'string') return v;
  if (Array.isArray(v)) return v.length ? v.map(textoDoValor).join(', ') : '—';
  return Object.entries(v as Record<string, unknown>)
    .map(([k, x]) => `${k}: ${textoDoValor(x)}`)
    .join('; ');
}

function objecto(v: unknown): Record<string, unknown> {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

/** The change as rows of field label, before and after, in the order of the fields' labels. */
export function linhasDaAlteracao(l: Pick<LinhaAuditoria, 'antes' | 'depois' | 'rotulos'>): LinhaAlteracao[] {
  const antes = objecto(l.antes);
  const depois = objecto(l.depois);
  const campos = [...new Set([...Object.keys(antes), ...Object.keys(depois)])];
  const rotulo = (c: string) => {
    const r = l.rotulos?.[c] ?? c;
    return r.charAt(0).toUpperCase() + r.slice(1);
  };
  return campos
    .map((c) => ({
      campo: c,
      rotulo: rotulo(c),
      antes: c in antes ? textoDoValor(antes[c]) : '—',
      depois: c in depois ? textoDoValor(depois[c]) : '—',
    }))
    .sort((a, b) => a.rotulo.localeCompare(b.rotulo, 'pt'));
}
