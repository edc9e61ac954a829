// The restore of a backup: the copy (listed or a typed path) and the password of an encrypted one, then a
// confirmation that says what happens (a copy of the current database is kept, the program restarts), then
// the preparation and the restart. Used by the backups screen and by the first-run wizard.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { reiniciar } from '../../ponte';
import { Botao, BotaoCancelar, CampoTexto, Dialogo, EmCurso, ErroFormulario } from '../../ui';
import type { RespostaRestauro } from './metodos';

export interface RestauroProps {
  /** The copy chosen in a list; none: the path is typed. */
  ficheiro?: string;
  /** The chosen copy is encrypted (its password is asked for; blank uses the saved one). */
  cifrada?: boolean;
  /** "setup.restaurar" on a new installation: no copy of the (empty) current database is made. */
  instalacao?: boolean;
  aoFechar: () => void;
}

type Fase = 'escolher' | 'confirmar' | 'a-preparar' | 'pronto';

export function DialogoRestauro({ ficheiro: dado, cifrada, instalacao, aoFechar }: RestauroProps) {
  const [ficheiro, setFicheiro] = useState(dado ?? '');
  const [senha, setSenha] = useState('');
  const [fase, setFase] = useState<Fase>('escolher');
  const [erro, setErro] = useState<string | null>(null);
  const [erroCaminho, setErroCaminho] = useState<string | null>(null);
  const [resposta, setResposta] = useState<RespostaRestauro | null>(null);
  const pedirSenha = dado === undefined || cifrada === true || /\.qxc\s*$/i.test(ficheiro);

  const preparar = async () => {
    setFase('a-preparar');
    setErro(null);
    try {
      const p = { ficheiro, ...(senha.trim() ? { senha } : {}) };
      const r = await chamar(instalacao ? 'setup.restaurar' : 'sistema.restaurar', p);
      setResposta(r);
      setFase('pronto');
    } catch (e) {
      setErro(mensagemDeErro(e));
      setFase('escolher');
    }
  };

  if (fase === 'pronto' && resposta) {
    return (
      <Dialogo
        titulo="Restauro preparado"
        aoFechar={aoFechar}
        rodape={
          <>
            <Botao onClick={aoFechar}>Reiniciar mais tarde</Botao>
            <Botao variante="primario" onClick={reiniciar} autoFocus>
              Reiniciar agora
            </Botao>
          </>
        }
      >
        <p>A cópia escolhida entra em uso quando o Vormali reiniciar. Até lá tudo continua como está.</p>
        {resposta.copia_da_base_atual && (
          <p>
            A base de dados actual fica guardada em
            <br />
            <span className="caminho">{resposta.copia_da_base_atual}</span>
          </p>
        )}
      </Dialogo>
    );
  }

  if (fase === 'confirmar' || fase === 'a-preparar') {
    return (
      <Dialogo
        titulo="Confirmar o restauro"
        aoFechar={() => fase === 'confirmar' && aoFechar()}
        rodape={
          fase === 'confirmar' ? (
            <>
              <Botao onClick={() => setFase('escolher')}>Voltar</Botao>
              <Botao variante="perigo-cheio" onClick={() => void preparar()} autoFocus>
                Restaurar
              </Botao>
            </>
          ) : undefined
        }
      >
        <p>
          Todos os dados deste Vormali são substituídos pelos da cópia
          <br />
          <span className="caminho">{ficheiro.trim()}</span>
        </p>
        {instalacao ? (
          <p>Esta instalação ainda não tem dados: não é feita cópia da base actual.</p>
        ) : (
          <p>
            Antes, a base de dados actual é guardada na pasta das cópias como «vormali-antes-do-restauro-…db»,
            para poder voltar atrás.
          </p>
        )}
        <p>
          <strong>O programa tem de reiniciar</strong> para a cópia entrar em uso; quem estiver a trabalhar
          noutros postos perde o que não tiver gravado.
        </p>
        {fase === 'a-preparar' && <EmCurso texto="A preparar o restauro…" />}
      </Dialogo>
    );
  }

  return (
    <Dialogo
      titulo="Restaurar uma cópia de segurança"
      aoFechar={aoFechar}
      aoEnviar={() => {
        if (!ficheiro.trim()) {
          setErroCaminho('Indique o ficheiro da cópia.');
          return;
        }
        setFase('confirmar');
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario">
            Continuar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      {dado === undefined ? (
        <CampoTexto
          rotulo="Ficheiro da cópia"
          name="ficheiro"
          value={ficheiro}
          aoMudar={(v) => {
            setFicheiro(v);
            setErroCaminho(null);
          }}
          erro={erroCaminho}
          spellCheck={false}
          autoComplete="off"
          ajuda="O caminho completo de uma cópia .db ou cifrada .qxc, por exemplo numa pen."
        />
      ) : (
        <p>
          Cópia escolhida:
          <br />
          <span className="caminho">{dado}</span>
        </p>
      )}
      {pedirSenha && (
        <CampoTexto
          rotulo="Senha da cópia cifrada"
          name="senha"
          type="password"
          autoComplete="off"
          value={senha}
          aoMudar={setSenha}
          ajuda={
            instalacao
              ? 'Só para cópias cifradas (.qxc).'
              : 'Só para cópias cifradas (.qxc). Em branco, usa a senha guardada neste Vormali.'
          }
        />
      )}
    </Dialogo>
  );
}
