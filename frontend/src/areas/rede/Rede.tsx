// This station's network role: alone, the shop's server or a station of a server; the port, the server's
// address and the network key (the same on every station), the browser access, the connection test, the
// state and the devices connected to this server. Devices' texts come from the callers and are shown as text.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  EmCurso,
  ErroFormulario,
  Tabela,
  dataHora,
  formatarNumero,
  numeroValido,
  useAvisos,
  useFormulario,
  valorNumero,
} from '../../ui';
import { gerarChave } from './dados';
import { ERROS_DE_CAMPO, type EstadoRede, type Ligado, type ModoRede } from './metodos';

const MODOS: { valor: ModoRede; rotulo: string }[] = [
  { valor: 'local', rotulo: 'Posto único (sem rede)' },
  { valor: 'servidor', rotulo: 'Servidor da loja (guarda os dados)' },
  { valor: 'cliente', rotulo: 'Posto ligado a um servidor' },
];

export function Rede() {
  const carga = useCarga('rede.estado');
  return (
    <>
      <CabecalhoPagina
        titulo="Rede"
        descricao="Como este computador trabalha com os outros postos da loja."
        accoes={<Botao onClick={() => void carga.recarregar()}>Actualizar</Botao>}
      />
      <ComCarga carga={carga}>
        {(e) => (
          <>
            <FormularioRede e={e} aoGuardar={carga.definir} />
            <EstadoLigacao e={e} />
            {e.modo === 'servidor' && <Ligados lista={e.ligados} />}
          </>
        )}
      </ComCarga>
    </>
  );
}

type Valores = { modo: ModoRede; porta: string; servidor: string; chave: string; web: boolean };

function valoresDe(e: EstadoRede): Valores {
  return { modo: e.modo, porta: String(e.porta), servidor: e.servidor, chave: e.chave, web: e.web };
}

function FormularioRede({ e, aoGuardar }: { e: EstadoRede; aoGuardar: (e: EstadoRede) => void }) {
  const avisos = useAvisos();
  const { tem } = useSessao();
  const pode = tem('sistema.configuracoes');
  const [aviso, setAviso] = useState<string | null>(null);
  const [teste, setTeste] = useState<{ ok: boolean; texto: string } | null>(null);
  const [aTestar, setATestar] = useState(false);
  const f = useFormulario<Valores>(valoresDe(e), {
    regras: { porta: [numeroValido({ decimais: 0, minimo: 0, maximo: 65535 })] },
    errosDoServidor: ERROS_DE_CAMPO['rede.guardar'],
  });
  const v = f.valores;

  const testar = async () => {
    setATestar(true);
    setTeste(null);
    try {
      const r = await chamar('rede.testar');
      setTeste({ ok: true, texto: `Ligação ao servidor feita${r.empresa ? ` (${r.empresa})` : ''}.` });
    } catch (x) {
      setTeste({ ok: false, texto: mensagemDeErro(x) });
    } finally {
      setATestar(false);
    }
  };

  return (
    <Cartao titulo="Papel deste computador">
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void f.enviar(async (x) => {
            const r = await chamar('rede.guardar', {
              modo: x.modo,
              porta: valorNumero(x.porta) ?? 0,
              servidor: x.servidor.trim(),
              chave: x.chave.trim(),
              web: x.web,
            });
            aoGuardar(r.estado);
            f.repor(valoresDe(r.estado));
            setAviso(r.aviso);
            avisos.sucesso('Configuração de rede guardada.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        {aviso && <div className="alerta atencao">{aviso}</div>}
        {e.chave_curta && (
          <div className="alerta atencao">
            A chave de rede é curta: gere uma nova e escreva-a em todos os postos.
          </div>
        )}
        <fieldset className="sem-moldura" disabled={!pode || f.aEnviar}>
          <div className="grelha-3">
            <CampoSelecao
              rotulo="Papel"
              name="modo"
              value={v.modo}
              opcoes={MODOS}
              aoMudar={(x) => f.mudar('modo', x as ModoRede)}
            />
            <CampoNumero
              rotulo="Porta"
              name="porta"
              minimo={0}
              maximo={65535}
              valor={v.porta}
              aoMudar={(x) => f.mudar('porta', x)}
              erro={f.erros.porta}
              ajuda="A mesma em todos os postos; 0 = 7799."
            />
            {v.modo === 'cliente' && (
              <CampoTexto
                rotulo="Endereço do servidor"
                name="servidor"
                value={v.servidor}
                aoMudar={(x) => f.mudar('servidor', x)}
                erro={f.erros.servidor}
                spellCheck={false}
                placeholder="192.168.1.10"
              />
            )}
          </div>
          {v.modo !== 'local' && (
            <div className="grelha-2 centrada">
              <CampoTexto
                rotulo="Chave de rede"
                name="chave"
                value={v.chave}
                aoMudar={(x) => f.mudar('chave', x)}
                erro={f.erros.chave}
                spellCheck={false}
                autoComplete="off"
                className="mono"
                ajuda="Igual em todos os postos; ninguém de fora a deve conhecer."
              />
              <div>
                <Botao onClick={() => f.mudar('chave', gerarChave())}>Gerar chave</Botao>
              </div>
            </div>
          )}
          {v.modo === 'servidor' && (
            <Caixa
              name="web"
              rotulo="Abrir o Vormali nos navegadores da loja"
              ajuda={
                e.web_disponivel
                  ? 'Telemóveis e computadores da rede entram pelo endereço deste servidor.'
                  : 'Esta instalação não tem as páginas para os navegadores.'
              }
              marcada={v.web}
              aoMudar={(x) => f.mudar('web', x)}
            />
          )}
        </fieldset>
        {teste && (
          <div className={'alerta ' + (teste.ok ? 'sucesso' : 'erro')} role="status">
            {teste.texto}
          </div>
        )}
        {aTestar && <EmCurso texto="A contactar o servidor…" />}
        <div className="linha-accoes fim">
          {e.modo === 'cliente' && (
            <Botao disabled={aTestar} onClick={() => void testar()}>
              Testar a ligação
            </Botao>
          )}
          {pode && (
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Guardar
            </Botao>
          )}
        </div>
      </form>
    </Cartao>
  );
}

function EstadoLigacao({ e }: { e: EstadoRede }) {
  return (
    <Cartao titulo="Estado">
      <dl className="definicoes">
        <dt>Este posto</dt>
        <dd>{e.posto.descricao}</dd>
        <dt>Servidor a funcionar</dt>
        <dd>{e.servidor_activo ? `Sim, na porta ${e.servidor_activo}` : 'Não'}</dd>
        <dt>Endereços deste computador</dt>
        <dd className="caminho">{e.enderecos.length ? e.enderecos.join(', ') : '—'}</dd>
        <dt>Versão do protocolo</dt>
        <dd>{e.protocolo}</dd>
      </dl>
    </Cartao>
  );
}

function Ligados({ lista }: { lista: Ligado[] }) {
  return (
    <Cartao titulo="Aparelhos ligados">
      <Tabela
        rotulo="Aparelhos ligados"
        linhas={lista}
        chave={(l) => `${l.posto_id}-${l.endereco}-${l.utilizador ?? ''}`}
        pesquisa={false}
        colunas={[
          { chave: 'posto', titulo: 'Posto ou aparelho' },
          { chave: 'utilizador', titulo: 'Utilizador', valor: (l) => l.utilizador ?? '—' },
          { chave: 'endereco', titulo: 'Endereço', semQuebra: true },
          {
            chave: 'ultimo',
            titulo: 'Última actividade',
            semQuebra: true,
            mostrar: (l) => dataHora(l.ultimo),
          },
          {
            chave: 'pedidos',
            titulo: 'Pedidos',
            numerica: true,
            prioridade: 2,
            mostrar: (l) => formatarNumero(l.pedidos, 0),
          },
        ]}
        vazio={<p className="nota">Nenhum aparelho ligado.</p>}
      />
    </Cartao>
  );
}
