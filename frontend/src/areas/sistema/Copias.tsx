// Backups: how often they are made and how many are kept, the external folder (a pen or a shared folder) with
// optional encryption, the state of the last copies, the local and external lists, a copy now, a copy into
// the exports folder, and the restore of a copy.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoTexto,
  Cartao,
  ComCarga,
  EmCurso,
  ErroFormulario,
  Tabela,
  dataHora,
  numeroValido,
  tamanhoLegivel,
  useAvisos,
  useFormulario,
  valorNumero,
  type Coluna,
} from '../../ui';
import { errosSenhaCopias } from './dados';
import { ERROS_DE_CAMPO, type Copias as TCopias, type CopiaLista } from './metodos';
import { DialogoRestauro } from './Restauro';

export function Copias() {
  const carga = useCarga('sistema.copias');
  const { tem } = useSessao();
  const avisos = useAvisos();
  const [aCopiar, setACopiar] = useState<'agora' | 'exportar' | null>(null);
  const [restauro, setRestauro] = useState<{ ficheiro?: string; cifrada?: boolean } | null>(null);
  const [exportada, setExportada] = useState<string | null>(null);
  const podeRestaurar = tem('sistema.backup') && tem('sistema.configuracoes');
  const cliente = carga.dados?.posto_cliente === true;

  const copiarAgora = async () => {
    setACopiar('agora');
    try {
      const r = await chamar('sistema.copiaAgora');
      avisos.sucesso('Cópia de segurança feita e verificada.');
      if (r.externa === null && carga.dados?.config.pasta_externa.trim())
        avisos.erro('A cópia externa falhou: veja o estado das cópias.');
      await carga.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
    } finally {
      setACopiar(null);
    }
  };

  const exportar = async () => {
    setACopiar('exportar');
    try {
      const r = await chamar('sistema.backup');
      setExportada(r.ficheiro);
    } catch (e) {
      avisos.erro((e as Error).message);
    } finally {
      setACopiar(null);
    }
  };

  const colunas = (externa: boolean): Coluna<CopiaLista>[] => [
    {
      chave: 'nome',
      titulo: 'Cópia',
      mostrar: (c) => (
        <>
          {c.nome}
          {!externa && !c.verificada && <span className="chip ao-lado">Não verificada</span>}
        </>
      ),
    },
    { chave: 'data', titulo: 'Data', semQuebra: true, mostrar: (c) => dataHora(c.data) },
    {
      chave: 'bytes',
      titulo: 'Tamanho',
      numerica: true,
      semQuebra: true,
      prioridade: 2,
      mostrar: (c) => tamanhoLegivel(c.bytes),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      valor: (c) => (c.verificada ? 'verificada' : '') + (c.cifrada ? ' cifrada' : ''),
      mostrar: (c) => (
        <>
          {c.verificada && <span className="chip ok">Verificada</span>}
          {c.cifrada && <span className="chip info">Cifrada</span>}
        </>
      ),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Cópias de segurança"
        descricao="Cópias da base de dados, feitas sozinhas e quando pedir, guardadas neste computador e numa pasta externa."
        accoes={
          carga.dados &&
          !cliente && (
            <>
              <Botao
                aTrabalhar={aCopiar === 'exportar'}
                disabled={aCopiar !== null}
                onClick={() => void exportar()}
              >
                Copiar para Transferências
              </Botao>
              <Botao
                variante="primario"
                aTrabalhar={aCopiar === 'agora'}
                disabled={aCopiar !== null}
                onClick={() => void copiarAgora()}
              >
                Copiar agora
              </Botao>
            </>
          )
        }
      />
      {aCopiar === 'agora' && <EmCurso texto="A fazer a cópia de segurança…" />}
      {exportada && (
        <div className="alerta sucesso" role="status">
          Cópia gravada em <span className="caminho">{exportada}</span>
        </div>
      )}
      <ComCarga carga={carga}>
        {(d) =>
          d.posto_cliente ? (
            <div className="alerta info">
              Neste posto os dados estão no servidor: as cópias fazem-se, configuram-se e restauram-se no
              computador servidor.
            </div>
          ) : (
            <>
              <EstadoCopias d={d} />
              <FormularioCopias d={d} aoGuardar={carga.definir} />
              <Cartao
                titulo="Neste computador"
                accoes={
                  podeRestaurar && (
                    <Botao tamanho="pequeno" onClick={() => setRestauro({})}>
                      Restaurar de outro ficheiro…
                    </Botao>
                  )
                }
              >
                <p className="nota">
                  Na pasta <span className="caminho">{d.pasta}</span>
                </p>
                <Tabela
                  rotulo="Cópias neste computador"
                  colunas={colunas(false)}
                  linhas={d.copias}
                  chave={(c) => c.ficheiro}
                  pesquisa={false}
                  porPagina={10}
                  accoes={
                    podeRestaurar
                      ? (c) => (
                          <Botao
                            tamanho="pequeno"
                            onClick={() => setRestauro({ ficheiro: c.ficheiro, cifrada: c.cifrada })}
                          >
                            Restaurar
                          </Botao>
                        )
                      : undefined
                  }
                  vazio={<p className="nota">Ainda não há cópias.</p>}
                />
              </Cartao>
              {d.config.pasta_externa.trim() !== '' && (
                <Cartao titulo="Na pasta externa">
                  <p className="nota">
                    Na pasta <span className="caminho">{d.config.pasta_externa}</span>
                  </p>
                  <Tabela
                    rotulo="Cópias na pasta externa"
                    colunas={colunas(true)}
                    linhas={d.externas}
                    chave={(c) => c.ficheiro}
                    pesquisa={false}
                    porPagina={10}
                    accoes={
                      podeRestaurar
                        ? (c) => (
                            <Botao
                              tamanho="pequeno"
                              onClick={() => setRestauro({ ficheiro: c.ficheiro, cifrada: c.cifrada })}
                            >
                              Restaurar
                            </Botao>
                          )
                        : undefined
                    }
                    vazio={
                      <p className="nota">
                        {d.estado.pasta_externa_acessivel
                          ? 'Ainda não há cópias nesta pasta.'
                          : 'A pasta não está acessível.'}
                      </p>
                    }
                  />
                </Cartao>
              )}
            </>
          )
        }
      </ComCarga>
      {restauro && (
        <DialogoRestauro
          ficheiro={restauro.ficheiro}
          cifrada={restauro.cifrada}
          aoFechar={() => setRestauro(null)}
        />
      )}
    </>
  );
}

function EstadoCopias({ d }: { d: TCopias }) {
  const externa = d.config.pasta_externa.trim() !== '';
  return (
    <Cartao titulo="Estado">
      <dl className="definicoes">
        <dt>Última cópia</dt>
        <dd>{d.estado.ultima ? dataHora(d.estado.ultima) : 'Nenhuma ainda'}</dd>
        {externa && (
          <>
            <dt>Última cópia externa</dt>
            <dd>{d.estado.ultima_externa ? dataHora(d.estado.ultima_externa) : 'Nenhuma ainda'}</dd>
            <dt>Pasta externa</dt>
            <dd>
              {d.estado.pasta_externa_acessivel ? (
                <span className="chip ok">Acessível</span>
              ) : (
                <span className="chip mau">Não acessível</span>
              )}
            </dd>
          </>
        )}
      </dl>
      {d.estado.erro_externa && (
        <div className="alerta erro" role="alert">
          A última cópia externa falhou: {d.estado.erro_externa}
        </div>
      )}
    </Cartao>
  );
}

interface ValoresCopias extends Record<string, unknown> {
  intervalo_horas: string;
  manter: string;
  pasta_externa: string;
  cifrar_externa: boolean;
  senha: string;
  confirmar: string;
}

function valoresDe(d: TCopias): ValoresCopias {
  return {
    intervalo_horas: String(d.config.intervalo_horas),
    manter: String(d.config.manter),
    pasta_externa: d.config.pasta_externa,
    cifrar_externa: d.config.cifrar_externa,
    senha: '',
    confirmar: '',
  };
}

function FormularioCopias({ d, aoGuardar }: { d: TCopias; aoGuardar: (c: TCopias) => void }) {
  const avisos = useAvisos();
  const { tem } = useSessao();
  const podeGuardar = tem('sistema.backup') && tem('sistema.configuracoes');
  const f = useFormulario<ValoresCopias>(valoresDe(d), {
    regras: {
      intervalo_horas: [numeroValido({ decimais: 0, minimo: 0, maximo: 168 })],
      manter: [numeroValido({ decimais: 0, minimo: 3, maximo: 365 })],
      senha: [(_v, todos) => errosSenhaCopias(todos as ValoresCopias, d.config.tem_senha).senha ?? null],
      confirmar: [
        (_v, todos) => errosSenhaCopias(todos as ValoresCopias, d.config.tem_senha).confirmar ?? null,
      ],
    },
    errosDoServidor: ERROS_DE_CAMPO['sistema.copiasGuardar'],
  });
  const v = f.valores;
  return (
    <Cartao titulo="Configuração">
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (x) => {
            const r = await chamar('sistema.copiasGuardar', {
              intervalo_horas: valorNumero(x.intervalo_horas)!,
              manter: valorNumero(x.manter)!,
              pasta_externa: x.pasta_externa.trim(),
              cifrar_externa: x.cifrar_externa,
              ...(x.cifrar_externa && x.senha.trim() ? { senha: x.senha } : {}),
            });
            aoGuardar(r);
            f.repor(valoresDe(r));
            avisos.sucesso('Configuração das cópias guardada.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <fieldset disabled={!podeGuardar || f.aEnviar} className="sem-moldura">
          <div className="grelha-3">
            <CampoNumero
              rotulo="De quantas em quantas horas"
              name="intervalo_horas"
              minimo={0}
              maximo={168}
              valor={v.intervalo_horas}
              aoMudar={(x) => f.mudar('intervalo_horas', x)}
              erro={f.erros.intervalo_horas}
              ajuda="0 = só a cópia ao abrir o programa e as pedidas."
            />
            <CampoNumero
              rotulo="Cópias a manter"
              name="manter"
              minimo={3}
              maximo={365}
              valor={v.manter}
              aoMudar={(x) => f.mudar('manter', x)}
              erro={f.erros.manter}
              ajuda="De 3 a 365, em cada pasta."
            />
          </div>
          <CampoTexto
            rotulo="Pasta externa"
            name="pasta_externa"
            value={v.pasta_externa}
            aoMudar={(x) => f.mudar('pasta_externa', x)}
            erro={f.erros.pasta_externa}
            spellCheck={false}
            autoComplete="off"
            ajuda="Uma pen ou pasta partilhada que recebe uma segunda cópia. Em branco: nenhuma."
          />
          <Caixa
            name="cifrar_externa"
            rotulo="Cifrar a cópia externa"
            ajuda="Quem encontrar a pen não consegue ler os dados sem a senha."
            marcada={v.cifrar_externa}
            aoMudar={(x) => f.mudar('cifrar_externa', x)}
          />
          {v.cifrar_externa && (
            <>
              <div className="alerta atencao">
                Guarde a senha num sítio seguro: sem ela uma cópia cifrada não se restaura.
                {d.config.tem_senha && ' Já há uma senha guardada; escreva outra só para a mudar.'}
              </div>
              <div className="grelha-2">
                <CampoTexto
                  rotulo={d.config.tem_senha ? 'Nova senha das cópias cifradas' : 'Senha das cópias cifradas'}
                  name="senha"
                  type="password"
                  autoComplete="new-password"
                  value={v.senha}
                  aoMudar={(x) => f.mudar('senha', x)}
                  erro={f.erros.senha}
                  ajuda="Pelo menos 8 caracteres."
                />
                <CampoTexto
                  rotulo="Repita a senha"
                  name="confirmar"
                  type="password"
                  autoComplete="new-password"
                  value={v.confirmar}
                  aoMudar={(x) => f.mudar('confirmar', x)}
                  erro={f.erros.confirmar}
                />
              </div>
            </>
          )}
          {d.config.tem_senha && <span className="chip info">Senha das cópias guardada</span>}
        </fieldset>
        {podeGuardar && (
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
