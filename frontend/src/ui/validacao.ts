// Form validation rules. Each rule gives the message to show under the field, or null when the value will do.
// The rules only catch what the user can fix before sending; the back end decides the rest and its message is
// shown as it comes.

export type Regra<V = unknown> = (valor: V, todos: Record<string, unknown>) => string | null;

export type Erros = Record<string, string | undefined>;

/** Number of characters as the back end counts them (Unicode code points). */
export function caracteres(texto: string): number {
  return Array.from(texto).length;
}

export const obrigatorio =
  (mensagem = 'Campo obrigatório.'): Regra =>
  (v) =>
    v === null || v === undefined || (typeof v === 'string' && v.trim() === '') ? mensagem : null;

export const minimoCaracteres =
  (n: number, mensagem?: string): Regra =>
  (v) =>
    typeof v === 'string' && v !== '' && caracteres(v) < n
      ? (mensagem ?? `Escreva pelo menos ${n} caracteres.`)
      : null;

export const maximoCaracteres =
  (n: number, mensagem?: string): Regra =>
  (v) =>
    typeof v === 'string' && caracteres(v.trim()) > n ? (mensagem ?? `No máximo ${n} caracteres.`) : null;

/** PIN: empty (unchanged) or 4 to 8 digits; "-" asks for its removal. */
export const pinValido =
  (mensagem = 'O PIN deve ter entre 4 e 8 dígitos.'): Regra =>
  (v) => {
    if (typeof v !== 'string') return null;
    const t = v.trim();
    if (t === '' || t === '-') return null;
    return /^[0-9]{4,8}$/.test(t) ? null : mensagem;
  };

export const emailValido =
  (mensagem = 'O email não parece certo.'): Regra =>
  (v) => {
    if (typeof v !== 'string') return null;
    const t = v.trim();
    if (t === '') return null;
    return t.includes('@') && !t.includes(' ') && new TextEncoder().encode(t).length <= 120 ? null : mensagem;
  };

export const igualA =
  (campo: string, mensagem = 'As duas senhas não são iguais.'): Regra =>
  (v, todos) =>
    v !== todos[campo] ? mensagem : null;

export const corHex =
  (mensagem = 'Escreva a cor como # e seis algarismos hexadecimais.'): Regra =>
  (v) =>
    typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v.trim()) ? null : mensagem;

export const inteiroEntre =
  (min: number, max: number, mensagem?: string): Regra =>
  (v) => {
    const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
    return Number.isInteger(n) && n >= min && n <= max
      ? null
      : (mensagem ?? `Escreva um número inteiro de ${min} a ${max}.`);
  };

/** Applies each field's rules in order; the first message of each field is kept. */
export function validar(valores: Record<string, unknown>, regras: Record<string, Regra[]>): Erros {
  const erros: Erros = {};
  for (const [campo, lista] of Object.entries(regras)) {
    for (const regra of lista) {
      const m = regra(valores[campo], valores);
      if (m) {
        erros[campo] = m;
        break;
      }
    }
  }
  return erros;
}

export function semErros(erros: Erros): boolean {
  return Object.values(erros).every((m) => !m);
}

/** The field a back-end message belongs to, by the message's beginning; null puts it at the top of the form. */
export function campoDoErro(mensagem: string, mapa: ReadonlyArray<readonly [string, string]>): string | null {
  for (const [inicio, campo] of mapa) {
    if (mensagem.startsWith(inicio)) return campo;
  }
  return null;
}
