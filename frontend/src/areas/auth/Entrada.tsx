// Sign-in: login and password, or the PIN alone when the policy allows it; the two-step code step; and the
// account switch on a device that held someone else's session. What the window must say before anything else
// (the sale the till had just issued when the session ended) comes above the form.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import type { Sessao } from '../../estado/tipos';
import {
  Botao,
  CampoTexto,
  ErroFormulario,
  Separadores,
  obrigatorio,
  useConfirmar,
  useFormulario,
} from '../../ui';
import { Recuperar } from './Recuperar';
import { CONTA_DIFERENTE } from '../../estado/erros';
import { VERSAO } from '../../versao';
import './auth.css';

type Modo = 'senha' | 'pin';

export function Entrada({ loginInicial = '', children }: { loginInicial?: string; children?: ReactNode }) {
  const { setup, politica, definirSessao } = useSessao();
  const [modo, setModo] = useState<Modo>('senha');
  const [recuperar, setRecuperar] = useState(false);
  const pinPermitido = !!politica?.login_pin;

  useEffect(() => {
    document.title = 'Entrar — Vormali';
  }, []);

  if (recuperar) return <Recuperar aoVoltar={() => setRecuperar(false)} />;

  return (
    <div className="ecra-entrada">
      <div className="painel-entrada">
        <div className="logotipo">Vormali</div>
        <p className="subtitulo">{setup?.empresa ?? 'Facturação, ponto de venda e stock'}</p>
        {children}
        {pinPermitido && (
          <Separadores
            rotulo="Forma de entrar"
            lista={[
              { chave: 'senha', titulo: 'Utilizador e senha' },
              { chave: 'pin', titulo: 'PIN' },
            ]}
            actual={modo}
            aoMudar={(m) => setModo(m as Modo)}
          />
        )}
        {modo === 'pin' && pinPermitido ? (
          <EntradaPin aoEntrar={definirSessao} />
        ) : (
          <EntradaSenha
            loginInicial={loginInicial}
            aoEntrar={definirSessao}
            aoRecuperar={() => setRecuperar(true)}
          />
        )}
        <p className="versao">Versão {VERSAO}</p>
      </div>
    </div>
  );
}

function EntradaSenha({
  loginInicial,
  aoEntrar,
  aoRecuperar,
}: {
  loginInicial: string;
  aoEntrar: (s: Sessao) => void;
  aoRecuperar: () => void;
}) {
  const confirmar = useConfirmar();
  const [pedeCodigo, setPedeCodigo] = useState(false);
  const codigoRef = useRef<HTMLInputElement>(null);
  const f = useFormulario(
    { login: loginInicial, senha: '', codigo: '' },
    {
      regras: {
        login: [obrigatorio('Escreva o seu nome de utilizador.')],
        senha: [obrigatorio('Escreva a sua senha.')],
        codigo: pedeCodigo ? [obrigatorio('Escreva o código que a aplicação mostra.')] : [],
      },
    },
  );

  useEffect(() => {
    if (pedeCodigo) codigoRef.current?.focus();
  }, [pedeCodigo]);

  const entrar = async (trocar: boolean) => {
    const v = f.valores;
    const r = await chamar('auth.login', {
      login: v.login,
      senha: v.senha,
      codigo: pedeCodigo ? v.codigo.trim() : null,
      trocar,
    });
    if ('dois_passos' in r) {
      setPedeCodigo(true);
      return;
    }
    aoEntrar(r);
  };

  const enviar = () =>
    f.enviar(async () => {
      try {
        await entrar(false);
      } catch (e) {
        const m = mensagemDeErro(e);
        if (!m.startsWith(CONTA_DIFERENTE)) throw e;
        const sim = await confirmar({
          titulo: 'Trocar de conta',
          texto: m + ' Quer sair dessa conta neste aparelho e entrar com a sua?',
          confirmar: 'Trocar de conta',
        });
        if (sim) await entrar(true);
      }
    });

  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void enviar();
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      {!pedeCodigo ? (
        <>
          <CampoTexto
            rotulo="Utilizador"
            name="login"
            autoComplete="username"
            autoFocus={!loginInicial}
            value={f.valores.login}
            aoMudar={(v) => f.mudar('login', v)}
            erro={f.erros.login}
            autoCapitalize="none"
            spellCheck={false}
          />
          <CampoTexto
            rotulo="Senha"
            name="senha"
            type="password"
            autoComplete="current-password"
            autoFocus={!!loginInicial}
            value={f.valores.senha}
            aoMudar={(v) => f.mudar('senha', v)}
            erro={f.erros.senha}
          />
        </>
      ) : (
        <>
          <div className="alerta info">
            Esta conta tem a verificação em dois passos. Escreva o código de 6 algarismos da aplicação de
            autenticação, ou um código de recuperação.
          </div>
          <CampoTexto
            ref={codigoRef}
            rotulo="Código de verificação"
            name="codigo"
            inputMode="text"
            autoComplete="one-time-code"
            value={f.valores.codigo}
            aoMudar={(v) => f.mudar('codigo', v)}
            erro={f.erros.codigo}
            spellCheck={false}
          />
        </>
      )}
      <Botao type="submit" variante="primario" tamanho="grande" largo aTrabalhar={f.aEnviar}>
        {pedeCodigo ? 'Confirmar e entrar' : 'Entrar'}
      </Botao>
      <div className="linha-accoes separadas">
        {pedeCodigo ? (
          <Botao
            variante="discreto"
            onClick={() => {
              setPedeCodigo(false);
              f.mudar('codigo', '');
            }}
          >
            Voltar
          </Botao>
        ) : (
          <Botao variante="discreto" onClick={aoRecuperar}>
            Esqueci-me da senha
          </Botao>
        )}
      </div>
    </form>
  );
}

function EntradaPin({ aoEntrar }: { aoEntrar: (s: Sessao) => void }) {
  const confirmar = useConfirmar();
  const [pin, setPin] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const campo = useRef<HTMLInputElement>(null);

  useEffect(() => campo.current?.focus(), []);

  const entrar = async () => {
    if (!pin.trim()) {
      setErro('Escreva o seu PIN.');
      return;
    }
    setAEnviar(true);
    setErro(null);
    try {
      try {
        aoEntrar(await chamar('auth.loginPin', { pin, trocar: false }));
      } catch (e) {
        const m = mensagemDeErro(e);
        if (!m.startsWith(CONTA_DIFERENTE)) throw e;
        if (
          await confirmar({
            titulo: 'Trocar de conta',
            texto: m + ' Quer sair dessa conta neste aparelho e entrar com a sua?',
            confirmar: 'Trocar de conta',
          })
        ) {
          aoEntrar(await chamar('auth.loginPin', { pin, trocar: true }));
        }
      }
    } catch (e) {
      setErro(mensagemDeErro(e));
      setPin('');
      campo.current?.focus();
    } finally {
      setAEnviar(false);
    }
  };

  const tecla = (t: string) => {
    setErro(null);
    if (t === 'apagar') setPin((p) => p.slice(0, -1));
    else if (t === 'limpar') setPin('');
    else setPin((p) => (p.length < 8 ? p + t : p));
    campo.current?.focus();
  };

  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void entrar();
      }}
    >
      <div className="campo">
        <label htmlFor="pin-entrada">PIN</label>
        <input
          id="pin-entrada"
          ref={campo}
          name="pin"
          className="entrada pin"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          maxLength={8}
          value={pin}
          aria-invalid={erro ? true : undefined}
          aria-describedby={erro ? 'pin-erro' : undefined}
          onChange={(e) => {
            setErro(null);
            setPin(e.target.value.replace(/\D/g, ''));
          }}
        />
        {erro && (
          <span className="erro-campo" id="pin-erro" role="alert">
            {erro}
          </span>
        )}
      </div>
      <div className="teclado-pin" aria-label="Teclado numérico">
        {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((n) => (
          <Botao key={n} tabIndex={-1} onClick={() => tecla(n)}>
            {n}
          </Botao>
        ))}
        <Botao tabIndex={-1} onClick={() => tecla('limpar')} aria-label="Limpar">
          C
        </Botao>
        <Botao tabIndex={-1} onClick={() => tecla('0')}>
          0
        </Botao>
        <Botao tabIndex={-1} onClick={() => tecla('apagar')} aria-label="Apagar o último algarismo">
          ⌫
        </Botao>
      </div>
      <Botao type="submit" variante="primario" tamanho="grande" largo aTrabalhar={aEnviar}>
        Entrar
      </Botao>
    </form>
  );
}
