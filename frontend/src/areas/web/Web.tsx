// Browser access from the Internet: where it stands (the public address, the tunnel and its last output lines,
// the web service's own view on demand), the activation with an address of the Vormali web service or with the
// company's own domain and the pasted tunnel token, and the switch-off. The tunnel's output lines and the
// service's answer come from outside and are shown as text only.
import { useEffect, useState } from 'react';
import { avisoDe, chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoArea,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  useAvisos,
  useConfirmar,
} from '../../ui';
import { aLigar, errosActivar, situacaoWeb } from './dados';
import type { EstadoWeb } from './metodos';

export function Web() {
  const carga = useCarga('web.estado', { verificar: false });
  const a = carga.dados;
  // While the tunnel starts, its state is read again every 3 s.
  useEffect(() => {
    if (!a || !aLigar(a)) return;
    const t = window.setTimeout(() => void carga.recarregar(), 3000);
    return () => window.clearTimeout(t);
  }, [a, carga]);

  // A reply that is only a warning (the state could not be read after a change was kept) is read again.
  const mudar = (r: EstadoWeb) => {
    if ('activo' in r) carga.definir(r);
    else void carga.recarregar();
  };

  return (
    <>
      <CabecalhoPagina
        titulo="Acesso pela Internet"
        descricao="Abrir o Vormali deste servidor num browser fora da loja, por um endereço seguro (https)."
        accoes={<Botao onClick={() => void carga.recarregar()}>Actualizar</Botao>}
      />
      <ComCarga carga={carga}>
        {(e) => (
          <>
            <Situacao e={e} aoMudar={mudar} />
            {!e.activo && <Activar e={e} aoMudar={mudar} />}
          </>
        )}
      </ComCarga>
    </>
  );
}

function Situacao({ e, aoMudar }: { e: EstadoWeb; aoMudar: (e: EstadoWeb) => void }) {
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [aVerificar, setAVerificar] = useState(false);
  const [aDesligar, setADesligar] = useState(false);
  const [remoto, setRemoto] = useState<Record<string, unknown> | null>(null);
  const s = situacaoWeb(e);

  const verificar = async () => {
    setAVerificar(true);
    try {
      const r = await chamar('web.estado', { verificar: true });
      setRemoto(r.remoto ?? null);
      aoMudar(r);
    } catch (x) {
      avisos.erro(mensagemDeErro(x));
    } finally {
      setAVerificar(false);
    }
  };
  const desligar = async () => {
    const ok = await confirmar({
      titulo: 'Desligar o acesso pela Internet',
      texto: `O endereço ${e.endereco ?? ''} deixa de abrir o Vormali. Os postos da loja continuam a funcionar.`,
      confirmar: 'Desligar',
      perigo: true,
    });
    if (!ok) return;
    setADesligar(true);
    try {
      const r = await chamar('web.desactivar', null);
      if (r.aviso) avisos.erro(r.aviso);
      else avisos.sucesso('Acesso pela Internet desligado.');
      setRemoto(null);
      aoMudar(r);
    } catch (x) {
      avisos.erro(mensagemDeErro(x));
    } finally {
      setADesligar(false);
    }
  };

  return (
    <Cartao
      titulo="Situação"
      accoes={
        e.activo ? (
          <>
            {!e.proprio && (
              <Botao onClick={() => void verificar()} aTrabalhar={aVerificar}>
                Verificar no serviço
              </Botao>
            )}
            <Botao variante="perigo" onClick={() => void desligar()} aTrabalhar={aDesligar}>
              Desligar
            </Botao>
          </>
        ) : undefined
      }
    >
      {e.servidor && (
        <div className="alerta atencao" role="alert">
          {e.servidor} <a href="#/rede">Abrir a Rede</a>
        </div>
      )}
      <dl className="definicoes">
        <dt>Estado</dt>
        <dd>
          <span className={'chip' + (s.chip ? ' ' + s.chip : '')}>{s.texto}</span>
        </dd>
        {e.endereco && (
          <>
            <dt>Endereço</dt>
            <dd>
              <a href={e.endereco} target="_blank" rel="noopener noreferrer">
                {e.endereco}
              </a>
              {e.proprio ? ' (domínio da empresa)' : ''}
            </dd>
          </>
        )}
        <dt>Porta do servidor</dt>
        <dd>
          {e.porta}
          {e.porta_tunel !== null && ` (entrada do túnel: ${e.porta_tunel}, só neste computador)`}
        </dd>
        <dt>Cliente do túnel</dt>
        <dd>cloudflared {e.cloudflared}</dd>
        {e.tunel.erro && (
          <>
            <dt>Erro do túnel</dt>
            <dd className="erro-texto">{e.tunel.erro}</dd>
          </>
        )}
      </dl>
      {remoto && (
        <div className={'alerta ' + ('erro' in remoto ? 'erro' : 'info')} role="status">
          {'erro' in remoto
            ? 'O serviço respondeu com erro: ' + String(remoto.erro)
            : 'Resposta do serviço: ' + JSON.stringify(remoto)}
        </div>
      )}
      {e.tunel.linhas.length > 0 && (
        <details>
          <summary>Últimas linhas do túnel</summary>
          <pre className="bloco" aria-label="Linhas do túnel">
            {e.tunel.linhas.join('\n')}
          </pre>
        </details>
      )}
    </Cartao>
  );
}

function Activar({ e, aoMudar }: { e: EstadoWeb; aoMudar: (e: EstadoWeb) => void }) {
  const avisos = useAvisos();
  const [modo, setModo] = useState<'vormali' | 'proprio'>('vormali');
  const [nome, setNome] = useState('');
  const [endereco, setEndereco] = useState('');
  const [token, setToken] = useState('');
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);

  const activar = async () => {
    const x = errosActivar(modo, nome, endereco, token);
    setErros(x);
    setErro(null);
    if (Object.keys(x).length) return;
    setAEnviar(true);
    try {
      const r =
        modo === 'vormali'
          ? await chamar('web.activar', { nome: nome.trim() })
          : await chamar('web.activarProprio', { endereco: endereco.trim(), token });
      setToken('');
      // The access is kept; the tunnel meant to follow it may not have started.
      const aviso = avisoDe(r);
      if (aviso) avisos.erro(aviso);
      else avisos.sucesso('Acesso pela Internet activado.');
      aoMudar(r);
    } catch (y) {
      setErro(mensagemDeErro(y));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Cartao titulo="Activar">
      <form
        onSubmit={(ev) => {
          ev.preventDefault();
          void activar();
        }}
      >
        <ErroFormulario mensagem={erro} />
        <CampoSelecao
          rotulo="Endereço"
          name="modo"
          value={modo}
          opcoes={[
            { valor: 'vormali', rotulo: 'Um endereço do Vormali (o mais simples)' },
            { valor: 'proprio', rotulo: 'O domínio da empresa, com um túnel Cloudflare próprio' },
          ]}
          aoMudar={(v) => {
            setModo(v as 'vormali' | 'proprio');
            setErros({});
          }}
        />
        {modo === 'vormali' ? (
          <CampoTexto
            rotulo="Nome"
            name="nome"
            value={nome}
            aoMudar={setNome}
            erro={erros.nome}
            autoComplete="off"
            ajuda="Faz parte do endereço; por exemplo, o nome da loja."
          />
        ) : (
          <>
            <CampoTexto
              rotulo="Domínio"
              name="endereco"
              value={endereco}
              aoMudar={setEndereco}
              erro={erros.endereco}
              autoComplete="off"
              ajuda="Por exemplo: vendas.minhaloja.ao."
            />
            <CampoArea
              rotulo="Token do túnel"
              name="token"
              rows={3}
              value={token}
              aoMudar={setToken}
              erro={erros.token}
              autoComplete="off"
              spellCheck={false}
              ajuda="Cole o comando de instalação que o painel da Cloudflare mostra, ou só o token."
            />
          </>
        )}
        <div className="linha-accoes">
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar} disabled={e.servidor !== null}>
            Activar
          </Botao>
        </div>
      </form>
    </Cartao>
  );
}
