// The variant axes as typed (a name and its values separated by commas) and what the back end will make of
// them: blank values and axes without values are left out, and the number of combinations is the product of
// the numbers of values (at most 200 in one go).

export interface EixoEscrito {
  nome: string;
  valores: string;
}

export const MAXIMO_COMBINACOES = 200;

/** The axes to send: the name trimmed, the values split at commas and trimmed, blanks and empty axes out. */
export function eixosParaEnviar(eixos: readonly EixoEscrito[]): Array<{ nome: string; valores: string[] }> {
  return eixos
    .map((e) => ({
      nome: e.nome.trim(),
      valores: e.valores
        .split(',')
        .map((v) => v.trim())
        .filter(Boolean),
    }))
    .filter((e) => e.valores.length > 0);
}

/** How many articles the axes make (0 without any value). */
export function combinacoes(eixos: readonly EixoEscrito[]): number {
  const l = eixosParaEnviar(eixos);
  return l.length === 0 ? 0 : l.reduce((n, e) => n * e.valores.length, 1);
}

/** The axes a sector starts with: sizes and colours for fashion, one free axis elsewhere. */
export function eixosIniciais(ramo: string | undefined): EixoEscrito[] {
  if (ramo === 'moda')
    return [
      { nome: 'tamanho', valores: '' },
      { nome: 'cor', valores: '' },
    ];
  return [{ nome: '', valores: '' }];
}
