// Numbers as people in Angola write them: a space (or a dot) between thousands and a comma before the
// decimals ("1 500,50", "1.500,50"). A lone dot that cannot be a thousands mark ("1500.5", "12.75", a numeric
// keypad's decimal key) is read as the decimal mark. Anything else is refused: the fields never send a guess.

export interface RegraNumero {
  /** Most decimal places accepted (0: whole numbers only). */
  decimais: number;
  minimo?: number;
  maximo?: number;
}

export type Leitura = { valor: number } | { erro: string };

const ESPACOS = /[\s\u00a0\u202f]/g;

/** Reads a typed number; the empty text gives the value null (for optional fields). */
export function lerNumero(texto: string, regra: RegraNumero): { valor: number | null } | { erro: string } {
  const t = texto.trim();
  if (t === '') return { valor: null };
  const negativo = t.startsWith('-');
  let corpo = (negativo ? t.slice(1) : t).trim();
  let inteira: string;
  let decimal = '';

  if (corpo.includes(',')) {
    // Comma as the decimal mark: the whole part may group thousands with spaces or with dots (not both).
    const partes = corpo.split(',');
    if (partes.length !== 2 || partes[1] === '' || !/^\d+$/.test(partes[1])) return { erro: NAO_LIDO };
    [inteira, decimal] = partes;
    const grupos = agrupamento(inteira);
    if (grupos === null) return { erro: NAO_LIDO };
    inteira = grupos;
  } else {
    corpo = corpo.replace(ESPACOS, ' ');
    const pontos = corpo.split('.').length - 1;
    if (pontos === 1 && !/^\d{1,3}\.\d{3}$/.test(corpo.replace(/ /g, '')) && !/ /.test(corpo)) {
      // One dot that is no thousands mark ("12.5", "1500.75"): the decimal mark.
      const [a, b] = corpo.split('.');
      if (!/^\d+$/.test(a) || !/^\d+$/.test(b)) return { erro: NAO_LIDO };
      inteira = a;
      decimal = b;
    } else {
      const grupos = agrupamento(corpo);
      if (grupos === null) return { erro: NAO_LIDO };
      inteira = grupos;
    }
  }

  if (decimal.length > regra.decimais) {
    return {
      erro:
        regra.decimais === 0
          ? 'Escreva um número inteiro, sem casas decimais.'
          : `Escreva no máximo ${regra.decimais} casas decimais.`,
    };
  }
  const valor = Number((negativo ? '-' : '') + inteira + (decimal ? '.' + decimal : ''));
  // A figure past the field's bound says so, however many digits it has.
  if (regra.minimo !== undefined && valor < regra.minimo) return { erro: foraDoIntervalo(regra) };
  if (regra.maximo !== undefined && valor > regra.maximo) return { erro: foraDoIntervalo(regra) };
  if (!Number.isFinite(valor) || Math.abs(valor) > Number.MAX_SAFE_INTEGER / 100) return { erro: NAO_LIDO };
  return { valor: valor === 0 ? 0 : valor };
}

/**
 * The refusal of a text that no more typing at its end can make a number of the rule (letters, a figure
 * past the bound, too many decimals); null for a number, and for one half typed ("1 5" on the way to
 * "1 500", "12,"), which a field says only once it is left.
 */
export function erroSemRemedio(texto: string, regra: RegraNumero): string | null {
  const r = lerNumero(texto, regra);
  if (!('erro' in r)) return null;
  return ['0', '00'].some((mais) => !('erro' in lerNumero(texto + mais, regra))) ? null : r.erro;
}

const NAO_LIDO = 'Não é um número: escreva, por exemplo, 1 500,50.';

/** The whole part with its thousands marks removed; null when the groups are not of three digits. */
function agrupamento(texto: string): string | null {
  const t = texto.replace(ESPACOS, ' ').trim();
  if (/^\d+$/.test(t)) return t;
  for (const marca of [' ', '.']) {
    const grupos = t.split(marca);
    if (grupos.length < 2) continue;
    if (!/^\d{1,3}$/.test(grupos[0])) return null;
    if (!grupos.slice(1).every((g) => /^\d{3}$/.test(g))) return null;
    return grupos.join('');
  }
  return null;
}

function foraDoIntervalo(r: RegraNumero): string {
  const f = (n: number) => formatarNumero(n, r.decimais === 0 ? 0 : undefined);
  if (r.minimo !== undefined && r.maximo !== undefined)
    return `Escreva um valor de ${f(r.minimo)} a ${f(r.maximo)}.`;
  if (r.minimo !== undefined) return `Escreva um valor de ${f(r.minimo)} ou mais.`;
  return `Escreva um valor até ${f(r.maximo!)}.`;
}

/**
 * A number in the Angolan form: thousands separated by a space, a comma before the decimals. With `decimais`
 * the number has exactly that many; without, as many as it needs.
 */
export function formatarNumero(valor: number, decimais?: number): string {
  const negativo = valor < 0;
  const texto = decimais === undefined ? String(Math.abs(valor)) : Math.abs(valor).toFixed(decimais);
  const [inteira, decimal] = texto.split('.');
  const agrupada = inteira.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return (negativo ? '-' : '') + agrupada + (decimal ? ',' + decimal : '');
}

/** A count with its noun agreeing: "1 artigo", "3 artigos" (the words after the number as given). */
export function contagem(n: number, um: string, varios: string): string {
  return `${formatarNumero(n)} ${n === 1 ? um : varios}`;
}

/**
 * Cêntimos as kwanzas in the Angolan form: 150050 is "1 500,50". Worked in whole cêntimos, so that no amount
 * is shown a cêntimo off however large it is.
 */
export function formatarKz(centimos: number): string {
  const c = Math.round(Math.abs(centimos));
  const inteira = String(Math.floor(c / 100)).replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return (centimos < 0 && c > 0 ? '-' : '') + inteira + ',' + String(c % 100).padStart(2, '0');
}

/** The one way money is shown in the screens: 123456789 cêntimos is "1 234 567,89 Kz"; none is "—". */
export function kwanzas(centimos: number | null | undefined): string {
  if (centimos === null || centimos === undefined || !Number.isFinite(centimos)) return '—';
  return formatarKz(centimos) + ' Kz';
}

/** An amount of kwanzas typed by a person, in cêntimos; the empty text gives null. */
export function lerDinheiro(
  texto: string,
  limites: { minimo?: number; maximo?: number } = {},
): { valor: number | null } | { erro: string } {
  const r = lerNumero(texto, { decimais: 2, minimo: limites.minimo, maximo: limites.maximo });
  if ('erro' in r || r.valor === null) return r;
  return { valor: Math.round(r.valor * 100) };
}

/** A size in bytes as people read it: "812 bytes", "1,5 MB". */
export function tamanhoLegivel(bytes: number): string {
  if (bytes < 1024) return `${formatarNumero(bytes, 0)} bytes`;
  const unidades = ['KB', 'MB', 'GB', 'TB'];
  let v = bytes / 1024;
  let i = 0;
  while (v >= 1024 && i < unidades.length - 1) {
    v /= 1024;
    i++;
  }
  return `${formatarNumero(Math.round(v * 10) / 10)} ${unidades[i]}`;
}
