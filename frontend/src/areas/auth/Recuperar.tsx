// Password recovery through two-step verification: first the login and a code (from the app or a recovery
// code), then the new password.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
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

export function Recuperar({ aoVoltar }: { aoVoltar: () => void }) {
  const { politica } = useSessao();
  const avisos = useAvisos();
  const [pedido, setPedido] = useState<{ token: string; nome: string; minutos: number } | null>(null);
  const min = politica?.senha_min ?? 6;

  const passo1 = useFormulario(
    { login: '', codigo: '' },
    {
      regras: {
        login: [obrigatorio('Escreva o seu nome de utilizador.')],
        codigo: [obrigatorio('Escreva o código.')],
      },
    },
  );
  const passo2 = useFormulario(
    { nova: '', confirmar: '' },
    {
      regras: {
        nova: [
          obrigatorio('Escreva a nova senha.'),
          minimoCaracteres(min, `A senha deve ter pelo menos ${min} caracteres.`),
        ],
        confirmar: [igualA('nova')],
      },
      errosDoServidor: ERROS_DE_CAMPO['auth.recuperarConcluir'],
    },
  );

  return (
    <div className="ecra-entrada">
      <div className="painel-entrada">
        <div className="logotipo">Vormali</div>
        <p className="subtitulo">Recuperar a senha</p>
        {!pedido ? (
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void passo1.enviar(async (v) =>
                setPedido(
                  await chamar('auth.recuperarVerificar', { login: v.login, codigo: v.codigo.trim() }),
                ),
              );
            }}
          >
            <p className="nota">
              Só funciona para contas com a verificação em dois passos. Sem ela, peça ao administrador uma
              senha provisória.
            </p>
            <ErroFormulario mensagem={passo1.erroGeral} />
            <CampoTexto
              rotulo="Utilizador"
              name="login"
              autoFocus
              autoCapitalize="none"
              spellCheck={false}
              value={passo1.valores.login}
              aoMudar={(v) => passo1.mudar('login', v)}
              erro={passo1.erros.login}
            />
            <CampoTexto
              rotulo="Código da aplicação ou de recuperação"
              name="codigo"
              autoComplete="one-time-code"
              spellCheck={false}
              value={passo1.valores.codigo}
              aoMudar={(v) => passo1.mudar('codigo', v)}
              erro={passo1.erros.codigo}
            />
            <Botao type="submit" variante="primario" largo tamanho="grande" aTrabalhar={passo1.aEnviar}>
              Continuar
            </Botao>
          </form>
        ) : (
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void passo2.enviar(async (v) => {
                await chamar('auth.recuperarConcluir', { token: pedido.token, nova: v.nova });
                avisos.sucesso('Senha alterada. Entre com a nova senha.');
                aoVoltar();
              });
            }}
          >
            <div className="alerta info">
              Olá, {pedido.nome}. Escolha a nova senha nos próximos {pedido.minutos} minutos.
            </div>
            <ErroFormulario mensagem={passo2.erroGeral} />
            <CampoTexto
              rotulo="Nova senha"
              name="nova"
              type="password"
              autoComplete="new-password"
              autoFocus
              value={passo2.valores.nova}
              aoMudar={(v) => passo2.mudar('nova', v)}
              erro={passo2.erros.nova}
              ajuda={`Pelo menos ${min} caracteres.`}
            />
            <CampoTexto
              rotulo="Repita a nova senha"
              name="confirmar"
              type="password"
              autoComplete="new-password"
              value={passo2.valores.confirmar}
              aoMudar={(v) => passo2.mudar('confirmar', v)}
              erro={passo2.erros.confirmar}
            />
            <Botao type="submit" variante="primario" largo tamanho="grande" aTrabalhar={passo2.aEnviar}>
              Guardar a nova senha
            </Botao>
          </form>
        )}
        <div className="linha-accoes">
          <Botao variante="discreto" onClick={aoVoltar}>
            Voltar à entrada
          </Botao>
        </div>
      </div>
    </div>
  );
}
