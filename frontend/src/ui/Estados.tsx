import type { ReactNode } from 'react';
import { Botao } from './Botao';

export function Carregando({ texto = 'A carregar…' }: { texto?: string }) {
  return (
    <div className="estado-carga" role="status">
      <span className="rodopio" aria-hidden="true" />
      {texto}
    </div>
  );
}

export function Vazio({ titulo, children }: { titulo: string; children?: ReactNode }) {
  return (
    <div className="estado-vazio">
      <strong>{titulo}</strong>
      {children}
    </div>
  );
}

export function ErroCarga({ mensagem, aoTentar }: { mensagem: string; aoTentar?: () => void }) {
  return (
    <div className="alerta erro" role="alert">
      {mensagem}
      {aoTentar && (
        <div className="linha-accoes">
          <Botao tamanho="pequeno" onClick={aoTentar}>
            Tentar de novo
          </Botao>
        </div>
      )}
    </div>
  );
}

/** Shows the loading state, the error or the content. */
export function ComCarga<T>({
  carga,
  children,
}: {
  carga: { dados: T | undefined; carregando: boolean; erro: string | null; recarregar: () => void };
  children: (d: T) => ReactNode;
}) {
  if (carga.erro) return <ErroCarga mensagem={carga.erro} aoTentar={carga.recarregar} />;
  if (carga.dados === undefined) return <Carregando />;
  return <>{children(carga.dados)}</>;
}
