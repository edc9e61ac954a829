// The integration API's server: on or off, its port, the whole network or this computer only, the access
// service's team and AUD, and its state (the port served, the last failed start, the addresses to reach it,
// the tunnel's entrance). The notice says that keys cross the network in clear unless the API listens only on
// this computer behind the tunnel.
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  inteiroEntre,
  useAvisos,
  useFormulario,
} from '../../ui';
import { enderecosApi, falhaDeArranque, PORTA_API, portaTunel } from './dados';
import { ERROS_DE_CAMPO, type EstadoApi } from './metodos';

type ValoresApi = { ativo: boolean; porta: string; rede: string; cf_equipa: string; cf_aud: string };

function valoresDe(e: EstadoApi): ValoresApi {
  return {
    ativo: e.ativo,
    porta: String(e.porta || PORTA_API),
    rede: e.rede ? 'rede' : 'local',
    cf_equipa: e.cf_equipa,
    cf_aud: e.cf_aud,
  };
}

export function Api() {
  const carga = useCarga('api.estado');
  return (
    <>
      <CabecalhoPagina
        titulo="API de integração"
        descricao="Outros programas (uma loja online, a contabilidade) lêem e criam dados do Vormali por HTTP, com uma chave."
        accoes={
          <>
            <Botao onClick={() => navegar('/api/chaves')}>Chaves</Botao>
            <Botao onClick={() => navegar('/api/pedidos')}>Registo de pedidos</Botao>
            <Botao onClick={() => navegar('/webhooks')}>Webhooks</Botao>
          </>
        }
      />
      <ComCarga carga={carga}>
        {(e) => (
          <>
            <AvisoRede e={e} />
            <VistaEstado e={e} />
            <FormularioApi e={e} aoGuardar={carga.definir} aoFalhar={() => void carga.recarregar()} />
          </>
        )}
      </ComCarga>
    </>
  );
}

function AvisoRede({ e }: { e: EstadoApi }) {
  return (
    <div className={'alerta ' + (e.rede ? 'atencao' : 'info')} role="note" data-aviso-rede>
      A API fala HTTP simples: as chaves e as respostas atravessam a rede sem cifra. Só ficam protegidas com a
      API ligada apenas neste computador, atrás do túnel do acesso pela Internet.
      {e.rede && ' Agora está aberta a toda a rede: use-a só numa rede de confiança.'}
    </div>
  );
}

function VistaEstado({ e }: { e: EstadoApi }) {
  const enderecos = enderecosApi(e);
  const tunel = portaTunel(e.a_servir);
  return (
    <Cartao titulo="Estado">
      <dl className="definicoes" aria-label="Estado da API">
        <dt>Servidor</dt>
        <dd data-estado-api>
          {e.a_servir ? (
            <span className="chip ok">A servir na porta {e.a_servir}</span>
          ) : (
            <span className="chip atencao">Parado</span>
          )}
        </dd>
        {e.erro && (
          <>
            <dt>Último arranque</dt>
            <dd className="erro-campo">{e.erro}</dd>
          </>
        )}
        {enderecos.length > 0 && (
          <>
            <dt>Endereços</dt>
            <dd>
              {enderecos.map((u) => (
                <div key={u} className="mono">
                  {u}
                </div>
              ))}
            </dd>
          </>
        )}
        {tunel && (
          <>
            <dt>Entrada do túnel</dt>
            <dd className="mono">127.0.0.1:{tunel}</dd>
          </>
        )}
      </dl>
    </Cartao>
  );
}

function FormularioApi({
  e,
  aoGuardar,
  aoFalhar,
}: {
  e: EstadoApi;
  aoGuardar: (e: EstadoApi) => void;
  aoFalhar: () => void;
}) {
  const avisos = useAvisos();
  const f = useFormulario<ValoresApi>(valoresDe(e), {
    regras: { porta: [inteiroEntre(1024, 65535, 'Escolha uma porta entre 1024 e 65535.')] },
    errosDoServidor: ERROS_DE_CAMPO['api.guardar'],
  });
  const v = f.valores;
  const posto = e.modo_rede === 'cliente';
  return (
    <Cartao titulo="Definições">
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void f.enviar(async (x) => {
            try {
              const r = await chamar('api.guardar', {
                ativo: x.ativo,
                porta: Number(x.porta.trim()),
                rede: x.rede === 'rede',
                cf_equipa: x.cf_equipa,
                cf_aud: x.cf_aud,
              });
              aoGuardar(r);
              f.repor(valoresDe(r));
              avisos.sucesso(r.a_servir ? `API ligada na porta ${r.a_servir}.` : 'API desligada.');
            } catch (err) {
              const m = falhaDeArranque(err);
              if (m) {
                aoFalhar();
                throw new Error(m);
              }
              throw err;
            }
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        {posto && (
          <p className="alerta info">
            Este computador é um posto em rede: a API liga-se no servidor, onde está a base de dados.
          </p>
        )}
        <fieldset className="sem-moldura" disabled={f.aEnviar}>
          <Caixa
            name="ativo"
            rotulo="Ligar a API de integração"
            marcada={v.ativo}
            aoMudar={(x) => f.mudar('ativo', x)}
          />
          <div className="grelha-2">
            <CampoTexto
              rotulo="Porta"
              name="porta"
              inputMode="numeric"
              value={v.porta}
              aoMudar={(x) => f.mudar('porta', x)}
              erro={f.erros.porta}
              ajuda={`De 1024 a 65535; por omissão ${PORTA_API}.`}
            />
            <CampoSelecao
              rotulo="Quem chega à API"
              name="rede"
              value={v.rede}
              aoMudar={(x) => f.mudar('rede', x)}
              opcoes={[
                { valor: 'local', rotulo: 'Só este computador (e o túnel)' },
                { valor: 'rede', rotulo: 'Toda a rede' },
              ]}
            />
          </div>
          <h3>Cloudflare Access (opcional)</h3>
          <p className="nota">
            Com o túnel, o serviço de acesso pode exigir login antes de o pedido chegar aqui; o Vormali
            confere o seu sinal com estes dois dados. Deixe os dois em branco para não o usar.
          </p>
          <div className="grelha-2">
            <CampoTexto
              rotulo="Domínio da equipa"
              name="cf_equipa"
              value={v.cf_equipa}
              aoMudar={(x) => f.mudar('cf_equipa', x)}
              erro={f.erros.cf_equipa}
              placeholder="empresa.cloudflareaccess.com"
              spellCheck={false}
              autoComplete="off"
            />
            <CampoTexto
              rotulo="AUD da aplicação"
              name="cf_aud"
              value={v.cf_aud}
              aoMudar={(x) => f.mudar('cf_aud', x)}
              erro={f.erros.cf_aud}
              spellCheck={false}
              autoComplete="off"
            />
          </div>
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
