// Access log: sign-ins, failures, lockouts, password changes, by period.
import { useState } from 'react';
import { EVENTOS_ACESSO } from '../../estado/constantes';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoData,
  CampoSelecao,
  Tabela,
  dataHora,
  diaIso,
  soDatas,
  type Coluna,
} from '../../ui';
import type { Acesso } from './metodos';

export function Acessos() {
  const { tem } = useSessao();
  const inicial = { de: diaIso(7), ate: diaIso(0), utilizador_id: '', evento: '' };
  const [filtro, setFiltro] = useState<
    Omit<typeof inicial, 'de' | 'ate'> & { de: string | null; ate: string | null }
  >(inicial);
  const [pedido, setPedido] = useState(inicial);
  const carga = useCarga('acessos.listar', {
    de: pedido.de,
    ate: pedido.ate,
    utilizador_id: pedido.utilizador_id ? Number(pedido.utilizador_id) : null,
    evento: pedido.evento || null,
  });
  const utilizadores = useCarga(tem('sistema.utilizadores') ? 'utilizadores.listar' : null);

  const colunas: Coluna<Acesso>[] = [
    { chave: 'data_hora', titulo: 'Quando', semQuebra: true, mostrar: (a) => dataHora(a.data_hora) },
    {
      chave: 'evento',
      titulo: 'Evento',
      valor: (a) => EVENTOS_ACESSO[a.evento] ?? a.evento,
      mostrar: (a) => (
        <span
          className={
            'chip' +
            (a.evento === 'FALHA' || a.evento === 'BLOQUEIO' ? ' mau' : a.evento === 'LOGIN' ? ' ok' : '')
          }
        >
          {EVENTOS_ACESSO[a.evento] ?? a.evento}
        </span>
      ),
    },
    { chave: 'utilizador', titulo: 'Utilizador', valor: (a) => a.utilizador || a.login || '—' },
    {
      chave: 'detalhe',
      titulo: 'Detalhe',
      prioridade: 2,
      valor: (a) => a.detalhe ?? '',
      mostrar: (a) => <span className="texto-longo">{a.detalhe ?? ''}</span>,
    },
    { chave: 'posto', titulo: 'Posto', prioridade: 3, valor: (a) => a.posto ?? '—' },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Registo de acessos"
        descricao="Entradas, tentativas falhadas, bloqueios e mudanças de senha. Mostra no máximo as 2000 linhas mais recentes do período."
      />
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
          {utilizadores.dados && (
            <CampoSelecao
              rotulo="Utilizador"
              name="utilizador_id"
              value={filtro.utilizador_id}
              aoMudar={(x) => setFiltro({ ...filtro, utilizador_id: x })}
              opcoes={[
                { valor: '', rotulo: 'Todos' },
                ...utilizadores.dados.map((u) => ({ valor: String(u.id), rotulo: u.nome })),
              ]}
            />
          )}
          <CampoSelecao
            rotulo="Evento"
            name="evento"
            value={filtro.evento}
            aoMudar={(x) => setFiltro({ ...filtro, evento: x })}
            opcoes={[
              { valor: '', rotulo: 'Todos' },
              ...Object.entries(EVENTOS_ACESSO).map(([k, r]) => ({ valor: k, rotulo: r })),
            ]}
          />
          <div className="campo">
            <Botao type="submit" variante="primario">
              Procurar
            </Botao>
          </div>
        </div>
      </form>
      <Tabela
        rotulo="Registo de acessos"
        colunas={colunas}
        carga={carga}
        chave={(a) => a.id}
        porPagina={50}
        vazio={<p className="estado-vazio">Nenhum acesso neste período.</p>}
      />
    </>
  );
}
