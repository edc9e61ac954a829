// The e-mail settings: the server (SMTP) with the usual port of each kind of security, the login (the
// password is never shown back, only whether one is saved), the sender and the copies; and a test send that
// shows the server's reply.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  emailValido,
  inteiroEntre,
  obrigatorio,
  useAvisos,
  useFormulario,
} from '../../ui';
import { paramsEmail, portaAoMudar, SEGURANCAS, type ValoresEmail } from './dados';
import { EsperaEmail } from './Espera';
import { ERROS_DE_CAMPO, type ConfigEmail, type SegurancaEmail } from './metodos';

function valoresDe(c: ConfigEmail): ValoresEmail {
  return {
    servidor: c.servidor,
    porta: String(c.porta || 465),
    seguranca: c.seguranca,
    utilizador: c.utilizador,
    senha: '',
    remetente: c.remetente,
    nome: c.nome,
    copia: c.copia,
  };
}

export function Email() {
  const carga = useCarga('email.config');
  const { tem } = useSessao();
  return (
    <>
      <CabecalhoPagina
        titulo="Email"
        descricao="O servidor de email por onde seguem os documentos enviados aos clientes e o resumo diário."
        accoes={
          tem('relatorios.ver') && (
            <Botao onClick={() => navegar('/email/resumo')}>Resumo diário por email</Botao>
          )
        }
      />
      <ComCarga carga={carga}>
        {(c) => (
          <>
            <FormularioEmail c={c} aoGuardar={carga.definir} />
            <TesteEmail c={c} />
          </>
        )}
      </ComCarga>
    </>
  );
}

function FormularioEmail({ c, aoGuardar }: { c: ConfigEmail; aoGuardar: (c: ConfigEmail) => void }) {
  const avisos = useAvisos();
  const f = useFormulario<ValoresEmail>(valoresDe(c), {
    regras: {
      servidor: [obrigatorio('Indique o servidor de email (SMTP), ex.: smtp.gmail.com.')],
      porta: [inteiroEntre(1, 65535, 'Indique a porta do servidor de email.')],
      remetente: [obrigatorio('Indique o email do remetente.'), emailValido()],
    },
    errosDoServidor: ERROS_DE_CAMPO['email.configGuardar'],
  });
  const v = f.valores;
  return (
    <Cartao titulo="Servidor de email">
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void f.enviar(async (x) => {
            const r = await chamar('email.configGuardar', paramsEmail(x));
            aoGuardar(r);
            f.repor(valoresDe(r));
            avisos.sucesso('Definições de email guardadas.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <fieldset className="sem-moldura" disabled={f.aEnviar}>
          <div className="grelha-3">
            <CampoTexto
              rotulo="Servidor (SMTP)"
              name="servidor"
              value={v.servidor}
              aoMudar={(x) => f.mudar('servidor', x)}
              erro={f.erros.servidor}
              placeholder="smtp.gmail.com"
              spellCheck={false}
              autoComplete="off"
            />
            <CampoSelecao
              rotulo="Segurança"
              name="seguranca"
              value={v.seguranca}
              aoMudar={(x) => {
                const nova = x as SegurancaEmail;
                f.mudar('porta', portaAoMudar(v.porta, v.seguranca, nova));
                f.mudar('seguranca', nova);
              }}
              erro={f.erros.seguranca}
              opcoes={SEGURANCAS}
            />
            <CampoTexto
              rotulo="Porta"
              name="porta"
              inputMode="numeric"
              value={v.porta}
              aoMudar={(x) => f.mudar('porta', x)}
              erro={f.erros.porta}
            />
          </div>
          <div className="grelha-2">
            <CampoTexto
              rotulo="Utilizador"
              name="utilizador"
              value={v.utilizador}
              aoMudar={(x) => f.mudar('utilizador', x)}
              spellCheck={false}
              autoComplete="off"
              ajuda="Em geral, o próprio endereço de email; em branco se o servidor não pede login."
            />
            <CampoTexto
              rotulo={c.tem_senha ? 'Nova senha' : 'Senha'}
              name="senha"
              type="password"
              autoComplete="new-password"
              value={v.senha}
              aoMudar={(x) => f.mudar('senha', x)}
              ajuda={
                c.tem_senha ? (
                  <span data-tem-senha>Tem senha guardada; em branco, fica a mesma.</span>
                ) : (
                  'Sem senha guardada.'
                )
              }
            />
            <CampoTexto
              rotulo="Email do remetente"
              name="remetente"
              type="email"
              value={v.remetente}
              aoMudar={(x) => f.mudar('remetente', x)}
              erro={f.erros.remetente}
              spellCheck={false}
            />
            <CampoTexto
              rotulo="Nome do remetente"
              name="nome"
              value={v.nome}
              aoMudar={(x) => f.mudar('nome', x)}
              ajuda="Em branco: o nome da empresa."
            />
          </div>
          <CampoTexto
            rotulo="Enviar cópia para"
            name="copia"
            value={v.copia}
            aoMudar={(x) => f.mudar('copia', x)}
            erro={f.erros.copia}
            spellCheck={false}
            ajuda="Recebem uma cópia de cada documento enviado; vários endereços separados por vírgulas."
          />
        </fieldset>
        <div className="linha-accoes fim">
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Guardar
          </Botao>
        </div>
      </form>
    </Cartao>
  );
}

function TesteEmail({ c }: { c: ConfigEmail }) {
  const [para, setPara] = useState(c.remetente);
  const [aEnviar, setAEnviar] = useState(false);
  const [resultado, setResultado] = useState<{ ok: boolean; texto: string } | null>(null);
  const enviar = async () => {
    setAEnviar(true);
    setResultado(null);
    try {
      const r = await chamar('email.testar', { para: para.trim() });
      setResultado({ ok: true, texto: r.resposta });
    } catch (e) {
      setResultado({ ok: false, texto: mensagemDeErro(e) });
    } finally {
      setAEnviar(false);
    }
  };
  return (
    <Cartao titulo="Testar o envio">
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void enviar();
        }}
      >
        <p className="nota">Envia uma mensagem de teste com as definições guardadas.</p>
        <div className="grelha-2">
          <CampoTexto
            rotulo="Enviar para"
            name="para"
            type="email"
            value={para}
            aoMudar={setPara}
            spellCheck={false}
          />
        </div>
        {resultado && (
          <div className={'alerta ' + (resultado.ok ? 'sucesso' : 'erro')} role="status" data-teste-email>
            {resultado.ok ? (
              <>
                Enviado. Resposta do servidor: <span className="mono">{resultado.texto}</span>
              </>
            ) : (
              resultado.texto
            )}
          </div>
        )}
        <EsperaEmail aEnviar={aEnviar} />
        <div className="linha-accoes fim">
          <Botao type="submit" aTrabalhar={aEnviar} disabled={!para.trim()}>
            Enviar teste
          </Botao>
        </div>
      </form>
    </Cartao>
  );
}
