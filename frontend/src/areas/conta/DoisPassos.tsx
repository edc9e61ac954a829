// Two-step verification: turning it on (QR code of the provisioning address drawn in the page, confirmation with
// a code and the password, recovery codes shown once), its state, and turning it off.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  QR,
  obrigatorio,
  useAvisos,
  useFormulario,
} from '../../ui';
import { ERROS_DE_CAMPO, type EstadoDoisPassos } from './metodos';

/** The secret in groups of four, for typing it into the app by hand. */
export function agruparSegredo(s: string): string {
  return s.replace(/(.{4})(?=.)/g, '$1 ');
}

export function DoisPassos() {
  const carga = useCarga('auth.doisPassosEstado');
  const [codigos, setCodigos] = useState<string[] | null>(null);
  return (
    <>
      <CabecalhoPagina
        titulo="Verificação em dois passos"
        descricao="Além da senha, um código de 6 algarismos de uma aplicação de autenticação no telemóvel."
      />
      {codigos ? (
        <CodigosRecuperacao
          codigos={codigos}
          aoFechar={() => {
            setCodigos(null);
            void carga.recarregar();
          }}
        />
      ) : (
        <ComCarga carga={carga}>
          {(e) =>
            e.activo ? (
              <Desligar estado={e} aoMudar={carga.definir} />
            ) : (
              <Ligar estado={e} aoLigar={setCodigos} />
            )
          }
        </ComCarga>
      )}
    </>
  );
}

function Ligar({ estado, aoLigar }: { estado: EstadoDoisPassos; aoLigar: (c: string[]) => void }) {
  const [novo, setNovo] = useState<{ segredo: string; uri: string } | null>(null);
  const [aPedir, setAPedir] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const f = useFormulario(
    { codigo: '', senha: '' },
    {
      regras: {
        codigo: [obrigatorio('Escreva o código que a aplicação mostra.')],
        senha: [obrigatorio('Escreva a sua senha.')],
      },
      errosDoServidor: ERROS_DE_CAMPO['auth.doisPassosLigar'],
    },
  );
  const comecar = async () => {
    setAPedir(true);
    setErro(null);
    try {
      setNovo(await chamar('auth.doisPassosNovo'));
      f.repor({ codigo: '', senha: '' });
    } catch (e) {
      setErro((e as Error).message);
    } finally {
      setAPedir(false);
    }
  };
  if (!novo)
    return (
      <Cartao>
        <ErroFormulario mensagem={erro} />
        <p>
          A verificação em dois passos está <strong>desligada</strong>.
          {estado.exigido_internet && ' A política da empresa exige-a a quem entra pela Internet.'}
        </p>
        <Botao variante="primario" aTrabalhar={aPedir} onClick={() => void comecar()}>
          Ligar a verificação em dois passos
        </Botao>
      </Cartao>
    );
  return (
    <Cartao titulo="Configurar a aplicação">
      <div className="lado-a-lado">
        <div>
          <QR texto={novo.uri} rotulo="Código QR para a aplicação de autenticação" />
        </div>
        <div className="principal">
          <ol className="lista-simples">
            <li>Abra a aplicação de autenticação do telemóvel e leia este código QR.</li>
            <li>
              Sem câmara, escreva a chave à mão: <code data-segredo>{agruparSegredo(novo.segredo)}</code>
            </li>
            <li>Escreva o código que a aplicação mostra agora e a sua senha.</li>
          </ol>
          <form
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void f.enviar(async (v) =>
                aoLigar(
                  (
                    await chamar('auth.doisPassosLigar', {
                      segredo: novo.segredo,
                      codigo: v.codigo.trim(),
                      senha: v.senha,
                    })
                  ).codigos,
                ),
              );
            }}
          >
            <ErroFormulario mensagem={f.erroGeral} />
            <div className="grelha-2">
              <CampoTexto
                rotulo="Código da aplicação"
                name="codigo"
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={6}
                value={f.valores.codigo}
                aoMudar={(x) => f.mudar('codigo', x.replace(/\D/g, ''))}
                erro={f.erros.codigo}
              />
              <CampoTexto
                rotulo="A sua senha"
                name="senha"
                type="password"
                autoComplete="current-password"
                value={f.valores.senha}
                aoMudar={(x) => f.mudar('senha', x)}
                erro={f.erros.senha}
              />
            </div>
            <div className="linha-accoes">
              <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
                Confirmar e ligar
              </Botao>
              <Botao variante="discreto" onClick={() => setNovo(null)}>
                Cancelar
              </Botao>
            </div>
          </form>
        </div>
      </div>
    </Cartao>
  );
}

function CodigosRecuperacao({ codigos, aoFechar }: { codigos: string[]; aoFechar: () => void }) {
  const avisos = useAvisos();
  return (
    <Cartao titulo="Códigos de recuperação">
      <div className="alerta sucesso">A verificação em dois passos está ligada.</div>
      <p>
        Guarde estes códigos num sítio seguro. Cada um serve uma vez, quando não tiver o telemóvel consigo.
        Não voltam a ser mostrados.
      </p>
      <div className="codigos-recuperacao" data-codigos-recuperacao>
        {codigos.map((c) => (
          <span key={c}>{c}</span>
        ))}
      </div>
      <div className="linha-accoes">
        <Botao
          onClick={() =>
            void navigator.clipboard?.writeText(codigos.join('\n')).then(
              () => avisos.sucesso('Códigos copiados.'),
              () => avisos.erro('Não foi possível copiar.'),
            )
          }
        >
          Copiar
        </Botao>
        <Botao variante="primario" onClick={aoFechar}>
          Já os guardei
        </Botao>
      </div>
    </Cartao>
  );
}

function Desligar({ estado, aoMudar }: { estado: EstadoDoisPassos; aoMudar: (e: EstadoDoisPassos) => void }) {
  const avisos = useAvisos();
  const f = useFormulario(
    { senha: '', codigo: '' },
    {
      regras: {
        senha: [obrigatorio('Escreva a sua senha.')],
        codigo: [obrigatorio('Escreva um código da aplicação ou de recuperação.')],
      },
      errosDoServidor: ERROS_DE_CAMPO['auth.doisPassosDesligar'],
    },
  );
  return (
    <Cartao>
      <p>
        A verificação em dois passos está <strong>ligada</strong>. Restam-lhe{' '}
        <strong>{estado.codigos_restantes}</strong> {estado.codigos_restantes === 1 ? 'código' : 'códigos'} de
        recuperação.
      </p>
      {estado.codigos_restantes <= 2 && (
        <div className="alerta atencao">
          Tem poucos códigos de recuperação. Desligue e volte a ligar a verificação para receber novos.
        </div>
      )}
      <h2 className="seccao">Desligar</h2>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (v) => {
            aoMudar(
              await chamar('auth.doisPassosDesligar', {
                senha: v.senha,
                codigo: v.codigo.trim(),
              }),
            );
            avisos.sucesso('Verificação em dois passos desligada.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <div className="grelha-2 medio">
          <CampoTexto
            rotulo="A sua senha"
            name="senha"
            type="password"
            autoComplete="current-password"
            value={f.valores.senha}
            aoMudar={(x) => f.mudar('senha', x)}
            erro={f.erros.senha}
          />
          <CampoTexto
            rotulo="Código"
            name="codigo"
            autoComplete="one-time-code"
            value={f.valores.codigo}
            aoMudar={(x) => f.mudar('codigo', x)}
            erro={f.erros.codigo}
          />
        </div>
        <Botao type="submit" variante="perigo" aTrabalhar={f.aEnviar}>
          Desligar a verificação
        </Botao>
      </form>
    </Cartao>
  );
}
