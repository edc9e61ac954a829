// A key's or a webhook secret's text, shown once: the back end keeps only its hash (or enciphers it) and never
// returns it again, so the dialog says so and offers a copy button. Closing it drops the text.
import { useState } from 'react';
import { Botao, Dialogo } from '../../ui';

export function SegredoUmaVez({
  titulo,
  rotulo,
  texto,
  explicacao,
  aoFechar,
}: {
  titulo: string;
  rotulo: string;
  texto: string;
  explicacao: string;
  aoFechar: () => void;
}) {
  const [copiado, setCopiado] = useState<'sim' | 'falhou' | null>(null);
  const copiar = async () => {
    try {
      await navigator.clipboard.writeText(texto);
      setCopiado('sim');
    } catch {
      setCopiado('falhou');
    }
  };
  return (
    <Dialogo
      titulo={titulo}
      aoFechar={aoFechar}
      rodape={
        <Botao variante="primario" onClick={aoFechar}>
          Já copiei, fechar
        </Botao>
      }
    >
      <div className="alerta atencao" role="note">
        Esta é a única vez que o texto aparece: o Vormali não o volta a mostrar. Copie-o agora e guarde-o num
        lugar seguro.
      </div>
      <p>{explicacao}</p>
      <div className="segredo-uma-vez">
        <code aria-label={rotulo} data-segredo>
          {texto}
        </code>
        <Botao onClick={() => void copiar()}>Copiar</Botao>
      </div>
      {copiado === 'sim' && (
        <p className="ajuda" role="status">
          Copiado para a área de transferência.
        </p>
      )}
      {copiado === 'falhou' && (
        <p className="erro-campo" role="alert">
          Não foi possível copiar: seleccione o texto e copie-o à mão.
        </p>
      )}
    </Dialogo>
  );
}
