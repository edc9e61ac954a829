// The forced change of a provisional password, before any other screen.
import { useEffect } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import type { Sessao } from '../../estado/tipos';
import {
  Botao,
  CampoTexto,
  ErroFormulario,
  igualA,
  minimoCaracteres,
  obrigatorio,
  useAvisos,
  useFormulario,
} from '../../ui';
import { ERROS_DE_CAMPO } from './metodos';

export function FormularioSenha({
  aoMudar,
  textoBotao = 'Guardar a nova senha',
}: {
  aoMudar: (s: Sessao) => void;
  textoBotao?: string;
}) {
  const { politica } = useSessao();
  const min = politica?.senha_min ?? 6;
  const f = useFormulario(
    { atual: '', nova: '', confirmar: '' },
    {
      regras: {
        atual: [obrigatorio('Escreva a senha actual.')],
        nova: [
          obrigatorio('Escreva a nova senha.'),
          minimoCaracteres(min, `A senha deve ter pelo menos ${min} caracteres.`),
        ],
        confirmar: [igualA('nova')],
      },
      errosDoServidor: ERROS_DE_CAMPO['auth.alterarSenha'],
    },
  );
  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void f.enviar(async (v) => {
          aoMudar(await chamar('auth.alterarSenha', { atual: v.atual, nova: v.nova }));
          f.repor({ atual: '', nova: '', confirmar: '' });
        });
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoTexto
        rotulo="Senha actual"
        name="atual"
        type="password"
        autoComplete="current-password"
        autoFocus
        value={f.valores.atual}
        aoMudar={(v) => f.mudar('atual', v)}
        erro={f.erros.atual}
      />
      <CampoTexto
        rotulo="Nova senha"
        name="nova"
        type="password"
        autoComplete="new-password"
        value={f.valores.nova}
        aoMudar={(v) => f.mudar('nova', v)}
        erro={f.erros.nova}
        ajuda={`Pelo menos ${min} caracteres; não pode ser o mesmo carácter repetido.`}
      />
      <CampoTexto
        rotulo="Repita a nova senha"
        name="confirmar"
        type="password"
        autoComplete="new-password"
        value={f.valores.confirmar}
        aoMudar={(v) => f.mudar('confirmar', v)}
        erro={f.erros.confirmar}
      />
      <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
        {textoBotao}
      </Botao>
    </form>
  );
}

export function MudarSenha() {
  const { sessao, definirSessao, sair } = useSessao();
  const avisos = useAvisos();
  useEffect(() => {
    document.title = 'Mudar a senha — Vormali';
  }, []);
  return (
    <div className="ecra-entrada">
      <div className="painel-entrada">
        <div className="logotipo">Nova senha</div>
        <p className="subtitulo">
          {sessao?.nome}, a sua senha é provisória. Escolha uma senha sua para continuar.
        </p>
        <FormularioSenha
          textoBotao="Guardar e continuar"
          aoMudar={(s) => {
            definirSessao(s);
            avisos.sucesso('Senha alterada.');
          }}
        />
        <div className="linha-accoes">
          <Botao variante="discreto" onClick={() => void sair()}>
            Sair
          </Botao>
        </div>
      </div>
    </div>
  );
}
