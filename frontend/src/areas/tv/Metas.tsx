// The monthly sales goal of each store, which the wall-screen board measures the month against.
import { useState } from 'react';
import { abrirJanela } from '../../janelas';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoDinheiro,
  Cartao,
  ComCarga,
  ErroFormulario,
  formatarKz,
  useAvisos,
  valorDinheiro,
} from '../../ui';
import { metasParaEnviar } from './dados';
import type { LojaMeta } from './metodos';

export function Metas() {
  const carga = useCarga('tv.metas');
  return (
    <>
      <CabecalhoPagina
        titulo="Metas de vendas"
        descricao="Quanto cada loja deve vender por mês; o painel de vendas mostra o caminho até lá."
        accoes={
          <Botao onClick={() => void abrirJanela('/tv', 'Painel de vendas').catch(() => undefined)}>
            Abrir o painel de vendas
          </Botao>
        }
      />
      <ComCarga carga={carga}>{(d) => <FormularioMetas lojas={d.lojas} />}</ComCarga>
    </>
  );
}

function FormularioMetas({ lojas }: { lojas: LojaMeta[] }) {
  const avisos = useAvisos();
  const [valores, setValores] = useState<Record<string, string>>(() =>
    Object.fromEntries(lojas.map((l) => [String(l.id), l.meta > 0 ? formatarKz(l.meta) : ''])),
  );
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  return (
    <Cartao>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          setAEnviar(true);
          setErro(null);
          const metas = metasParaEnviar(
            Object.fromEntries(Object.entries(valores).map(([id, t]) => [id, valorDinheiro(t)])),
          );
          chamar('tv.metasGuardar', { metas })
            .then((r) => avisos.sucesso(r.mensagem))
            .catch((x: Error) => setErro(x.message))
            .finally(() => setAEnviar(false));
        }}
      >
        <ErroFormulario mensagem={erro} />
        <div className="grelha-3">
          {lojas.map((l) => (
            <CampoDinheiro
              key={l.id}
              rotulo={`${l.nome} (Kz por mês)`}
              minimo={0}
              valor={valores[String(l.id)] ?? ''}
              aoMudar={(v) => setValores((x) => ({ ...x, [String(l.id)]: v }))}
              ajuda="Em branco: sem meta."
            />
          ))}
        </div>
        <div className="linha-accoes fim">
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Guardar
          </Botao>
        </div>
      </form>
    </Cartao>
  );
}
