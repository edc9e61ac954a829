// Loads the reply of one method, with its loading and error states; `metodo` null loads nothing (yet).
import { useCallback, useEffect, useRef, useState } from 'react';
import { ler, mensagemDeErro } from './api';
import type { NomeMetodo, ParamsDe, RespostaDe } from './metodos';

export interface Carga<T> {
  dados: T | undefined;
  carregando: boolean;
  erro: string | null;
  recarregar: () => Promise<void>;
  definir: (d: T) => void;
}

export function useCarga<M extends NomeMetodo>(metodo: M | null, params?: ParamsDe<M>): Carga<RespostaDe<M>> {
  type T = RespostaDe<M>;
  const [dados, setDados] = useState<T | undefined>(undefined);
  const [carregando, setCarregando] = useState(metodo !== null);
  const [erro, setErro] = useState<string | null>(null);
  const chaveParams = JSON.stringify(params ?? null);
  const pedido = useRef(0);

  const recarregar = useCallback(async () => {
    if (metodo === null) return;
    const n = ++pedido.current;
    setCarregando(true);
    setErro(null);
    try {
      const chamada = ler as (m: NomeMetodo, p: unknown) => Promise<T>;
      const r = await chamada(metodo, JSON.parse(chaveParams));
      if (n === pedido.current) setDados(r);
    } catch (e) {
      if (n === pedido.current) setErro(mensagemDeErro(e));
    } finally {
      if (n === pedido.current) setCarregando(false);
    }
  }, [metodo, chaveParams]);

  useEffect(() => {
    void recarregar();
  }, [recarregar]);

  return { dados, carregando, erro, recarregar, definir: setDados };
}
