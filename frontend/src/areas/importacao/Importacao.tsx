// The import from the earlier system, as a wizard: the source (an export file found on the computer or typed,
// or the SQL Server database), its analysis, the choice of what to bring, a dry run and the real run, and the
// report. The provisional passwords of imported users live only in this screen's state: shown once, never
// stored by the page, gone when the screen is left.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoTexto,
  Cartao,
  EmCurso,
  ErroFormulario,
  Separadores,
  Tabela,
  dataHora,
  formatarNumero,
  tamanhoLegivel,
  useAvisos,
  useConfirmar,
  contagem,
  type Coluna,
} from '../../ui';
import {
  ESCOLHAS,
  conexaoDe,
  difere,
  errosSql,
  novoFormularioSql,
  opcoesDe,
  textoSenhas,
  todasEscolhas,
  valorConferencia,
  type Escolhas,
  type FormularioSql,
} from './dados';
import type {
  Analise,
  ConjuntoReconhecido,
  FicheiroEncontrado,
  LinhaConferencia,
  RelatorioImportacao,
  TabelaNaoImportada,
} from './metodos';

const PASSOS = ['Origem', 'Análise', 'O que importar', 'Relatório'] as const;
type Fonte = 'ficheiro' | 'sql';

export function Importacao() {
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [passo, setPasso] = useState(0);
  const [fonte, setFonte] = useState<Fonte>('ficheiro');
  const [caminho, setCaminho] = useState('');
  const [sql, setSql] = useState<FormularioSql>(novoFormularioSql);
  const [errosForm, setErrosForm] = useState<Partial<Record<keyof FormularioSql, string>>>({});
  const [analise, setAnalise] = useState<Analise | null>(null);
  const [escolhas, setEscolhas] = useState<Escolhas>(todasEscolhas);
  const [emCurso, setEmCurso] = useState<string | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [relatorio, setRelatorio] = useState<RelatorioImportacao | null>(null);

  const analisar = async () => {
    setErro(null);
    if (fonte === 'ficheiro') {
      if (!caminho.trim()) {
        setErro('Escolha um ficheiro da lista ou escreva o caminho.');
        return;
      }
    } else {
      const e = errosSql(sql);
      setErrosForm(e);
      if (Object.keys(e).length) return;
    }
    setEmCurso(fonte === 'ficheiro' ? 'A ler o ficheiro…' : 'A ligar ao SQL Server…');
    try {
      const a =
        fonte === 'ficheiro'
          ? await chamar('importar.analisarFicheiro', { caminho })
          : await chamar('importar.analisar', conexaoDe(sql));
      setAnalise(a);
      setPasso(1);
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setEmCurso(null);
    }
  };

  const correr = async (simular: boolean) => {
    setErro(null);
    if (!simular) {
      const ok = await confirmar({
        titulo: 'Importar a sério',
        texto:
          'Os dados escolhidos são gravados nesta base de dados, numa só operação. ' +
          'Até ela terminar, as outras caixas não conseguem vender. ' +
          'Se ainda não o fez, faça antes uma simulação e uma cópia de segurança.',
        confirmar: 'Importar',
      });
      if (!ok) return;
    }
    const opcoes = opcoesDe(escolhas, simular);
    setEmCurso(simular ? 'A simular a importação (nada é gravado)…' : 'A importar…');
    try {
      const r =
        fonte === 'ficheiro'
          ? await chamar('importar.executarFicheiro', { caminho, opcoes })
          : await chamar('importar.executar', { conexao: conexaoDe(sql), opcoes });
      setRelatorio(r);
      setPasso(3);
      if (!simular) avisos.sucesso('Importação concluída.');
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setEmCurso(null);
    }
  };

  const ocupado = emCurso !== null;
  const incompleto = analise?.ficheiro !== undefined && !analise.ficheiro.completo;
  const nenhuma = !ESCOLHAS.some((e) => escolhas[e.chave]);

  return (
    <>
      <div className="nao-imprimir">
        <CabecalhoPagina
          titulo="Importar dados"
          descricao="Traga os dados do SARDUP: do ficheiro de exportação ou directamente da base SQL Server."
        />
        <ol className="passos" aria-label="Passos da importação">
          {PASSOS.map((p, i) => (
            <li
              key={p}
              aria-current={i === passo ? 'step' : undefined}
              className={i < passo ? 'feito' : undefined}
            >
              {i + 1}. {p}
            </li>
          ))}
        </ol>
        <ErroFormulario mensagem={erro} />
      </div>

      {passo === 0 && (
        <Cartao titulo="De onde vêm os dados">
          <Separadores
            rotulo="Origem dos dados"
            lista={[
              { chave: 'ficheiro', titulo: 'Ficheiro de exportação' },
              { chave: 'sql', titulo: 'Base de dados SQL Server' },
            ]}
            actual={fonte}
            aoMudar={(c) => {
              setFonte(c as Fonte);
              setErro(null);
            }}
          />
          {fonte === 'ficheiro' ? (
            <EscolhaFicheiro caminho={caminho} aoMudar={setCaminho} />
          ) : (
            <FormularioSqlServer
              f={sql}
              erros={errosForm}
              aoMudar={(x) => {
                setSql((s) => ({ ...s, ...x }));
                setErrosForm({});
              }}
            />
          )}
          {emCurso !== null ? (
            <EmCurso texto={emCurso} />
          ) : (
            <div className="linha-accoes fim">
              <Botao variante="primario" onClick={() => void analisar()}>
                Analisar
              </Botao>
            </div>
          )}
        </Cartao>
      )}

      {passo === 1 && analise && (
        <>
          <VistaAnalise analise={analise} />
          <div className="linha-accoes separadas">
            <Botao variante="discreto" onClick={() => setPasso(0)}>
              Anterior
            </Botao>
            <Botao variante="primario" disabled={incompleto} onClick={() => setPasso(2)}>
              Seguinte
            </Botao>
          </div>
        </>
      )}

      {passo === 2 && (
        <Cartao titulo="O que importar">
          <p className="nota">
            Tudo é feito numa só operação: ou entra tudo, ou nada. Uma nova importação da mesma origem não
            duplica registos. A simulação faz o trabalho todo e desfaz-o no fim, para ver o relatório antes.
          </p>
          <div className="alerta atencao">
            Até a importação (ou a simulação) terminar, as outras caixas não conseguem vender: uma venda
            tentada nesse tempo é recusada e faz-se de novo quando a importação terminar. Importe com as
            vendas paradas.
          </div>
          <div className="linha-accoes topo">
            <Botao tamanho="pequeno" disabled={ocupado} onClick={() => setEscolhas(todasEscolhas())}>
              Marcar tudo
            </Botao>
            <Botao
              tamanho="pequeno"
              disabled={ocupado}
              onClick={() =>
                setEscolhas(Object.fromEntries(ESCOLHAS.map((e) => [e.chave, false])) as Escolhas)
              }
            >
              Desmarcar tudo
            </Botao>
          </div>
          <fieldset className="escolhas-importacao" disabled={ocupado}>
            <legend className="so-leitor">Dados a importar</legend>
            {ESCOLHAS.map((e) => (
              <Caixa
                key={e.chave}
                name={e.chave}
                rotulo={e.rotulo}
                ajuda={e.ajuda}
                marcada={escolhas[e.chave]}
                aoMudar={(v) => setEscolhas((x) => ({ ...x, [e.chave]: v }))}
              />
            ))}
          </fieldset>
          {emCurso !== null ? (
            <EmCurso texto={emCurso} />
          ) : (
            <div className="linha-accoes separadas">
              <Botao variante="discreto" onClick={() => setPasso(1)}>
                Anterior
              </Botao>
              <span className="linha-accoes">
                <Botao disabled={nenhuma} onClick={() => void correr(true)}>
                  Simular
                </Botao>
                <Botao variante="primario" disabled={nenhuma} onClick={() => void correr(false)}>
                  Importar
                </Botao>
              </span>
            </div>
          )}
        </Cartao>
      )}

      {passo === 3 && relatorio && (
        <>
          <Relatorio r={relatorio} />
          <div className="linha-accoes separadas nao-imprimir">
            <Botao
              variante="discreto"
              disabled={ocupado}
              onClick={() => {
                setRelatorio(null);
                setPasso(2);
              }}
            >
              Voltar às opções
            </Botao>
            {relatorio.simulacao &&
              (emCurso !== null ? (
                <EmCurso texto={emCurso} />
              ) : (
                <Botao variante="primario" onClick={() => void correr(false)}>
                  Importar a sério
                </Botao>
              ))}
          </div>
        </>
      )}
    </>
  );
}

function EscolhaFicheiro({ caminho, aoMudar }: { caminho: string; aoMudar: (c: string) => void }) {
  const carga = useCarga('importar.ficheiros');
  const colunas: Coluna<FicheiroEncontrado>[] = [
    {
      chave: 'nome',
      titulo: 'Ficheiro',
      mostrar: (f) => (
        <>
          {f.nome}
          {f.caminho === caminho.trim() && <span className="chip info ao-lado">Escolhido</span>}
          <br />
          <small className="caminho">{f.caminho}</small>
        </>
      ),
    },
    {
      chave: 'modificado',
      titulo: 'Data',
      semQuebra: true,
      mostrar: (f) => dataHora(f.modificado),
      prioridade: 2,
    },
    {
      chave: 'tamanho',
      titulo: 'Tamanho',
      numerica: true,
      semQuebra: true,
      mostrar: (f) => tamanhoLegivel(f.tamanho),
    },
  ];
  return (
    <>
      <p className="nota">
        Ficheiros .sardup encontrados neste computador (Transferências, Ambiente de trabalho, Documentos e
        discos externos). Se o seu não aparece, escreva o caminho completo.
      </p>
      <Tabela
        rotulo="Ficheiros de exportação encontrados"
        colunas={colunas}
        carga={carga}
        chave={(f) => f.caminho}
        pesquisa={false}
        porPagina={8}
        aoAbrir={(f) => aoMudar(f.caminho)}
        accoes={(f) => (
          <Botao tamanho="pequeno" onClick={() => aoMudar(f.caminho)}>
            Escolher
          </Botao>
        )}
        vazio={<p className="nota">Não foi encontrado nenhum ficheiro .sardup.</p>}
      />
      <CampoTexto
        rotulo="Caminho do ficheiro"
        name="caminho"
        value={caminho}
        aoMudar={aoMudar}
        spellCheck={false}
        autoComplete="off"
        ajuda="O ficheiro que o ExportarSARDUP gravou, por exemplo /media/pen/empresa.sardup."
      />
    </>
  );
}

function FormularioSqlServer({
  f,
  erros,
  aoMudar,
}: {
  f: FormularioSql;
  erros: Partial<Record<keyof FormularioSql, string>>;
  aoMudar: (x: Partial<FormularioSql>) => void;
}) {
  return (
    <>
      <p className="nota">
        A ligação parte do computador servidor do Vormali. A senha serve só para esta ligação: não fica
        guardada.
      </p>
      <div className="grelha-3">
        <CampoTexto
          rotulo="Servidor"
          name="servidor"
          value={f.servidor}
          aoMudar={(v) => aoMudar({ servidor: v })}
          erro={erros.servidor}
          spellCheck={false}
          ajuda="Nome ou endereço; pode levar \INSTÂNCIA."
        />
        <CampoTexto
          rotulo="Instância (opcional)"
          name="instancia"
          value={f.instancia}
          aoMudar={(v) => aoMudar({ instancia: v })}
          spellCheck={false}
        />
        <CampoTexto
          rotulo="Porta (opcional)"
          name="porta"
          inputMode="numeric"
          value={f.porta}
          aoMudar={(v) => aoMudar({ porta: v })}
          erro={erros.porta}
        />
        <CampoTexto
          rotulo="Base de dados"
          name="base"
          value={f.base}
          aoMudar={(v) => aoMudar({ base: v })}
          erro={erros.base}
          spellCheck={false}
        />
        <CampoTexto
          rotulo="Utilizador"
          name="utilizador_sql"
          value={f.utilizador}
          aoMudar={(v) => aoMudar({ utilizador: v })}
          erro={erros.utilizador}
          autoComplete="off"
          spellCheck={false}
        />
        <CampoTexto
          rotulo="Senha"
          name="senha_sql"
          type="password"
          autoComplete="off"
          value={f.senha}
          aoMudar={(v) => aoMudar({ senha: v })}
        />
      </div>
      <div className="opcao-insegura">
        <Caixa
          name="confiar_certificado"
          rotulo="Confiar no certificado do servidor (inseguro)"
          ajuda="Cifra a ligação sem confirmar o certificado: outro computador da rede pode fazer-se passar pelo servidor."
          marcada={f.confiar_certificado}
          aoMudar={(v) => aoMudar({ confiar_certificado: v })}
        />
        <Caixa
          name="sem_tls"
          rotulo="Ligar sem encriptação (inseguro)"
          ajuda="A senha e os dados passam pela rede às claras."
          marcada={f.sem_tls}
          aoMudar={(v) => aoMudar({ sem_tls: v })}
        />
      </div>
      {(f.confiar_certificado || f.sem_tls) && (
        <div className="alerta atencao" role="alert">
          Ligação insegura: use estas opções só numa rede de confiança e só quando a ligação normal falha.
        </div>
      )}
    </>
  );
}

function VistaAnalise({ analise }: { analise: Analise }) {
  const ligadas = analise.reconhecidas.filter((c) => c.tabela !== null);
  const soltas = analise.reconhecidas.filter((c) => c.tabela === null);
  const f = analise.ficheiro;
  const colunasConjuntos: Coluna<ConjuntoReconhecido>[] = [
    { chave: 'conjunto', titulo: 'Conjunto' },
    { chave: 'tabela', titulo: 'Tabela' },
    {
      chave: 'registos',
      titulo: 'Registos',
      numerica: true,
      mostrar: (c) => ((c.registos ?? 0) < 0 ? 'vista' : formatarNumero(c.registos ?? 0, 0)),
    },
    {
      chave: 'colunas',
      titulo: 'Colunas',
      numerica: true,
      prioridade: 2,
      valor: (c) => c.colunas?.length ?? 0,
    },
  ];
  const colunasSoltas: Coluna<ConjuntoReconhecido>[] = [
    { chave: 'conjunto', titulo: 'Conjunto' },
    {
      chave: 'candidatos',
      titulo: 'Tabelas procuradas',
      valor: (c) => (c.candidatos ?? []).join(', '),
    },
  ];
  const colunasNao: Coluna<TabelaNaoImportada>[] = [
    { chave: 'tabela', titulo: 'Tabela' },
    { chave: 'registos', titulo: 'Registos', numerica: true, mostrar: (t) => formatarNumero(t.registos, 0) },
    {
      chave: 'colunas',
      titulo: 'Colunas',
      prioridade: 2,
      valor: (t) => t.colunas.join(', '),
      mostrar: (t) => <span className="texto-cortado">{t.colunas.join(', ')}</span>,
    },
  ];
  return (
    <>
      {f && (
        <Cartao titulo="Ficheiro">
          {!f.completo && (
            <div className="alerta erro" role="alert">
              O ficheiro está incompleto: a exportação não chegou ao fim. Volte a correr o ExportarSARDUP; um
              ficheiro incompleto não se importa.
            </div>
          )}
          <dl className="definicoes">
            <dt>Origem</dt>
            <dd>{f.origem || '—'}</dd>
            <dt>Data da exportação</dt>
            <dd>{f.data || '—'}</dd>
            <dt>Computador</dt>
            <dd>{f.computador || '—'}</dd>
            <dt>Registos</dt>
            <dd>{formatarNumero(f.registos, 0)}</dd>
            <dt>Completo</dt>
            <dd>
              {f.completo ? <span className="chip ok">Sim</span> : <span className="chip mau">Não</span>}
            </dd>
          </dl>
          {f.erros.length > 0 && (
            <div className="alerta atencao">
              <strong>Tabelas que o exportador não conseguiu exportar:</strong>
              <ul className="lista-simples">
                {f.erros.map((e, i) => (
                  <li key={i}>{e}</li>
                ))}
              </ul>
            </div>
          )}
        </Cartao>
      )}
      <Cartao
        titulo={`Dados encontrados (${ligadas.length} de ${contagem(analise.reconhecidas.length, 'conjunto', 'conjuntos')})`}
      >
        <p className="nota">{contagem(analise.tabelas_total, 'tabela', 'tabelas')} na origem.</p>
        <Tabela
          rotulo="Conjuntos encontrados"
          colunas={colunasConjuntos}
          linhas={ligadas}
          chave={(c) => c.conjunto}
          pesquisa={false}
          porPagina={50}
          vazio={<p className="nota">Nenhum dos conjuntos conhecidos está nesta origem.</p>}
        />
        {soltas.length > 0 && (
          <details>
            <summary>{contagem(soltas.length, 'conjunto', 'conjuntos')} sem tabela nesta origem</summary>
            <Tabela
              rotulo="Conjuntos sem tabela"
              colunas={colunasSoltas}
              linhas={soltas}
              chave={(c) => c.conjunto}
              pesquisa={false}
              porPagina={50}
            />
          </details>
        )}
      </Cartao>
      <Cartao titulo="Tabelas que ficam de fora">
        <Tabela
          rotulo="Tabelas não importadas"
          colunas={colunasNao}
          linhas={analise.nao_importadas}
          chave={(t) => t.tabela}
          pesquisa={false}
          porPagina={20}
          vazio={<p className="nota">Todas as tabelas com registos são importadas.</p>}
        />
      </Cartao>
    </>
  );
}

function Relatorio({ r }: { r: RelatorioImportacao }) {
  const avisos = useAvisos();
  const utilizadores =
    r.senhas.length > 0 || r.contagens.some((c) => c.conjunto === 'Utilizadores' && c.registos > 0);
  const colunasConferencia: Coluna<LinhaConferencia>[] = [
    {
      chave: 'item',
      titulo: 'O quê',
      mostrar: (l) => (
        <>
          {l.item}
          {difere(l) && <span className="chip atencao ao-lado">Diferente</span>}
        </>
      ),
    },
    {
      chave: 'sardup',
      titulo: 'No SARDUP',
      numerica: true,
      mostrar: (l) => valorConferencia(l.sardup, l.unidade),
    },
    {
      chave: 'sardup_novo',
      titulo: 'No Vormali',
      numerica: true,
      mostrar: (l) => valorConferencia(l.sardup_novo, l.unidade),
    },
  ];
  const copiar = async () => {
    try {
      await navigator.clipboard.writeText(textoSenhas(r.senhas));
      avisos.sucesso('Senhas copiadas.');
    } catch {
      avisos.erro('Não foi possível copiar: use "Imprimir" ou tome nota das senhas.');
    }
  };
  return (
    <>
      {r.simulacao ? (
        <div className="alerta info" role="status">
          Simulação: o relatório mostra o que a importação faria. Nada foi gravado.
        </div>
      ) : (
        <div className="alerta sucesso" role="status">
          Importação gravada.
        </div>
      )}
      {r.senhas.length > 0 && (
        <section className="senhas-provisorias" aria-labelledby="titulo-senhas">
          <h2 id="titulo-senhas">Senhas provisórias</h2>
          <p>
            Mostradas só agora: imprima-as ou copie-as antes de sair deste ecrã. Cada utilizador muda a sua
            senha na primeira entrada.
          </p>
          <table aria-label="Senhas provisórias">
            <thead>
              <tr>
                <th>Utilizador</th>
                <th>Senha</th>
              </tr>
            </thead>
            <tbody>
              {r.senhas.map((s) => (
                <tr key={s.login}>
                  <td>{s.login}</td>
                  <td>{s.senha}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <div className="linha-accoes nao-imprimir">
            <Botao onClick={imprimir}>Imprimir</Botao>
            <Botao onClick={() => void copiar()}>Copiar</Botao>
          </div>
        </section>
      )}
      {utilizadores && (
        <div className="alerta atencao">
          Os utilizadores importados ficaram inactivos, com o perfil CAIXA. Active-os e reveja perfis e
          permissões em <a href="#/utilizadores">Utilizadores</a>.
        </div>
      )}
      <Cartao titulo="Relatório da importação">
        <dl className="definicoes">
          <dt>Origem</dt>
          <dd>{r.origem}</dd>
        </dl>
        <div className="grelha-2">
          <div>
            <h3>Registos</h3>
            <Tabela
              rotulo="Registos importados"
              colunas={[
                { chave: 'conjunto', titulo: 'Dados' },
                {
                  chave: 'registos',
                  titulo: 'Registos',
                  numerica: true,
                  mostrar: (c) => formatarNumero(c.registos, 0),
                },
              ]}
              linhas={r.contagens}
              chave={(c) => c.conjunto}
              pesquisa={false}
              porPagina={100}
              vazio={<p className="nota">Nada a importar com estas escolhas.</p>}
            />
          </div>
          <div>
            <h3>Conferência</h3>
            <Tabela
              rotulo="Conferência"
              colunas={colunasConferencia}
              linhas={r.conferencia}
              chave={(l) => l.item}
              pesquisa={false}
              porPagina={20}
              classeLinha={(l) => (difere(l) ? 'difere' : undefined)}
              vazio={<p className="nota">Sem números a conferir.</p>}
            />
          </div>
        </div>
        {r.avisos.length > 0 && (
          <>
            <h3>Avisos</h3>
            <ul className="lista-simples">
              {r.avisos.map((a, i) => (
                <li key={i}>{a}</li>
              ))}
            </ul>
          </>
        )}
      </Cartao>
    </>
  );
}
