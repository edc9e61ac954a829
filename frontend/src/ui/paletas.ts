// The interface palettes. The back end keeps only the name (and the two colours of the custom palette); the
// colours of the named palettes live here and reach the screen as CSS variables on the document's root.

export interface Cores {
  paleta: string;
  marca?: string;
  destaque?: string;
}

export interface JogoCores {
  nome: string;
  rotulo: string;
  marca: string;
  destaque: string;
}

export const JOGOS: JogoCores[] = [
  { nome: 'petroleo', rotulo: 'Petróleo', marca: '#0b433e', destaque: '#d8912b' },
  { nome: 'azul', rotulo: 'Azul', marca: '#1f4e8c', destaque: '#e0a526' },
  { nome: 'oceano', rotulo: 'Oceano', marca: '#0f6a7f', destaque: '#ef7f4f' },
  { nome: 'vinho', rotulo: 'Vinho', marca: '#6e1f3a', destaque: '#c99a4b' },
  { nome: 'floresta', rotulo: 'Floresta', marca: '#2e5b33', destaque: '#d1a13f' },
  { nome: 'grafite', rotulo: 'Grafite', marca: '#38424c', destaque: '#3aa5a0' },
  { nome: 'violeta', rotulo: 'Violeta', marca: '#55398a', destaque: '#e3a43b' },
];

export const PALETA_POR_OMISSAO = JOGOS[0];

function canais(hex: string): [number, number, number] {
  const h = hex.replace('#', '');
  return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
}

function hexDe([r, g, b]: [number, number, number]): string {
  return (
    '#' +
    [r, g, b]
      .map((c) =>
        Math.round(Math.min(255, Math.max(0, c)))
          .toString(16)
          .padStart(2, '0'),
      )
      .join('')
  );
}

/** Mixes two colours: weight 0 gives the first, 1 the second. */
export function misturar(a: string, b: string, peso: number): string {
  const x = canais(a);
  const y = canais(b);
  return hexDe([0, 1, 2].map((i) => x[i] + (y[i] - x[i]) * peso) as [number, number, number]);
}

/** Relative luminance (WCAG). */
export function luminancia(hex: string): number {
  const [r, g, b] = canais(hex).map((c) => {
    const s = c / 255;
    return s <= 0.03928 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contraste(a: string, b: string): number {
  const [x, y] = [luminancia(a), luminancia(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

/** Readable text on a colour: white or near black, whichever contrasts more. */
export function textoSobre(fundo: string): string {
  return contraste(fundo, '#ffffff') >= contraste(fundo, '#1b1f23') ? '#ffffff' : '#1b1f23';
}

const valida = (c: unknown): c is string => typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c.trim());

/** The two colours of a stored palette; an unknown or damaged value gives the default palette. */
export function resolverCores(cores: Cores | null | undefined): { marca: string; destaque: string } {
  if (cores && cores.paleta === 'personalizada' && valida(cores.marca) && valida(cores.destaque)) {
    return { marca: cores.marca.trim().toLowerCase(), destaque: cores.destaque.trim().toLowerCase() };
  }
  const jogo = JOGOS.find((j) => j.nome === cores?.paleta) ?? PALETA_POR_OMISSAO;
  return { marca: jogo.marca, destaque: jogo.destaque };
}

/** The CSS variables derived from the two colours. */
export function variaveisCores(cores: Cores | null | undefined): Record<string, string> {
  const { marca, destaque } = resolverCores(cores);
  // A very light main colour cannot be text on the light background: darken it until it reads.
  let marcaTexto = marca;
  for (let peso = 0.1; contraste(marcaTexto, '#f6f5f1') < 4.5 && peso <= 1; peso += 0.1)
    marcaTexto = misturar(marca, '#000000', peso);
  return {
    '--cor-marca': marca,
    '--cor-marca-forte': misturar(marca, '#000000', 0.22),
    '--cor-marca-suave': misturar(marca, '#ffffff', 0.88),
    '--cor-marca-texto': marcaTexto,
    '--cor-sobre-marca': textoSobre(marca),
    '--cor-destaque': destaque,
    '--cor-destaque-suave': misturar(destaque, '#ffffff', 0.82),
    '--cor-sobre-destaque': textoSobre(destaque),
    '--cor-foco': misturar(marca, '#ffffff', 0.35),
  };
}

/** Applies a palette to the whole page. */
export function aplicarCores(
  cores: Cores | null | undefined,
  raiz: HTMLElement = document.documentElement,
): void {
  for (const [k, v] of Object.entries(variaveisCores(cores))) raiz.style.setProperty(k, v);
  const meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', resolverCores(cores).marca);
}
