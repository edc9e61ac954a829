// Workshop service orders: the list by state, the editor with its lines, and one order's page (its printed
// form) with the change of state and the tie to the invoice that bills it.
import { useMemo, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import { navegar, useRota } from '../../rotas';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoArea,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  ComCarga,
  Dialogo,
  ErroFormulario,
  Tabela,
  dataHora,
  formatarNumero,
  isoParaData,
  kwanzas,
  useAvisos,
  type Coluna,
} from '../../ui';
import {
  ESTADOS_ORDEM,
  errosOrdem,
  formOrdem,
  nomeViatura,
  novaLinhaOrdem,
  paramsOrdem,
  rotuloEstado,
  type FormLinhaOrdem,
  type FormOrdem,
} from './dados';
import type { EstadoOrdem, Ordem, OrdemLista } from './metodos';

export function ChipEstado({ estado }: { estado: string }) {
  const e = ESTADOS_ORDEM.find((x) => x.estado === estado);
  return <span className={'chip' + (e?.chip ? ' ' + e.chip : '')}>{rotuloEstado(estado)}</span>;
}

/** "#/oficina/ordens" is the list; "#/oficina/ordens/12" the order 12. */
export function Ordens() {
  const rota = useRota();
  const m = /^\/oficina\/ordens\/(\d+)$/.exec(rota);
  return m ? <PaginaOrdem id={Number(m[1])} /> : <ListaOrdens />;
}

function ListaOrdens() {
  const [estado, setEstado] = useState('');
  const carga = useCarga('oficina.ordens', { estado: estado || null });
  const [nova, setNova] = useState(false);

  const colunas: Coluna<OrdemLista>[] = [
    { chave: 'numero', titulo: 'Ordem', semQuebra: true },
    {
      chave: 'data_entrada',
      titulo: 'Entrada',
      semQuebra: true,
      prioridade: 2,
      mostrar: (o) => dataHora(o.data_entrada),
    },
    { chave: 'matricula', titulo: 'Viatura', valor: (o) => nomeViatura(o) },
    { chave: 'cliente', titulo: 'Cliente', valor: (o) => o.cliente ?? '—' },
    { chave: 'avaria', titulo: 'Avaria', prioridade: 3, valor: (o) => o.avaria ?? '' },
    {
      chave: 'estado',
      titulo: 'Estado',
      valor: (o) => rotuloEstado(o.estado),
      mostrar: (o) => (
        <>
          <ChipEstado estado={o.estado} />
          {o.documento && (
            <>
              <br />
              <small>{o.documento}</small>
            </>
          )}
        </>
      ),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Ordens de reparação"
        descricao="Os trabalhos da oficina, da entrada da viatura à factura."
        accoes={
          <Botao variante="primario" onClick={() => setNova(true)}>
            Nova ordem
          </Botao>
        }
      />
      <div className="grelha-filtros">
        <CampoSelecao
          rotulo="Estado"
          name="estado"
          value={estado}
          opcoes={[
            { valor: '', rotulo: 'Todos' },
            ...ESTADOS_ORDEM.map((e) => ({ valor: e.estado, rotulo: e.rotulo })),
          ]}
          aoMudar={setEstado}
        />
      </div>
      <Tabela
        rotulo="Ordens de reparação"
        colunas={colunas}
        carga={carga}
        chave={(o) => o.id}
        aoAbrir={(o) => navegar('/oficina/ordens/' + o.id)}
        vazio={<p className="nota">Não há ordens de reparação{estado ? ' neste estado' : ''}.</p>}
      />
      {nova && (
        <EditorOrdem
          ordem={null}
          aoFechar={() => setNova(false)}
          aoGuardar={(id) => {
            setNova(false);
            navegar('/oficina/ordens/' + id);
          }}
        />
      )}
    </>
  );
}

function PaginaOrdem({ id }: { id: number }) {
  const carga = useCarga('oficina.ordem', { id });
  const avisos = useAvisos();
  const [editar, setEditar] = useState(false);
  const [associar, setAssociar] = useState(false);
  const [aMudar, setAMudar] = useState<string | null>(null);

  const mudarEstado = async (estado: EstadoOrdem) => {
    setAMudar(estado);
    try {
      await chamar('oficina.ordemEstado', { id, estado });
      avisos.sucesso('Ordem ' + rotuloEstado(estado).toLowerCase() + '.');
      await carga.recarregar();
    } catch (e) {
      avisos.erro(mensagemDeErro(e));
    } finally {
      setAMudar(null);
    }
  };

  return (
    <ComCarga carga={carga}>
      {(o) => {
        const facturada = o.estado === 'FACTURADA';
        return (
          <>
            <div className="nao-imprimir">
              <CabecalhoPagina
                titulo={'Ordem ' + o.numero}
                descricao={<ChipEstado estado={o.estado} />}
                accoes={
                  <>
                    <Botao onClick={() => navegar('/oficina/ordens')}>Voltar</Botao>
                    <Botao onClick={imprimir}>Imprimir</Botao>
                    {!facturada && <Botao onClick={() => setEditar(true)}>Alterar</Botao>}
                    {!facturada && (
                      <Botao variante="primario" onClick={() => setAssociar(true)}>
                        Associar factura
                      </Botao>
                    )}
                  </>
                }
              />
              {!facturada && (
                <div className="linha-accoes" role="group" aria-label="Mudar o estado">
                  {ESTADOS_ORDEM.filter((e) => e.estado !== 'FACTURADA' && e.estado !== o.estado).map((e) => (
                    <Botao
                      key={e.estado}
                      tamanho="pequeno"
                      aTrabalhar={aMudar === e.estado}
                      disabled={aMudar !== null}
                      onClick={() => void mudarEstado(e.estado)}
                    >
                      {e.estado === 'CANCELADA' ? 'Cancelar a ordem' : 'Passar a ' + e.rotulo.toLowerCase()}
                    </Botao>
                  ))}
                </div>
              )}
            </div>
            <FolhaOrdem o={o} />
            {editar && (
              <EditorOrdem
                ordem={o}
                aoFechar={() => setEditar(false)}
                aoGuardar={() => {
                  setEditar(false);
                  void carga.recarregar();
                }}
              />
            )}
            {associar && (
              <DialogoAssociar
                ordem={o}
                aoFechar={() => setAssociar(false)}
                aoAssociar={() => {
                  setAssociar(false);
                  void carga.recarregar();
                }}
              />
            )}
          </>
        );
      }}
    </ComCarga>
  );
}

/** The order as it is printed: vehicle, customer, fault, diagnosis, the work lines and signatures. */
function FolhaOrdem({ o }: { o: Ordem }) {
  const km = (n: number | null) => (n === null ? '—' : formatarNumero(n, 0) + ' km');
  return (
    <article className="relatorio-impressao folha-ordem" aria-label={'Ordem de reparação ' + o.numero}>
      <header>
        <h2>Ordem de reparação {o.numero}</h2>
        <p>
          Entrada: {dataHora(o.data_entrada)}
          {o.data_conclusao && <> · Conclusão: {dataHora(o.data_conclusao)}</>} · Estado:{' '}
          {rotuloEstado(o.estado)}
          {o.documento && <> · Factura: {o.documento}</>}
        </p>
      </header>
      <div className="grelha-2">
        <section>
          <h3>Viatura</h3>
          <dl className="definicoes">
            <dt>Matrícula</dt>
            <dd>{o.matricula ?? '—'}</dd>
            <dt>Marca e modelo</dt>
            <dd>{[o.marca, o.modelo].filter(Boolean).join(' ')}</dd>
            {o.cor && (
              <>
                <dt>Cor</dt>
                <dd>{o.cor}</dd>
              </>
            )}
            {o.ano && (
              <>
                <dt>Ano</dt>
                <dd>{o.ano}</dd>
              </>
            )}
            {o.chassi && (
              <>
                <dt>Chassi</dt>
                <dd>{o.chassi}</dd>
              </>
            )}
            <dt>Km à entrada</dt>
            <dd>{km(o.km_entrada)}</dd>
            <dt>Km à saída</dt>
            <dd>{km(o.km_saida)}</dd>
          </dl>
        </section>
        <section>
          <h3>Cliente</h3>
          <dl className="definicoes">
            <dt>Nome</dt>
            <dd>{o.cliente ?? '—'}</dd>
            {o.cliente_nif && (
              <>
                <dt>NIF</dt>
                <dd>{o.cliente_nif}</dd>
              </>
            )}
            {(o.cliente_morada || o.cliente_localidade) && (
              <>
                <dt>Morada</dt>
                <dd>{[o.cliente_morada, o.cliente_localidade].filter(Boolean).join(', ')}</dd>
              </>
            )}
            {o.referencia && (
              <>
                <dt>Referência</dt>
                <dd>{o.referencia}</dd>
              </>
            )}
            {o.tecnico && (
              <>
                <dt>Técnico</dt>
                <dd>{o.tecnico}</dd>
              </>
            )}
          </dl>
        </section>
      </div>
      <h3>Avaria descrita</h3>
      <p className="texto-livre">{o.avaria || '—'}</p>
      <h3>Diagnóstico</h3>
      <p className="texto-livre">{o.diagnostico || '—'}</p>
      <h3>Trabalhos e peças</h3>
      <table className="tabela" aria-label="Trabalhos e peças">
        <thead>
          <tr>
            <th scope="col">Descrição</th>
            <th scope="col">Artigo</th>
            <th scope="col" className="num">
              Quantidade
            </th>
            <th scope="col">Mecânico</th>
          </tr>
        </thead>
        <tbody>
          {o.linhas.length === 0 && (
            <tr>
              <td colSpan={4}>Sem trabalhos registados.</td>
            </tr>
          )}
          {o.linhas.map((l) => (
            <tr key={l.id}>
              <td>{l.descricao}</td>
              <td>{l.referencia ?? '—'}</td>
              <td className="num">{formatarNumero(l.quantidade)}</td>
              <td>{l.mecanico ?? '—'}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {o.observacoes && (
        <>
          <h3>Observações</h3>
          <p className="texto-livre">{o.observacoes}</p>
        </>
      )}
      <footer className="assinaturas">
        <div>O cliente</div>
        <div>A oficina ({o.utilizador})</div>
      </footer>
    </article>
  );
}

function EditorOrdem({
  ordem,
  aoFechar,
  aoGuardar,
}: {
  ordem: Ordem | null;
  aoFechar: () => void;
  aoGuardar: (id: number) => void;
}) {
  const avisos = useAvisos();
  const viaturas = useCarga('oficina.viaturas', {});
  const clientes = useCarga('entidades.listar', { tipo: 'C' });
  const artigos = useCarga('artigos.listar', {});
  const sugestoes = useCarga('oficina.sugestoes');
  const [f, setF] = useState<FormOrdem>(() => formOrdem(ordem));
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);

  const opcoesViaturas = useMemo(() => {
    const l = (viaturas.dados ?? []).map((v) => ({
      valor: String(v.id),
      rotulo: nomeViatura(v) + (v.cliente ? ` (${v.cliente})` : ''),
    }));
    if (ordem && !l.some((o) => o.valor === String(ordem.viatura_id)))
      l.unshift({ valor: String(ordem.viatura_id), rotulo: nomeViatura(ordem) });
    return [{ valor: '', rotulo: viaturas.carregando ? 'A carregar…' : 'Escolha a viatura' }, ...l];
  }, [viaturas.dados, viaturas.carregando, ordem]);
  const opcoesClientes = useMemo(() => {
    const l = (clientes.dados ?? []).map((c) => ({ valor: String(c.id), rotulo: c.nome }));
    if (ordem?.entidade_id && !l.some((o) => o.valor === String(ordem.entidade_id)))
      l.unshift({ valor: String(ordem.entidade_id), rotulo: ordem.cliente ?? '' });
    return [{ valor: '', rotulo: 'O dono da viatura' }, ...l];
  }, [clientes.dados, ordem]);
  const opcoesArtigos = useMemo(
    () => [
      { valor: '', rotulo: '—' },
      ...(artigos.dados ?? []).map((a) => ({
        valor: String(a.id),
        rotulo: `${a.referencia} — ${a.descricao}`,
      })),
    ],
    [artigos.dados],
  );

  const mudar = (x: Partial<FormOrdem>) =>
    setF((a) => {
      const n = { ...a, ...x };
      if (Object.keys(erros).length) setErros(errosOrdem(n));
      return n;
    });
  const mudarLinha = (i: number, x: Partial<FormLinhaOrdem>) =>
    mudar({ linhas: f.linhas.map((l, j) => (j === i ? { ...l, ...x } : l)) });

  const guardar = async () => {
    const e = errosOrdem(f);
    setErros(e);
    setErro(null);
    if (Object.keys(e).length) return;
    setAEnviar(true);
    try {
      const r = await chamar('oficina.ordemGuardar', paramsOrdem(ordem?.id ?? null, f));
      avisos.sucesso('Ordem de reparação guardada.');
      aoGuardar(r.id);
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Dialogo
      titulo={ordem ? 'Ordem ' + ordem.numero : 'Nova ordem de reparação'}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Guardar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <div className="grelha-2">
        <CampoSelecao
          rotulo="Viatura"
          name="viatura_id"
          value={f.viatura_id}
          opcoes={opcoesViaturas}
          aoMudar={(v) => mudar({ viatura_id: v })}
          erro={erros.viatura_id}
          ajuda={viaturas.dados?.length === 0 ? 'Registe primeiro a viatura em Viaturas.' : undefined}
        />
        <CampoSelecao
          rotulo="Cliente"
          name="entidade_id"
          value={f.entidade_id}
          opcoes={opcoesClientes}
          aoMudar={(v) => mudar({ entidade_id: v })}
        />
        <CampoNumero
          rotulo="Km à entrada"
          name="km_entrada"
          decimais={0}
          minimo={0}
          valor={f.km_entrada}
          aoMudar={(v) => mudar({ km_entrada: v })}
          erro={erros.km_entrada}
          ajuda={ordem ? undefined : 'Em branco: os da viatura.'}
        />
        <CampoNumero
          rotulo="Km à saída"
          name="km_saida"
          decimais={0}
          minimo={0}
          valor={f.km_saida}
          aoMudar={(v) => mudar({ km_saida: v })}
          erro={erros.km_saida}
        />
        <CampoTexto
          rotulo="Técnico"
          name="tecnico"
          value={f.tecnico}
          list="ordem-tecnicos"
          aoMudar={(v) => mudar({ tecnico: v })}
        />
        <CampoSelecao
          rotulo="Estado"
          name="estado"
          value={f.estado}
          opcoes={ESTADOS_ORDEM.filter((e) => e.estado !== 'FACTURADA').map((e) => ({
            valor: e.estado,
            rotulo: e.rotulo,
          }))}
          aoMudar={(v) => mudar({ estado: v as EstadoOrdem })}
        />
        <CampoTexto
          rotulo="Referência do cliente (opcional)"
          name="referencia"
          value={f.referencia}
          aoMudar={(v) => mudar({ referencia: v })}
        />
      </div>
      <CampoArea
        rotulo="Avaria descrita"
        name="avaria"
        rows={2}
        value={f.avaria}
        aoMudar={(v) => mudar({ avaria: v })}
      />
      <CampoArea
        rotulo="Diagnóstico"
        name="diagnostico"
        rows={2}
        value={f.diagnostico}
        aoMudar={(v) => mudar({ diagnostico: v })}
      />
      <h3>Trabalhos e peças</h3>
      <div role="group" aria-label="Trabalhos da ordem">
        {f.linhas.map((l, i) => {
          const n = i + 1;
          return (
            <div key={i} className="linha-ordem">
              <CampoTexto
                rotulo={`Trabalho ${n}`}
                value={l.descricao}
                aoMudar={(v) => mudarLinha(i, { descricao: v })}
                erro={erros[`linha_${i}_descricao`]}
              />
              <CampoSelecao
                rotulo="Artigo (opcional)"
                value={l.artigo_id}
                opcoes={opcoesArtigos}
                aoMudar={(v) => {
                  const a = (artigos.dados ?? []).find((x) => String(x.id) === v);
                  mudarLinha(i, {
                    artigo_id: v,
                    ...(a && !l.descricao.trim() ? { descricao: a.descricao } : {}),
                  });
                }}
              />
              <CampoNumero
                rotulo="Quantidade"
                decimais={3}
                minimo={0}
                valor={l.quantidade}
                aoMudar={(v) => mudarLinha(i, { quantidade: v })}
                erro={erros[`linha_${i}_quantidade`]}
              />
              <CampoTexto
                rotulo="Mecânico"
                value={l.mecanico}
                list="ordem-tecnicos"
                aoMudar={(v) => mudarLinha(i, { mecanico: v })}
              />
              <Botao
                variante="discreto"
                tamanho="pequeno"
                className="alinhado-campo"
                aria-label={`Retirar o trabalho ${n}`}
                onClick={() => mudar({ linhas: f.linhas.filter((_, j) => j !== i) })}
              >
                ✕
              </Botao>
            </div>
          );
        })}
      </div>
      <div className="linha-accoes">
        <Botao tamanho="pequeno" onClick={() => mudar({ linhas: [...f.linhas, novaLinhaOrdem()] })}>
          Juntar trabalho
        </Botao>
      </div>
      <CampoArea
        rotulo="Observações"
        name="observacoes"
        rows={2}
        value={f.observacoes}
        aoMudar={(v) => mudar({ observacoes: v })}
      />
      <datalist id="ordem-tecnicos">
        {(sugestoes.dados?.tecnicos ?? []).map((t) => (
          <option key={t} value={t} />
        ))}
      </datalist>
    </Dialogo>
  );
}

/** Ties the order to one of its customer's invoices (FT or FR in force), which makes it invoiced. */
function DialogoAssociar({
  ordem,
  aoFechar,
  aoAssociar,
}: {
  ordem: Ordem;
  aoFechar: () => void;
  aoAssociar: () => void;
}) {
  const avisos = useAvisos();
  const ft = useCarga('documentos.listar', { tipo: 'FT', entidade_id: ordem.entidade_id, limite: 50 });
  const fr = useCarga('documentos.listar', { tipo: 'FR', entidade_id: ordem.entidade_id, limite: 50 });
  const [escolhido, setEscolhido] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const docs = [...(ft.dados ?? []), ...(fr.dados ?? [])]
    .filter((d) => d.estado !== 'A')
    .sort((a, b) => (a.data_hora < b.data_hora ? 1 : -1));

  const associar = async () => {
    if (!escolhido) {
      setErro('Escolha a factura.');
      return;
    }
    setErro(null);
    setAEnviar(true);
    try {
      await chamar('oficina.associar', { ordem_id: ordem.id, documento_id: Number(escolhido) });
      avisos.sucesso('Ordem associada à factura.');
      aoAssociar();
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Dialogo
      titulo={'Associar a ordem ' + ordem.numero + ' a uma factura'}
      aoFechar={aoFechar}
      aoEnviar={() => void associar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Associar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <p>
        As facturas e facturas-recibo{ordem.cliente ? ' de ' + ordem.cliente : ''}. Depois de associada, a
        ordem fica facturada e não se altera mais.
      </p>
      <CampoSelecao
        rotulo="Factura"
        name="documento_id"
        value={escolhido}
        opcoes={[
          { valor: '', rotulo: ft.carregando || fr.carregando ? 'A carregar…' : 'Escolha a factura' },
          ...docs.map((d) => ({
            valor: String(d.id),
            rotulo: `${d.numero_doc} — ${isoParaData(d.data_emissao)} — ${kwanzas(d.total)}${
              ordem.entidade_id ? '' : ' — ' + d.entidade_nome
            }`,
          })),
        ]}
        aoMudar={setEscolhido}
        ajuda={
          ft.erro ??
          fr.erro ??
          (docs.length === 0 && !ft.carregando ? 'Não há facturas deste cliente.' : undefined)
        }
      />
    </Dialogo>
  );
}
