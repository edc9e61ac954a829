// State of a form: values, errors per field (client-side rules, and back-end messages routed to the field they
// concern), the form-level error and the submission.
import { useCallback, useRef, useState } from 'react';
import { campoDoErro, semErros, validar, type Erros, type Regra } from './validacao';
import { mensagemDeErro } from '../estado/api';

export interface OpcoesFormulario<V> {
  regras?: Partial<Record<keyof V & string, Regra[]>>;
  /** Beginnings of back-end messages and the field that shows them. */
  errosDoServidor?: ReadonlyArray<readonly [string, keyof V & string]>;
}

export function useFormulario<V extends Record<string, unknown>>(
  inicial: V,
  opcoes: OpcoesFormulario<V> = {},
) {
  const [valores, setValores] = useState<V>(inicial);
  const [erros, setErros] = useState<Erros>({});
  const [erroGeral, setErroGeral] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const opcoesRef = useRef(opcoes);
  opcoesRef.current = opcoes;

  // The values as last set, so that two changes in one event both count and a field's rules see the others.
  const actuais = useRef(valores);

  /** Changes a field; an error already shown under it is checked again, so it goes as soon as it is mended. */
  const mudar = useCallback(<K extends keyof V>(campo: K, valor: V[K]) => {
    const novos = { ...actuais.current, [campo]: valor };
    actuais.current = novos;
    setValores(novos);
    setErros((e) => {
      if (!e[campo as string]) return e;
      const todas = (opcoesRef.current.regras ?? {}) as Record<string, Regra[] | undefined>;
      const regras = todas[campo as string] ?? [];
      const m = validar(novos, { [campo as string]: regras })[campo as string];
      return { ...e, [campo as string]: m };
    });
  }, []);

  const repor = useCallback((v: V) => {
    actuais.current = v;
    setValores(v);
    setErros({});
    setErroGeral(null);
  }, []);

  /** Shows a back-end message under its field, or at the top of the form. */
  const mostrarErro = useCallback((e: unknown) => {
    const m = mensagemDeErro(e);
    const campo = campoDoErro(
      m,
      (opcoesRef.current.errosDoServidor ?? []) as ReadonlyArray<readonly [string, string]>,
    );
    if (campo) setErros((x) => ({ ...x, [campo]: m }));
    else setErroGeral(m);
  }, []);

  /** Validates, then runs the submission; true when it succeeded. */
  const enviar = useCallback(
    async (accao: (v: V) => Promise<void>, valoresAgora?: V): Promise<boolean> => {
      const v = valoresAgora ?? actuais.current;
      const e = validar(v, (opcoesRef.current.regras ?? {}) as Record<string, Regra[]>);
      setErros(e);
      setErroGeral(null);
      if (!semErros(e)) {
        const primeiro = Object.keys(e).find((k) => e[k]);
        if (primeiro) document.querySelector<HTMLElement>(`[name="${primeiro}"]`)?.focus();
        return false;
      }
      setAEnviar(true);
      try {
        await accao(v);
        return true;
      } catch (err) {
        mostrarErro(err);
        return false;
      } finally {
        setAEnviar(false);
      }
    },
    [mostrarErro],
  );

  return { valores, mudar, repor, erros, setErros, erroGeral, setErroGeral, aEnviar, enviar, mostrarErro };
}
