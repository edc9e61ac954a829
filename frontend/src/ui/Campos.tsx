// Form fields with their label, help and error message below, tied by aria-describedby for screen readers.
import {
  forwardRef,
  useId,
  type InputHTMLAttributes,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from 'react';

interface Base {
  rotulo: ReactNode;
  erro?: string | null;
  ajuda?: ReactNode;
}

// A field shows its error in place of its help: the two would say the same rule twice.
function ids(id: string, erro?: string | null, ajuda?: ReactNode) {
  if (erro) return id + '-erro';
  return ajuda ? id + '-ajuda' : undefined;
}

function Rodape({ id, erro, ajuda }: { id: string; erro?: string | null; ajuda?: ReactNode }) {
  if (erro)
    return (
      <span className="erro-campo" id={id + '-erro'} role="alert">
        {erro}
      </span>
    );
  if (!ajuda) return null;
  return (
    <span className="ajuda" id={id + '-ajuda'}>
      {ajuda}
    </span>
  );
}

export type CampoTextoProps = Base &
  Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange'> & {
    aoMudar?: (v: string) => void;
    onChange?: InputHTMLAttributes<HTMLInputElement>['onChange'];
  };

export const CampoTexto = forwardRef<HTMLInputElement, CampoTextoProps>(function CampoTexto(
  { rotulo, erro, ajuda, aoMudar, onChange, id: idDado, className, ...resto },
  ref,
) {
  const auto = useId();
  const id = idDado ?? auto;
  return (
    <div className={'campo' + (className ? ' ' + className : '')}>
      <label htmlFor={id}>{rotulo}</label>
      <input
        ref={ref}
        id={id}
        className="entrada"
        aria-invalid={erro ? true : undefined}
        aria-describedby={ids(id, erro, ajuda)}
        onChange={(e) => {
          onChange?.(e);
          aoMudar?.(e.target.value);
        }}
        {...resto}
      />
      <Rodape id={id} erro={erro} ajuda={ajuda} />
    </div>
  );
});

export type CampoAreaProps = Base &
  Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, 'onChange'> & { aoMudar?: (v: string) => void };

export function CampoArea({ rotulo, erro, ajuda, aoMudar, id: idDado, ...resto }: CampoAreaProps) {
  const auto = useId();
  const id = idDado ?? auto;
  return (
    <div className="campo">
      <label htmlFor={id}>{rotulo}</label>
      <textarea
        id={id}
        className="entrada"
        aria-invalid={erro ? true : undefined}
        aria-describedby={ids(id, erro, ajuda)}
        onChange={(e) => aoMudar?.(e.target.value)}
        {...resto}
      />
      <Rodape id={id} erro={erro} ajuda={ajuda} />
    </div>
  );
}

export interface Opcao {
  valor: string;
  rotulo: string;
}

export type CampoSelecaoProps = Base &
  Omit<SelectHTMLAttributes<HTMLSelectElement>, 'onChange'> & {
    opcoes: Opcao[];
    aoMudar?: (v: string) => void;
  };

export function CampoSelecao({
  rotulo,
  erro,
  ajuda,
  opcoes,
  aoMudar,
  id: idDado,
  className,
  ...resto
}: CampoSelecaoProps) {
  const auto = useId();
  const id = idDado ?? auto;
  return (
    <div className={'campo' + (className ? ' ' + className : '')}>
      <label htmlFor={id}>{rotulo}</label>
      <select
        id={id}
        className="entrada"
        aria-invalid={erro ? true : undefined}
        aria-describedby={ids(id, erro, ajuda)}
        onChange={(e) => aoMudar?.(e.target.value)}
        {...resto}
      >
        {opcoes.map((o) => (
          <option key={o.valor} value={o.valor}>
            {o.rotulo}
          </option>
        ))}
      </select>
      <Rodape id={id} erro={erro} ajuda={ajuda} />
    </div>
  );
}

export interface CaixaProps {
  rotulo: ReactNode;
  ajuda?: ReactNode;
  marcada: boolean;
  aoMudar: (v: boolean) => void;
  disabled?: boolean;
  name?: string;
}

export function Caixa({ rotulo, ajuda, marcada, aoMudar, disabled, name }: CaixaProps) {
  return (
    <label className={'caixa' + (disabled ? ' inactiva' : '')}>
      <input
        type="checkbox"
        name={name}
        checked={marcada}
        disabled={disabled}
        onChange={(e) => aoMudar(e.target.checked)}
      />
      <span>
        {rotulo}
        {ajuda && <small>{ajuda}</small>}
      </span>
    </label>
  );
}

/** A form's general error (the back end's message as it comes). */
export function ErroFormulario({ mensagem }: { mensagem: string | null | undefined }) {
  if (!mensagem) return null;
  return (
    <div className="alerta erro" role="alert">
      {mensagem}
    </div>
  );
}
