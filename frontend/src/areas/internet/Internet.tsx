// This station's Internet connection: its own proxy (the password is never shown back, only whether one is
// saved), the exceptions, the use of the system's proxy, the proxy in effect, and the diagnosis of the
// services the program reaches.
import { useState } from 'react';
import { avisoDe, chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoTexto,
  Cartao,
  ComCarga,
  EmCurso,
  ErroFormulario,
  useAvisos,
  useFormulario,
} from '../../ui';
import { duracao, paramsGuardar, textoProxy, type ValoresInternet } from './dados';
import { ERROS_DE_CAMPO, type Diagnostico, type EstadoInternet } from './metodos';

function valoresDe(e: EstadoInternet): ValoresInternet {
  return {
    proxy: e.proxy,
    utilizador: e.utilizador,
    senha: '',
    retirar_senha: false,
    excepcoes: e.excepcoes,
    do_sistema: e.do_sistema,
  };
}

export function Internet() {
  const carga = useCarga('internet.estado');
  return (
    <>
      <CabecalhoPagina
        titulo="Ligação à Internet"
        descricao="Como este computador chega à Internet: à AGT, às actualizações, ao email e ao acesso remoto."
      />
      <ComCarga carga={carga}>{(e) => <FormularioProxy e={e} aoGuardar={carga.definir} />}</ComCarga>
      <VistaDiagnostico />
    </>
  );
}

function FormularioProxy({ e, aoGuardar }: { e: EstadoInternet; aoGuardar: (e: EstadoInternet) => void }) {
  const avisos = useAvisos();
  const { tem } = useSessao();
  const pode = tem('sistema.configuracoes');
  const f = useFormulario<ValoresInternet>(valoresDe(e), {
    errosDoServidor: ERROS_DE_CAMPO['internet.guardar'],
  });
  const v = f.valores;
  return (
    <Cartao titulo="Proxy">
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void f.enviar(async (x) => {
            const r = await chamar('internet.guardar', paramsGuardar(x));
            // The change is on record; the new settings may not have come into use (the warning says so).
            if ('efectivo' in r) {
              aoGuardar(r);
              f.repor(valoresDe(r));
            }
            const aviso = avisoDe(r);
            if (aviso) avisos.erro(aviso);
            else avisos.sucesso('Ligação à Internet guardada.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <dl className="definicoes">
          <dt>Proxy em uso</dt>
          <dd>{textoProxy(e.efectivo)}</dd>
        </dl>
        <fieldset className="sem-moldura" disabled={!pode || f.aEnviar}>
          <CampoTexto
            rotulo="Proxy deste posto"
            name="proxy"
            value={v.proxy}
            aoMudar={(x) => f.mudar('proxy', x)}
            erro={f.erros.proxy}
            spellCheck={false}
            autoComplete="off"
            placeholder="http://endereço:porta"
            ajuda="Em branco: sem proxy próprio."
          />
          <div className="grelha-2">
            <CampoTexto
              rotulo="Utilizador do proxy"
              name="utilizador"
              value={v.utilizador}
              aoMudar={(x) => f.mudar('utilizador', x)}
              spellCheck={false}
              autoComplete="off"
            />
            <CampoTexto
              rotulo={e.tem_senha ? 'Nova senha do proxy' : 'Senha do proxy'}
              name="senha"
              type="password"
              autoComplete="new-password"
              value={v.senha}
              disabled={v.retirar_senha}
              aoMudar={(x) => f.mudar('senha', x)}
              ajuda={e.tem_senha ? 'Tem senha guardada; em branco, fica a mesma.' : 'Sem senha guardada.'}
            />
          </div>
          {e.tem_senha && (
            <Caixa
              name="retirar_senha"
              rotulo="Retirar a senha guardada"
              marcada={v.retirar_senha}
              aoMudar={(x) => f.mudar('retirar_senha', x)}
            />
          )}
          <CampoTexto
            rotulo="Excepções"
            name="excepcoes"
            value={v.excepcoes}
            aoMudar={(x) => f.mudar('excepcoes', x)}
            spellCheck={false}
            autoComplete="off"
            ajuda="Endereços a que este posto chega sem o proxy, separados por vírgulas."
          />
          <Caixa
            name="do_sistema"
            rotulo="Usar o proxy do sistema quando este posto não tem um seu"
            ajuda="As variáveis HTTPS_PROXY e HTTP_PROXY do computador."
            marcada={v.do_sistema}
            aoMudar={(x) => f.mudar('do_sistema', x)}
          />
        </fieldset>
        {pode && (
          <div className="linha-accoes fim">
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Guardar
            </Botao>
          </div>
        )}
      </form>
    </Cartao>
  );
}

function VistaDiagnostico() {
  const [emCurso, setEmCurso] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const [d, setD] = useState<Diagnostico | null>(null);

  const testar = async () => {
    setEmCurso(true);
    setErro(null);
    try {
      setD(await chamar('internet.diagnostico'));
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setEmCurso(false);
    }
  };

  return (
    <Cartao titulo="Diagnóstico">
      <p className="nota">
        Testa ao mesmo tempo o site e o serviço do Vormali, a origem das actualizações, a facturação
        electrónica da AGT (quando ligada) e o servidor de email (quando configurado).
      </p>
      <ErroFormulario mensagem={erro} />
      {d && (
        <>
          <div className={'alerta ' + (d.todos ? 'sucesso' : d.internet ? 'atencao' : 'erro')} role="status">
            {d.todos
              ? 'Tudo responde.'
              : d.internet
                ? 'Há ligação à Internet, mas nem tudo responde.'
                : 'Sem ligação à Internet.'}{' '}
            Proxy: {textoProxy(d.proxy)}.
          </div>
          <ul className="lista-diagnostico" aria-label="Resultados do diagnóstico">
            {d.resultados.map((r) => (
              <li key={r.servico} className="resultado-diagnostico">
                {r.ok ? <span className="chip ok">OK</span> : <span className="chip mau">Falhou</span>}
                <strong>{r.servico}</strong>
                <span className="mono">{duracao(r.ms)}</span>
                <small>
                  <span className="caminho">{r.endereco}</span>
                  {' — '}
                  {r.ok ? r.detalhe : r.erro}
                  {r.via && ` — pelo proxy ${r.via.endereco}`}
                </small>
              </li>
            ))}
          </ul>
        </>
      )}
      {emCurso ? (
        <EmCurso texto="A testar a ligação…" />
      ) : (
        <div className="linha-accoes fim">
          <Botao variante="primario" onClick={() => void testar()}>
            {d ? 'Testar de novo' : 'Testar a ligação'}
          </Botao>
        </div>
      )}
    </Cartao>
  );
}
