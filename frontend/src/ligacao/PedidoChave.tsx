// The prompt for the network key, shown the first time a browser calls the server station (and again when the
// server refuses the key). What is typed is used once to derive the key and then dropped.
import { useState, useSyncExternalStore } from 'react';
import { Botao, CampoTexto, Dialogo, ErroFormulario } from '../ui';
import { ouvirPergunta, perguntaActual, type PerguntaChave } from './navegador';

export function PedidoChave() {
  const p = useSyncExternalStore(ouvirPergunta, perguntaActual);
  return p ? <Formulario key={p.motivo ?? ''} p={p} /> : null;
}

function Formulario({ p }: { p: PerguntaChave }) {
  const [chave, setChave] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const ligar = () => {
    if (!chave.trim()) {
      setErro('Escreva a chave de rede.');
      return;
    }
    p.responder(chave);
  };
  return (
    <Dialogo
      titulo="Ligar este browser ao Vormali"
      aoFechar={p.recusar}
      aoEnviar={ligar}
      rodape={
        <>
          <Botao onClick={p.recusar}>Cancelar</Botao>
          <Botao type="submit" variante="primario">
            Ligar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={p.motivo} />
      <p>
        Escreva a chave de rede deste servidor (em Configurações → Rede, no computador servidor). Só é pedida
        uma vez neste browser.
      </p>
      <CampoTexto
        rotulo="Chave de rede"
        name="chave_rede"
        type="password"
        autoComplete="off"
        value={chave}
        aoMudar={(v) => {
          setChave(v);
          setErro(null);
        }}
        erro={erro}
      />
    </Dialogo>
  );
}
