// The station's devices as its options hold them: the receipt printer ("escpos"), the customer display
// ("visor") and the blind close ("fecho_cego"), read with the back end's defaults, and the text of the
// printing-off refusal pointed at the screen where printing is switched on.

export interface OpcoesEscpos {
  ativo: boolean;
  ligacao: string;
  destino: string;
  colunas: number;
  cortar: boolean;
  acentos: boolean;
  gaveta: string;
  pino: number;
}

export interface OpcoesVisor {
  modo: string;
  porta: string;
  velocidade: number;
  colunas: number;
  protocolo: string;
}

export const VELOCIDADES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];

const objecto = (v: unknown): Record<string, unknown> =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
const texto = (v: unknown, padrao: string) => (typeof v === 'string' ? v : padrao);
const logico = (v: unknown, padrao: boolean) => (typeof v === 'boolean' ? v : padrao);
const inteiro = (v: unknown) => (typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : null);
const entre = (v: number, min: number, max: number) => Math.min(max, Math.max(min, v));

/** The printer settings of a station's options, as the program reads them when it prints. */
export function lerEscpos(opcoes: Record<string, unknown> | null | undefined): OpcoesEscpos {
  const o = objecto(objecto(opcoes).escpos);
  const colunas = inteiro(o.colunas);
  return {
    ativo: logico(o.ativo, false),
    ligacao: texto(o.ligacao, 'fila'),
    destino: texto(o.destino, '').trim(),
    colunas: colunas === null ? 42 : entre(colunas, 24, 64),
    cortar: logico(o.cortar, true),
    acentos: logico(o.acentos, true),
    gaveta: texto(o.gaveta, 'numerario'),
    pino: o.pino === 5 ? 5 : 2,
  };
}

/** The customer display settings of a station's options, as the program reads them. */
export function lerVisor(opcoes: Record<string, unknown> | null | undefined): OpcoesVisor {
  const o = objecto(objecto(opcoes).visor);
  const velocidade = inteiro(o.velocidade);
  const colunas = inteiro(o.colunas);
  return {
    modo: texto(o.modo, 'nenhum'),
    porta: texto(o.porta, '').trim(),
    velocidade: velocidade !== null && VELOCIDADES.includes(velocidade) ? velocidade : 9600,
    colunas: colunas === null ? 20 : entre(colunas, 16, 40),
    protocolo: texto(o.protocolo, 'cd5220'),
  };
}

/** Whether the station closes the cash blind. */
export const lerFechoCego = (opcoes: Record<string, unknown> | null | undefined) =>
  objecto(opcoes).fecho_cego === true;

/** The options with these devices replaced; every other key of the station's options is kept. */
export function comDispositivos(
  opcoes: Record<string, unknown> | null | undefined,
  escpos: OpcoesEscpos,
  visor: OpcoesVisor,
  fechoCego: boolean,
): Record<string, unknown> {
  const o = objecto(opcoes);
  return {
    ...o,
    escpos: { ...objecto(o.escpos), ...escpos },
    visor: { ...objecto(o.visor), ...visor },
    fecho_cego: fechoCego,
  };
}

const IMPRESSAO_DESLIGADA = 'A impressão directa (ESC/POS) não está activada neste posto.';
export const ONDE_ACTIVAR = 'Configuração › Impressora térmica';
/** Who may switch printing on: the permission of the screen that does. */
export const PERMISSAO_IMPRESSORA = 'pos.config_posto';

/** Whether a printing error is the refusal of printing switched off at this station. */
export const impressaoDesligada = (m: string) => m.startsWith(IMPRESSAO_DESLIGADA);

/** A printing error as the screens show it: the refusal of printing switched off names the menu entry that
 *  switches it on (the program's text names a place of an older menu), to whom may open it. */
export function textoErroImpressao(m: string, podeActivar = true): string {
  if (!impressaoDesligada(m)) return m;
  return podeActivar ? `${IMPRESSAO_DESLIGADA} Active-a em ${ONDE_ACTIVAR}.` : IMPRESSAO_DESLIGADA;
}
