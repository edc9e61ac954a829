// Appearance: the installation's palette, applied at once so that it can be seen.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { Botao, CabecalhoPagina, Cartao, EscolhaCores, aplicarCores, useAvisos, type Cores } from '../../ui';

export function Aparencia() {
  const { setup, recarregar } = useSessao();
  const avisos = useAvisos();
  const [cores, setCores] = useState<Cores>(setup?.cores ?? { paleta: 'petroleo' });
  const [erro, setErro] = useState<string | null>(null);
  const [aGuardar, setAGuardar] = useState(false);

  const mudar = (c: Cores) => {
    setCores(c);
    setErro(null);
    if (
      c.paleta !== 'personalizada' ||
      (/^#[0-9a-f]{6}$/i.test(c.marca ?? '') && /^#[0-9a-f]{6}$/i.test(c.destaque ?? ''))
    )
      aplicarCores(c);
  };

  const guardar = async () => {
    setAGuardar(true);
    try {
      const r = await chamar('aparencia.guardar', { cores });
      setCores(r.cores);
      avisos.sucesso('Cores guardadas.');
      await recarregar();
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAGuardar(false);
    }
  };

  return (
    <>
      <CabecalhoPagina
        titulo="Aparência"
        descricao="O jogo de cores vale para todos os postos e aparelhos."
      />
      <Cartao>
        <EscolhaCores valor={cores} aoMudar={mudar} erro={erro} />
        <div className="linha-accoes">
          <Botao variante="primario" aTrabalhar={aGuardar} onClick={() => void guardar()}>
            Guardar
          </Botao>
          <Botao
            variante="discreto"
            onClick={() => {
              const c = setup?.cores ?? { paleta: 'petroleo' };
              setCores(c);
              aplicarCores(c);
              setErro(null);
            }}
          >
            Repor
          </Botao>
        </div>
      </Cartao>
    </>
  );
}
