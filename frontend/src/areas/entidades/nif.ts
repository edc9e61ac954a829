// The Angolan tax number (NIF) as the back end reads it, so the form can say as it is typed whether the number
// will be accepted: blanks, hyphens and full stops are dropped and letters go to upper case; a company has
// ten digits, a person the number of the identity card (nine digits, two letters, three digits), and
// "999999999" stands for a party without a tax number.

export const NIF_CONSUMIDOR = '999999999';

export function normalizarNif(texto: string): string {
  return texto.replace(/[\s\-.]/gu, '').toUpperCase();
}

export function nifValido(nif: string): boolean {
  const n = nif.trim();
  return n === NIF_CONSUMIDOR || /^\d{10}$/.test(n) || /^\d{9}[A-Z]{2}\d{3}$/.test(n);
}

/** What the NIF field says while typed: nothing for an empty or good number, else the rule. */
export function avisoNif(texto: string, pais: string): string | null {
  const n = normalizarNif(texto);
  if (n === '' || (pais.trim().toUpperCase() || 'AO') !== 'AO') return null;
  return nifValido(n)
    ? null
    : 'Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: 9 algarismos, 2 letras e 3 algarismos.';
}

/**
 * What the company's NIF field says: the back end's own refusal while the number (as typed or as stored
 * before the rule applied to the company) breaks the Angolan rule or is the final consumer's, else nothing.
 */
export function avisoNifEmpresa(texto: string): string | null {
  const n = normalizarNif(texto);
  if (n === '' || (nifValido(n) && n !== NIF_CONSUMIDOR)) return null;
  return (
    `NIF inválido (${n}). Em Angola o NIF tem 10 algarismos (empresas) ou é o n.º do BI: ` +
    '9 algarismos, 2 letras e 3 algarismos (ex.: 001234567LA041).'
  );
}
