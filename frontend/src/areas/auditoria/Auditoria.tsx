// Audit: searching the change log, the history of one record and the verification of the seal chain.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { ORIGENS } from '../../estado/constantes';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  Tabela,
  dataHora,
  diaIso,
  useAvisos,
  type Coluna,
} from '../../ui';
import type { LinhaAuditoria, Verificacao } from './metodos';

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
  const [filtro, setFiltro] = useState(vazio);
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
    { chave: 'acao', titulo: 'Acção', mostrar: (l) => <span className="chip">{l.acao}</span> },
    {
      chave: 'detalhe',
      titulo: 'Detalhe',
      valor: (l) => l.detalhe ?? '',
      mostrar: (l) => <span className="texto-cortado">{l.detalhe ?? '—'}</span>,
    },
    {
      chave: 'entidade_nome',
      titulo: 'Ficha',
      valor: (l) => (l.entidade_nome ? `${l.entidade_nome}${l.registo_id ? ' ' + l.registo_id : ''}` : '—'),
    },
    { chave: 'utilizador', titulo: 'Utilizador', valor: (l) => l.utilizador ?? '—' },
    { chave: 'origem', titulo: 'Origem', valor: (l) => (l.origem ? (ORIGENS[l.origem] ?? l.origem) : '—') },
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
          {verificacao.conferidas} de {verificacao.total} linhas conferidas
          {verificacao.primeiro &&
            ` (de ${dataHora(verificacao.primeiro)} a ${dataHora(verificacao.ultimo)})`}
          .{verificacao.quebras > 0 && ` ${verificacao.quebras} quebra(s) registada(s).`}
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
          setPedido(filtro);
          if (JSON.stringify(filtro) === JSON.stringify(pedido)) void carga.recarregar();
        }}
      >
        <div className="grelha-filtros">
          <CampoTexto
            rotulo="De"
            type="date"
            name="de"
            value={filtro.de}
            aoMudar={(x) => setFiltro({ ...filtro, de: x })}
          />
          <CampoTexto
            rotulo="Até"
            type="date"
            name="ate"
            value={filtro.ate}
            aoMudar={(x) => setFiltro({ ...filtro, ate: x })}
          />
          <CampoSelecao
            rotulo="Acção"
            name="evento"
            value={filtro.evento}
            aoMudar={(x) => setFiltro({ ...filtro, evento: x })}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(opcoes.dados?.acoes ?? []).map((a) => ({ valor: a, rotulo: a })),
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
      {carga.erro && <ErroFormulario mensagem={carga.erro} />}
      {cortada && (
        <div className="alerta atencao">
          A procura foi cortada nas {opcoes.dados!.limite} linhas mais recentes. Estreite o período ou os
          filtros.
        </div>
      )}
      <Tabela
        rotulo="Registo de auditoria"
        colunas={colunas}
        linhas={carga.dados}
        carregando={carga.carregando}
        chave={(l) => l.id}
        porPagina={50}
        aoAbrir={setAberta}
        vazio={<p className="estado-vazio">Nada registado com estes filtros.</p>}
      />
      {aberta && <DetalheAuditoria linha={aberta} aoFechar={() => setAberta(null)} />}
    </>
  );
}

function json(v: unknown): string {
  return v === null || v === undefined ? '—' : JSON.stringify(v, null, 2);
}

function DetalheAuditoria({ linha, aoFechar }: { linha: LinhaAuditoria; aoFechar: () => void }) {
  const [historico, setHistorico] = useState(false);
  const hist = useCarga(historico && linha.entidade ? 'auditoria.historico' : null, {
    entidade: linha.entidade ?? '',
    registo_id: linha.registo_id,
  });
  return (
    <Dialogo
      titulo={`${linha.acao} — ${dataHora(linha.data_hora)}`}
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
        <dd>{linha.origem ? (ORIGENS[linha.origem] ?? linha.origem) : '—'}</dd>
      </dl>
      {(linha.antes !== null || linha.depois !== null) && (
        <div className="grelha-2">
          <div>
            <h3>Antes</h3>
            <pre className="bloco">{json(linha.antes)}</pre>
          </div>
          <div>
            <h3>Depois</h3>
            <pre className="bloco">{json(linha.depois)}</pre>
          </div>
        </div>
      )}
      {linha.entidade && linha.registo_id && !historico && (
        <Botao onClick={() => setHistorico(true)}>Ver o histórico desta ficha</Botao>
      )}
      {historico && (
        <Cartao titulo="Histórico da ficha">
          {hist.erro && <ErroFormulario mensagem={hist.erro} />}
          <ul className="lista-simples">
            {(hist.dados ?? []).map((h) => (
              <li key={h.id}>
                {dataHora(h.data_hora)} · {h.acao} · {h.utilizador ?? '—'} {h.detalhe ? `— ${h.detalhe}` : ''}
              </li>
            ))}
          </ul>
        </Cartao>
      )}
    </Dialogo>
  );
}
