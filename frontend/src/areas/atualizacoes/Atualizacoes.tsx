// Software updates of this station: where new versions are published (an address or a shared folder) and the
// public key that packages must be signed with; the check of the published version; the download, which is
// verified before it is kept; and the opening of the installer after a confirmation.
import { useState } from 'react';
import { avisoDe, chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoArea,
  CampoTexto,
  Cartao,
  ComCarga,
  EmCurso,
  ErroFormulario,
  dataHora,
  useAvisos,
  useConfirmar,
  useFormulario,
} from '../../ui';
import { paramsGuardar } from './dados';
import { ERROS_DE_CAMPO, type Descarga, type EstadoAtualizacao, type Verificacao } from './metodos';

export function Atualizacoes() {
  const carga = useCarga('atualizacao.estado');
  const { tem } = useSessao();
  const pode = tem('sistema.atualizacoes');
  return (
    <>
      <CabecalhoPagina
        titulo="Actualizações"
        descricao="Novas versões do Vormali: de onde vêm, se há uma nova e a sua instalação neste computador."
      />
      <ComCarga carga={carga}>
        {(e) => (
          <>
            <EstadoInstalacao e={e} />
            {pode && <FormularioOrigem e={e} aoGuardar={() => void carga.recarregar()} />}
            <Verificar
              semOrigem={e.fonte_efectiva === null}
              pode={pode}
              aoVerificar={() => void carga.recarregar()}
            />
          </>
        )}
      </ComCarga>
    </>
  );
}

function EstadoInstalacao({ e }: { e: EstadoAtualizacao }) {
  return (
    <Cartao titulo="Esta instalação">
      <dl className="definicoes">
        <dt>Versão</dt>
        <dd>{e.versao_atual}</dd>
        <dt>Sistema</dt>
        <dd>{e.plataforma}</dd>
        <dt>Origem das actualizações</dt>
        <dd className="caminho">{e.fonte_efectiva ?? 'Nenhuma indicada'}</dd>
        <dt>Chave pública</dt>
        <dd>
          {e.chave_publica ? (
            <span className="chip ok">
              {e.chave_embutida ? 'A do Vormali e a deste posto' : 'A deste posto'}: só entram pacotes
              assinados
            </span>
          ) : e.chave_embutida ? (
            <span className="chip ok">A do Vormali: só entram pacotes assinados</span>
          ) : (
            <span className="chip atencao">Nenhuma: os pacotes só são conferidos pelo SHA-256</span>
          )}
        </dd>
        <dt>Última verificação</dt>
        <dd>{e.ultima_verificacao ? dataHora(e.ultima_verificacao) : 'Nunca'}</dd>
      </dl>
    </Cartao>
  );
}

function FormularioOrigem({ e, aoGuardar }: { e: EstadoAtualizacao; aoGuardar: () => void }) {
  const avisos = useAvisos();
  const inicial = { fonte: e.fonte, chave_publica: '', retirar: false };
  const f = useFormulario(inicial, { errosDoServidor: ERROS_DE_CAMPO['atualizacao.guardar'] });
  const v = f.valores;
  return (
    <Cartao titulo="Origem">
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void f.enviar(async (x) => {
            const r = await chamar('atualizacao.guardar', paramsGuardar(x.fonte, x.chave_publica, x.retirar));
            f.repor({ fonte: x.fonte.trim(), chave_publica: '', retirar: false });
            // Kept on record, but the file of the settings may still hold the old ones (the warning says so).
            const aviso = avisoDe(r);
            if (aviso) avisos.erro(aviso);
            else avisos.sucesso('Origem das actualizações guardada.');
            aoGuardar();
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <CampoTexto
          rotulo="Endereço ou pasta"
          name="fonte"
          value={v.fonte}
          aoMudar={(x) => f.mudar('fonte', x)}
          erro={f.erros.fonte}
          spellCheck={false}
          autoComplete="off"
          ajuda={
            <>
              Um endereço https:// ou uma pasta partilhada com o ficheiro vormali-atualizacao.json. A origem
              oficial é <span className="caminho">{e.origem_oficial}</span>.
            </>
          }
        />
        <CampoArea
          rotulo={e.chave_publica ? 'Nova chave pública (minisign)' : 'Chave pública (minisign)'}
          name="chave_publica"
          rows={3}
          spellCheck={false}
          value={v.chave_publica}
          aoMudar={(x) => f.mudar('chave_publica', x)}
          erro={f.erros.chave_publica}
          disabled={v.retirar}
          ajuda={
            e.chave_publica
              ? 'Em branco, fica a chave guardada.'
              : e.chave_embutida
                ? 'Opcional: uma chave a mais, para pacotes assinados por quem instala na loja.'
                : 'Com uma chave, só se aceitam pacotes assinados por ela.'
          }
        />
        {e.chave_publica && (
          <Caixa
            name="retirar"
            rotulo="Retirar a chave pública"
            ajuda="Os pacotes deixam de ser conferidos pela assinatura."
            marcada={v.retirar}
            aoMudar={(x) => f.mudar('retirar', x)}
          />
        )}
        <div className="linha-accoes fim">
          <Botao onClick={() => f.mudar('fonte', e.origem_oficial)}>Usar a origem oficial</Botao>
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Guardar
          </Botao>
        </div>
      </form>
    </Cartao>
  );
}

function Verificar({
  semOrigem,
  pode,
  aoVerificar,
}: {
  semOrigem: boolean;
  pode: boolean;
  aoVerificar: () => void;
}) {
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [emCurso, setEmCurso] = useState<string | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [v, setV] = useState<Verificacao | null>(null);
  const [descarga, setDescarga] = useState<Descarga | null>(null);

  const correr = async <T,>(texto: string, f: () => Promise<T>): Promise<T | undefined> => {
    setEmCurso(texto);
    setErro(null);
    try {
      return await f();
    } catch (e) {
      setErro(mensagemDeErro(e));
      return undefined;
    } finally {
      setEmCurso(null);
    }
  };

  const verificar = async () => {
    setDescarga(null);
    const r = await correr('A consultar a origem…', () => chamar('atualizacao.verificar'));
    if (r) {
      setV(r);
      aoVerificar();
    }
  };

  const descarregar = async () => {
    const r = await correr('A descarregar e conferir o pacote…', () => chamar('atualizacao.descarregar'));
    if (r) setDescarga(r);
  };

  const instalar = async (d: Descarga) => {
    const ok = await confirmar({
      titulo: `Instalar a versão ${d.versao}`,
      texto: (
        <>
          <p>
            O instalador abre-se e faz o resto. Antes de continuar nele, feche o Vormali neste e nos outros
            postos.
          </p>
          {d.copia && (
            <p>
              A base de dados foi copiada para <span className="caminho">{d.copia}</span>.
            </p>
          )}
        </>
      ),
      confirmar: 'Abrir o instalador',
    });
    if (!ok) return;
    const r = await correr('A abrir o instalador…', async () => {
      await chamar('atualizacao.instalar', { ficheiro: d.ficheiro });
      return true;
    });
    if (r) avisos.sucesso('O instalador foi aberto.');
  };

  return (
    <Cartao titulo="Nova versão">
      <ErroFormulario mensagem={erro} />
      {semOrigem && !v && (
        <p className="nota">Indique primeiro a origem das actualizações (endereço ou pasta partilhada).</p>
      )}
      {v && (
        <>
          {v.disponivel ? (
            <div className="alerta sucesso" role="status">
              Há uma nova versão: {v.versao} (tem a {v.versao_atual}).
            </div>
          ) : (
            <div className="alerta info" role="status">
              Tem a versão mais recente ({v.versao_atual}).
            </div>
          )}
          <dl className="definicoes">
            <dt>Versão publicada</dt>
            <dd>{v.versao}</dd>
            <dt>Data</dt>
            <dd>{v.data ?? '—'}</dd>
            <dt>Pacote para {v.plataforma}</dt>
            <dd className="caminho">{v.pacote ?? 'Esta versão não tem pacote para este sistema.'}</dd>
          </dl>
          {v.notas && (
            <>
              <h3>Novidades</h3>
              <pre className="bloco">{v.notas}</pre>
            </>
          )}
        </>
      )}
      {descarga && (
        <div className="alerta sucesso" role="status">
          Pacote da versão {descarga.versao} descarregado e conferido:{' '}
          <span className="caminho">{descarga.ficheiro}</span>
          {descarga.copia && (
            <>
              <br />
              Cópia da base de dados: <span className="caminho">{descarga.copia}</span>
            </>
          )}
        </div>
      )}
      {emCurso !== null ? (
        <EmCurso texto={emCurso} />
      ) : (
        <div className="linha-accoes fim">
          <Botao variante={v?.disponivel ? 'normal' : 'primario'} onClick={() => void verificar()}>
            Verificar agora
          </Botao>
          {pode && v?.disponivel && v.pacote && !descarga && (
            <Botao variante="primario" onClick={() => void descarregar()}>
              Descarregar
            </Botao>
          )}
          {pode && descarga && (
            <Botao variante="primario" onClick={() => void instalar(descarga)}>
              Instalar…
            </Botao>
          )}
        </div>
      )}
    </Cartao>
  );
}
