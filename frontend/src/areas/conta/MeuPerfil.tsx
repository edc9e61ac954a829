// Own profile: name, contacts and photo (scaled to 256 pixels across, as JPEG).
import { useRef } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  emailValido,
  maximoCaracteres,
  obrigatorio,
  useAvisos,
  useFormulario,
} from '../../ui';
import { ERROS_DE_CAMPO, type Perfil } from './metodos';
import type { ParamsDe } from '../../estado/metodos';

/** Reads a picture and gives it back as a JPEG data URL at most `largura` pixels wide. */
export function reduzirImagem(ficheiro: File, largura = 256): Promise<string> {
  return new Promise((resolver, rejeitar) => {
    const url = URL.createObjectURL(ficheiro);
    const img = new Image();
    img.onload = () => {
      const escala = Math.min(1, largura / img.width);
      const c = document.createElement('canvas');
      c.width = Math.max(1, Math.round(img.width * escala));
      c.height = Math.max(1, Math.round(img.height * escala));
      c.getContext('2d')!.drawImage(img, 0, 0, c.width, c.height);
      URL.revokeObjectURL(url);
      resolver(c.toDataURL('image/jpeg', 0.85));
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      rejeitar(new Error('Não foi possível ler esta imagem.'));
    };
    img.src = url;
  });
}

export function MeuPerfil() {
  const carga = useCarga('auth.perfil');
  return (
    <>
      <CabecalhoPagina
        titulo="O meu perfil"
        descricao="O nome que os outros vêem, os seus contactos e a fotografia."
      />
      <ComCarga carga={carga}>{(p) => <FormularioPerfil perfil={p} />}</ComCarga>
    </>
  );
}

function FormularioPerfil({ perfil }: { perfil: Perfil }) {
  const { definirSessao } = useSessao();
  const avisos = useAvisos();
  const ficheiro = useRef<HTMLInputElement>(null);
  const f = useFormulario(
    {
      nome: perfil.nome,
      email: perfil.email,
      telefone: perfil.telefone,
      foto: perfil.foto as string | null,
      fotoMudou: false,
    },
    {
      regras: {
        nome: [
          obrigatorio('Escreva o seu nome (até 80 caracteres).'),
          maximoCaracteres(80, 'Escreva o seu nome (até 80 caracteres).'),
        ],
        email: [emailValido()],
        telefone: [maximoCaracteres(30, 'O telefone é demasiado comprido.')],
      },
      errosDoServidor: ERROS_DE_CAMPO['auth.guardarPerfil'],
    },
  );
  const v = f.valores;
  return (
    <form
      noValidate
      onSubmit={(e) => {
        e.preventDefault();
        void f.enviar(async (x) => {
          const p: ParamsDe<'auth.guardarPerfil'> = { nome: x.nome, email: x.email, telefone: x.telefone };
          if (x.fotoMudou) p.foto = x.foto ?? '';
          definirSessao(await chamar('auth.guardarPerfil', p));
          f.mudar('fotoMudou', false);
          avisos.sucesso('Perfil guardado.');
        });
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <Cartao>
        <div className="lado-a-lado">
          <div className="foto-perfil">
            <div className="avatar grande">
              {v.foto ? <img src={v.foto} alt="A sua fotografia" /> : perfil.nome.slice(0, 1).toUpperCase()}
            </div>
            <input
              ref={ficheiro}
              type="file"
              accept="image/jpeg,image/png,image/webp"
              hidden
              onChange={async (e) => {
                const fic = e.target.files?.[0];
                e.target.value = '';
                if (!fic) return;
                try {
                  f.mudar('foto', await reduzirImagem(fic));
                  f.mudar('fotoMudou', true);
                } catch (err) {
                  f.setErros({ foto: (err as Error).message });
                }
              }}
            />
            <div className="linha-accoes centro">
              <Botao tamanho="pequeno" onClick={() => ficheiro.current?.click()}>
                Escolher fotografia
              </Botao>
              {v.foto && (
                <Botao
                  tamanho="pequeno"
                  variante="discreto"
                  onClick={() => {
                    f.mudar('foto', null);
                    f.mudar('fotoMudou', true);
                  }}
                >
                  Retirar
                </Botao>
              )}
            </div>
            {f.erros.foto && (
              <span className="erro-campo" role="alert">
                {f.erros.foto}
              </span>
            )}
          </div>
          <div className="principal">
            <dl className="definicoes">
              <dt>Utilizador</dt>
              <dd className="mono">{perfil.login}</dd>
              <dt>Perfil</dt>
              <dd>{perfil.perfil}</dd>
            </dl>
            <CampoTexto
              rotulo="Nome"
              name="nome"
              value={v.nome}
              aoMudar={(x) => f.mudar('nome', x)}
              erro={f.erros.nome}
            />
            <div className="grelha-2">
              <CampoTexto
                rotulo="Email"
                name="email"
                type="email"
                value={v.email}
                aoMudar={(x) => f.mudar('email', x)}
                erro={f.erros.email}
              />
              <CampoTexto
                rotulo="Telefone"
                name="telefone"
                type="tel"
                value={v.telefone}
                aoMudar={(x) => f.mudar('telefone', x)}
                erro={f.erros.telefone}
              />
            </div>
          </div>
        </div>
      </Cartao>
      <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
        Guardar
      </Botao>
    </form>
  );
}
