// Number and money fields: they read the Angolan forms ("1 500,50", "1.500,50"), show on leaving the field what
// will be saved in that form, and refuse with a message under the field what they cannot read or what is out
// of their range. The form keeps the typed text; `valorNumero`/`valorDinheiro` give what to send, and the
// rules `numeroValido`/`dinheiroValido` stop a submission that would send a guess.
import { useState } from 'react';
import { CampoTexto, type CampoTextoProps } from './Campos';
import { formatarNumero, lerDinheiro, lerNumero, type RegraNumero } from './numeros';
import type { Regra } from './validacao';

type Base = Omit<CampoTextoProps, 'value' | 'aoMudar' | 'onBlur' | 'type' | 'inputMode' | 'min' | 'max'>;

export interface CampoNumeroProps extends Base {
  valor: string;
  aoMudar: (texto: string) => void;
  /** Most decimal places (0: whole numbers). */
  decimais?: number;
  minimo?: number;
  maximo?: number;
  /** Decimal places always shown when the field is left (2 for money); by default as many as typed. */
  casasFixas?: number;
}

export function CampoNumero({
  valor,
  aoMudar,
  decimais = 0,
  minimo,
  maximo,
  casasFixas,
  erro,
  ...resto
}: CampoNumeroProps) {
  const [tocado, setTocado] = useState(false);
  const regra: RegraNumero = { decimais, minimo, maximo };
  const leitura = lerNumero(valor, regra);
  const erroProprio = tocado && 'erro' in leitura ? leitura.erro : null;
  return (
    <CampoTexto
      {...resto}
      type="text"
      inputMode={decimais > 0 ? 'decimal' : 'numeric'}
      autoComplete="off"
      className={'campo-numero' + (resto.className ? ' ' + resto.className : '')}
      value={valor}
      erro={erro ?? erroProprio}
      aoMudar={(t) => {
        setTocado(false);
        aoMudar(t);
      }}
      onBlur={() => {
        setTocado(true);
        if ('valor' in leitura && leitura.valor !== null) aoMudar(formatarNumero(leitura.valor, casasFixas));
      }}
    />
  );
}

/** An amount in kwanzas, with two decimal places. */
export function CampoDinheiro(props: Omit<CampoNumeroProps, 'decimais' | 'casasFixas'>) {
  return <CampoNumero {...props} decimais={2} casasFixas={2} />;
}

/** The number a field's text holds (null when empty or unreadable). */
export function valorNumero(texto: string, regra: RegraNumero = { decimais: 6 }): number | null {
  const r = lerNumero(texto, regra);
  return 'valor' in r ? r.valor : null;
}

/** The cêntimos an amount field's text holds (null when empty or unreadable). */
export function valorDinheiro(texto: string): number | null {
  const r = lerDinheiro(texto);
  return 'valor' in r ? r.valor : null;
}

/** Form rule: the text is a number of that rule (empty only when `obrigatorio` is false). */
export const numeroValido =
  (regra: RegraNumero, obrigatorio = true): Regra =>
  (v) => {
    const t = typeof v === 'string' ? v : '';
    if (t.trim() === '') return obrigatorio ? 'Escreva um valor.' : null;
    const r = lerNumero(t, regra);
    return 'erro' in r ? r.erro : null;
  };

/** Form rule for an amount in kwanzas. */
export const dinheiroValido = (
  limites: { minimo?: number; maximo?: number } = {},
  obrigatorio = true,
): Regra => numeroValido({ decimais: 2, ...limites }, obrigatorio);
