import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from 'react';

export interface BotaoProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variante?: 'primario' | 'normal' | 'perigo' | 'perigo-cheio' | 'discreto';
  tamanho?: 'pequeno' | 'normal' | 'grande';
  largo?: boolean;
  aTrabalhar?: boolean;
  children: ReactNode;
}

/** The design system's button; while `aTrabalhar` it is disabled and shows a spinner. */
export const Botao = forwardRef<HTMLButtonElement, BotaoProps>(function Botao(
  {
    variante = 'normal',
    tamanho = 'normal',
    largo,
    aTrabalhar,
    children,
    className,
    disabled,
    type,
    ...resto
  },
  ref,
) {
  const classes = ['botao'];
  if (variante === 'primario') classes.push('primario');
  if (variante === 'perigo') classes.push('perigo');
  if (variante === 'perigo-cheio') classes.push('perigo', 'cheio');
  if (variante === 'discreto') classes.push('discreto');
  if (tamanho !== 'normal') classes.push(tamanho);
  if (largo) classes.push('largo');
  if (className) classes.push(className);
  return (
    <button
      ref={ref}
      type={type ?? 'button'}
      className={classes.join(' ')}
      disabled={disabled || aTrabalhar}
      aria-busy={aTrabalhar || undefined}
      {...resto}
    >
      {aTrabalhar && <span className="rodopio" aria-hidden="true" />}
      {children}
    </button>
  );
});
