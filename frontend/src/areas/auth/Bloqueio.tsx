// Locked session: resume with the user's own password or PIN, or sign out so that another account can sign in.
import { useEffect, useState } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { Botao, CampoTexto, ErroFormulario, Separadores, useFormulario } from '../../ui';

export function Bloqueio() {
  const { sessao, definirSessao, sair, recarregar } = useSessao();
  const [modo, setModo] = useState<'senha' | 'pin'>('senha');
  const f = useFormulario({ senha: '', pin: '' });

  useEffect(() => {
    document.title = 'Sessão bloqueada — Vormali';
  }, []);

  const continuar = () =>
    f.enviar(async (v) => {
      const segredo = modo === 'senha' ? v.senha : v.pin;
      if (!segredo.trim()) {
        f.setErros({ [modo]: modo === 'senha' ? 'Escreva a sua senha.' : 'Escreva o seu PIN.' });
        return;
      }
      try {
        definirSessao(
          await chamar('auth.desbloquear', modo === 'senha' ? { senha: v.senha } : { pin: v.pin }),
        );
      } catch (e) {
        f.repor({ senha: '', pin: '' });
        // A lockout of the account ends the session: the sign-in screen appears.
        await recarregar();
        throw e;
      }
    });

  return (
    <div className="ecra-entrada">
      <div className="painel-entrada">
        <div className="logotipo">Sessão bloqueada</div>
        <p className="subtitulo">
          {sessao?.nome} ({sessao?.login})
        </p>
        <Separadores
          rotulo="Forma de continuar"
          lista={[
            { chave: 'senha', titulo: 'Senha' },
            { chave: 'pin', titulo: 'PIN' },
          ]}
          actual={modo}
          aoMudar={(m) => setModo(m as 'senha' | 'pin')}
        />
        <form
          noValidate
          onSubmit={(e) => {
            e.preventDefault();
            void continuar();
          }}
        >
          <ErroFormulario mensagem={f.erroGeral} />
          {modo === 'senha' ? (
            <CampoTexto
              key="senha"
              rotulo="Senha"
              name="senha"
              type="password"
              autoComplete="current-password"
              autoFocus
              value={f.valores.senha}
              aoMudar={(v) => f.mudar('senha', v)}
              erro={f.erros.senha}
            />
          ) : (
            <CampoTexto
              key="pin"
              rotulo="PIN"
              name="pin"
              type="password"
              inputMode="numeric"
              autoComplete="off"
              autoFocus
              maxLength={8}
              value={f.valores.pin}
              aoMudar={(v) => f.mudar('pin', v.replace(/\D/g, ''))}
              erro={f.erros.pin}
            />
          )}
          <Botao type="submit" variante="primario" largo tamanho="grande" aTrabalhar={f.aEnviar}>
            Continuar
          </Botao>
        </form>
        <div className="linha-accoes">
          <Botao variante="discreto" onClick={() => void sair()}>
            Entrar com outra conta
          </Botao>
        </div>
      </div>
    </div>
  );
}
