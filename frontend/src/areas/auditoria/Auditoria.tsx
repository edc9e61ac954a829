// Audit: searching the change log, the history of one record and the verification of the seal chain.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { ACOES_AUDITORIA, ORIGENS, nomeDoCodigo } from '../../estado/constantes';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoData,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  Tabela,
  dataHora,
  diaIso,
  useAvisos,
  soDatas,
  contagem,
  type Coluna,
} from '../../ui';
import type { LinhaAuditoria, Verificacao } from './metodos';
import { linhasDaAlteracao } from './valores';

const nomeAcao = (codigo: string) => nomeDoCodigo(codigo, ACOES_AUDITORIA);
const nomeOrigem = (o: string | null) => (o ? (ORIGENS[o] ?? o) : '—');

export function Auditoria() {
  const opcoes = useCarga('auditoria.opcoes');
  const avisos = useAvisos();
  const vazio = {
    de: diaIso(7),
    ate: diaIso(0),
    evento: '',
    entidade: '',
    origem: '',
    texto: '',
    registo_id: '',
  };
  const [filtro, setFiltro] = useState<
    Omit<typeof vazio, 'de' | 'ate'> & { de: string | null; ate: string | null }
  >(vazio);
  const [pedido, setPedido] = useState(vazio);
  const carga = useCarga('auditoria.listar', {
    de: pedido.de,
    ate: pedido.ate,
    evento: pedido.evento || null,
    entidade: pedido.entidade || null,
    origem: pedido.origem || null,
    texto: pedido.texto || null,
    registo_id: pedido.registo_id.trim() || null,
  });
  const [verificacao, setVerificacao] = useState<Verificacao | null>(null);
  const [aVerificar, setAVerificar] = useState(false);
  const [aberta, setAberta] = useState<LinhaAuditoria | null>(null);

  const verificar = async () => {
    setAVerificar(true);
    try {
      setVerificacao(await chamar('auditoria.verificar'));
    } catch (e) {
      avisos.erro((e as Error).message);
    } finally {
      setAVerificar(false);
    }
  };

  const colunas: Coluna<LinhaAuditoria>[] = [
    { chave: 'data_hora', titulo: 'Quando', semQuebra: true, mostrar: (l) => dataHora(l.data_hora) },
    {
      chave: 'acao',
      titulo: 'Acção',
      valor: (l) => nomeAcao(l.acao),
      mostrar: (l) => <span className="chip">{nomeAcao(l.acao)}</span>,
    },
    {
      chave: 'detalhe',
      titulo: 'Detalhe',
      valor: (l) => l.detalhe ?? '',
      mostrar: (l) => <span className="texto-longo">{l.detalhe ?? '—'}</span>,
    },
    {
      chave: 'entidade_nome',
      titulo: 'Ficha',
      prioridade: 3,
      valor: (l) => (l.entidade_nome ? `${l.entidade_nome}${l.registo_id ? ' ' + l.registo_id : ''}` : '—'),
    },
    { chave: 'utilizador', titulo: 'Utilizador', valor: (l) => l.utilizador ?? '—' },
    { chave: 'origem', titulo: 'Origem', prioridade: 2, valor: (l) => nomeOrigem(l.origem) },
  ];

  const cortada = opcoes.dados && carga.dados && carga.dados.length >= opcoes.dados.limite;

  return (
    <>
      <CabecalhoPagina
        titulo="Auditoria"
        descricao="Cada alteração fica registada com o antes e o depois, e selada numa cadeia que denuncia mudanças feitas fora do Vormali."
        accoes={
          <Botao variante="primario" aTrabalhar={aVerificar} onClick={() => void verificar()}>
            Verificar a integridade
          </Botao>
        }
      />
      {verificacao && (
        <div
          className={'alerta ' + (verificacao.integra ? 'sucesso' : 'erro')}
          role="status"
          data-verificacao={verificacao.integra ? 'integra' : 'problema'}
        >
          <strong>{verificacao.integra ? 'O registo está íntegro.' : 'O registo tem um problema.'}</strong>{' '}
          {verificacao.conferidas} de {contagem(verificacao.total, 'linha conferida', 'linhas conferidas')}
          {verificacao.primeiro &&
            ` (de ${dataHora(verificacao.primeiro)} a ${dataHora(verificacao.ultimo)})`}
          .
          {verificacao.quebras > 0 &&
            ` ${contagem(verificacao.quebras, 'quebra registada', 'quebras registadas')}.`}
          {verificacao.problema && (
            <div>
              Linha {verificacao.problema.id}, {dataHora(verificacao.problema.data_hora)}:{' '}
              {verificacao.problema.motivo}
            </div>
          )}
        </div>
      )}
      <form
        className="cartao"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (filtro.de === null || filtro.ate === null) return;
          const novo = { ...filtro, de: filtro.de, ate: filtro.ate };
          setPedido(novo);
          if (JSON.stringify(novo) === JSON.stringify(pedido)) void carga.recarregar();
        }}
      >
        <div className="grelha-filtros">
          <CampoData
            rotulo="De"
            name="de"
            valor={filtro.de ?? ''}
            aoMudar={soDatas((x) => setFiltro((f) => ({ ...f, de: x })))}
          />
          <CampoData
            rotulo="Até"
            name="ate"
            valor={filtro.ate ?? ''}
            aoMudar={soDatas((x) => setFiltro((f) => ({ ...f, ate: x })))}
          />
          <CampoSelecao
            rotulo="Acção"
            name="evento"
            value={filtro.evento}
            aoMudar={(x) => setFiltro({ ...filtro, evento: x })}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(opcoes.dados?.acoes ?? []).map((a) => ({ valor: a, rotulo: nomeAcao(a) })),
            ]}
          />
          <CampoSelecao
            rotulo="Ficha"
            name="entidade"
            value={filtro.entidade}
            aoMudar={(x) => setFiltro({ ...filtro, entidade: x })}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(opcoes.dados?.fichas ?? []).map((f) => ({ valor: f.entidade, rotulo: f.nome })),
            ]}
          />
          <CampoTexto
            rotulo="N.º da ficha"
            name="registo_id"
            value={filtro.registo_id}
            aoMudar={(x) => setFiltro({ ...filtro, registo_id: x })}
          />
          <CampoSelecao
            rotulo="Origem"
            name="origem"
            value={filtro.origem}
            aoMudar={(x) => setFiltro({ ...filtro, origem: x })}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...Object.entries(ORIGENS).map(([k, r]) => ({ valor: k, rotulo: r })),
            ]}
          />
          <CampoTexto
            rotulo="Texto"
            name="texto"
            type="search"
            value={filtro.texto}
            aoMudar={(x) => setFiltro({ ...filtro, texto: x })}
          />
          <div className="campo">
            <Botao type="submit" variante="primario">
              Procurar
            </Botao>
          </div>
        </div>
      </form>
      {cortada && (
        <div className="alerta atencao">
          A procura foi cortada nas {opcoes.dados!.limite} linhas mais recentes. Estreite o período ou os
          filtros.
        </div>
      )}
      <Tabela
        rotulo="Registo de auditoria"
        colunas={colunas}
        carga={carga}
        chave={(l) => l.id}
        porPagina={50}
        aoAbrir={setAberta}
        vazio={<p className="estado-vazio">Nada registado com estes filtros.</p>}
      />
      {aberta && <DetalheAuditoria linha={aberta} aoFechar={() => setAberta(null)} />}
    </>
  );
}

function DetalheAuditoria({ linha, aoFechar }: { linha: LinhaAuditoria; aoFechar: () => void }) {
  const [historico, setHistorico] = useState(false);
  const hist = useCarga(historico && linha.entidade ? 'auditoria.historico' : null, {
    entidade: linha.entidade ?? '',
    registo_id: linha.registo_id,
  });
  const alteracao = linhasDaAlteracao(linha);
  return (
    <Dialogo
      titulo={`${nomeAcao(linha.acao)} — ${dataHora(linha.data_hora)}`}
      largo
      aoFechar={aoFechar}
      rodape={<Botao onClick={aoFechar}>Fechar</Botao>}
    >
      <dl className="definicoes">
        <dt>Detalhe</dt>
        <dd>{linha.detalhe ?? '—'}</dd>
        <dt>Ficha</dt>
        <dd>{linha.entidade_nome ? `${linha.entidade_nome} ${linha.registo_id ?? ''}` : '—'}</dd>
        <dt>Utilizador</dt>
        <dd>{linha.utilizador ?? '—'}</dd>
        <dt>Posto</dt>
        <dd>{linha.posto ?? '—'}</dd>
        <dt>Origem</dt>
        <dd>{nomeOrigem(linha.origem)}</dd>
      </dl>
      {alteracao.length > 0 && (
        <div className="tabela-envolta">
          <table className="tabela tabela-alteracao" aria-label="Alteração">
            <thead>
              <tr>
                <th scope="col">Campo</th>
                <th scope="col">Antes</th>
                <th scope="col">Depois</th>
              </tr>
            </thead>
            <tbody>
              {alteracao.map((a) => (
                <tr key={a.campo}>
                  <th scope="row">{a.rotulo}</th>
                  <td>{a.antes}</td>
                  <td>{a.depois}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {linha.entidade && linha.registo_id && !historico && (
        <div className="linha-accoes">
          <Botao onClick={() => setHistorico(true)}>Ver o histórico desta ficha</Botao>
        </div>
      )}
      {historico && (
        <Cartao titulo="Histórico da ficha">
          <ComCarga carga={hist}>
            {(linhas) => (
              <ul className="lista-simples">
                {linhas.map((h) => (
                  <li key={h.id}>
                    {dataHora(h.data_hora)} · {nomeAcao(h.acao)} · {h.utilizador ?? '—'}{' '}
                    {h.detalhe ? `— ${h.detalhe}` : ''}
                  </li>
                ))}
              </ul>
            )}
          </ComCarga>
        </Cartao>
      )}
    </Dialogo>
  );
}
