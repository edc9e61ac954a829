// Security policy: minimum password length, lockout after failed attempts, idle lock, PIN sign-in and two-step
// verification over the Internet.
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import type { Politica as TPolitica } from '../../estado/tipos';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  Cartao,
  ComCarga,
  ErroFormulario,
  numeroValido,
  valorNumero,
  useAvisos,
  useFormulario,
} from '../../ui';

export function Politica() {
  const carga = useCarga('seguranca.obter');
  return (
    <>
      <CabecalhoPagina
        titulo="Política de segurança"
        descricao="Regras que valem para todas as entradas e mudanças de senha."
      />
      <ComCarga carga={carga}>
        {(p) => <FormularioPolitica politica={p} aoGuardar={carga.definir} />}
      </ComCarga>
    </>
  );
}

function FormularioPolitica({
  politica,
  aoGuardar,
}: {
  politica: TPolitica;
  aoGuardar: (p: TPolitica) => void;
}) {
  const avisos = useAvisos();
  const { recarregar } = useSessao();
  const texto = (p: TPolitica) => ({
    senha_min: String(p.senha_min),
    tentativas: String(p.tentativas),
    bloqueio_min: String(p.bloqueio_min),
    inatividade_min: String(p.inatividade_min),
    login_pin: p.login_pin,
    dois_passos_internet: p.dois_passos_internet,
  });
  const f = useFormulario(texto(politica), {
    regras: {
      senha_min: [numeroValido({ decimais: 0, minimo: 4, maximo: 32 })],
      tentativas: [numeroValido({ decimais: 0, minimo: 0, maximo: 20 })],
      bloqueio_min: [numeroValido({ decimais: 0, minimo: 1, maximo: 1440 })],
      inatividade_min: [numeroValido({ decimais: 0, minimo: 0, maximo: 480 })],
    },
  });
  const v = f.valores;
  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void f.enviar(async (x) => {
          const r = await chamar('seguranca.guardar', {
            senha_min: valorNumero(x.senha_min)!,
            tentativas: valorNumero(x.tentativas)!,
            bloqueio_min: valorNumero(x.bloqueio_min)!,
            inatividade_min: valorNumero(x.inatividade_min)!,
            login_pin: x.login_pin,
            dois_passos_internet: x.dois_passos_internet,
          });
          aoGuardar(r);
          f.repor(texto(r));
          avisos.sucesso('Política de segurança guardada.');
          await recarregar();
        });
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <Cartao titulo="Senhas e bloqueio">
        <div className="grelha-3">
          <CampoNumero
            rotulo="Tamanho mínimo da senha"
            name="senha_min"
            minimo={4}
            maximo={32}
            valor={v.senha_min}
            aoMudar={(x) => f.mudar('senha_min', x)}
            erro={f.erros.senha_min}
            ajuda="De 4 a 32 caracteres."
          />
          <CampoNumero
            rotulo="Tentativas antes de bloquear"
            name="tentativas"
            minimo={0}
            maximo={20}
            valor={v.tentativas}
            aoMudar={(x) => f.mudar('tentativas', x)}
            erro={f.erros.tentativas}
            ajuda="0 = a conta nunca bloqueia."
          />
          <CampoNumero
            rotulo="Minutos de bloqueio"
            name="bloqueio_min"
            minimo={1}
            maximo={1440}
            valor={v.bloqueio_min}
            aoMudar={(x) => f.mudar('bloqueio_min', x)}
            erro={f.erros.bloqueio_min}
            ajuda="De 1 a 1440."
          />
        </div>
      </Cartao>
      <Cartao titulo="Sessões">
        <div className="grelha-3">
          <CampoNumero
            rotulo="Bloquear após minutos sem uso"
            name="inatividade_min"
            minimo={0}
            maximo={480}
            valor={v.inatividade_min}
            aoMudar={(x) => f.mudar('inatividade_min', x)}
            erro={f.erros.inatividade_min}
            ajuda="0 = nunca bloqueia sozinha."
          />
        </div>
        <Caixa
          rotulo="Permitir a entrada só com o PIN"
          ajuda="Nos postos da loja; nunca pela Internet."
          name="login_pin"
          marcada={v.login_pin}
          aoMudar={(x) => f.mudar('login_pin', x)}
        />
        <Caixa
          rotulo="Exigir a verificação em dois passos a quem entra pela Internet"
          ajuda="Quem ainda não a tem ligada não consegue entrar pela Internet."
          name="dois_passos_internet"
          marcada={v.dois_passos_internet}
          aoMudar={(x) => f.mudar('dois_passos_internet', x)}
        />
      </Cartao>
      <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
        Guardar
      </Botao>
    </form>
  );
}
