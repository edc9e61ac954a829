// The API's request log, newest first: filtered by key, errors only and how many; each row's number, time,
// key, address, method and path, status (with how many requests it stands for: those without an accepted key
// are counted per address, status and minute), duration and error.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import { Botao, CabecalhoPagina, Caixa, CampoSelecao, Cartao, Tabela, dataHora, type Coluna } from '../../ui';
import { classeEstadoHttp } from './dados';
import type { PedidoApi } from './metodos';

const QUANTOS = [50, 200, 1000, 2000];

export function Pedidos() {
  const [chave, setChave] = useState('');
  const [erros, setErros] = useState(false);
  const [limite, setLimite] = useState(200);
  const estado = useCarga('api.estado');
  const carga = useCarga('api.pedidos', { chave_id: chave ? Number(chave) : null, erros, limite });

  const colunas: Coluna<PedidoApi>[] = [
    { chave: 'id', titulo: 'N.º', numerica: true, largura: 'estreita' },
    { chave: 'data_hora', titulo: 'Data e hora', semQuebra: true, mostrar: (p) => dataHora(p.data_hora) },
    {
      chave: 'chave',
      titulo: 'Chave',
      prioridade: 2,
      valor: (p) => p.chave ?? '',
      mostrar: (p) =>
        p.chave ? (
          <>
            {p.chave}
            <div className="mono suave">{p.prefixo}…</div>
          </>
        ) : (
          <span className="suave">Sem chave</span>
        ),
    },
    { chave: 'ip', titulo: 'Origem', prioridade: 3, semQuebra: true },
    {
      chave: 'caminho',
      titulo: 'Pedido',
      valor: (p) => `${p.metodo} ${p.caminho}`,
      mostrar: (p) => (
        <span className="caminho">
          <strong>{p.metodo}</strong> {p.caminho}
        </span>
      ),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      largura: 'estreita',
      mostrar: (p) => (
        <>
          <span className={'chip ' + classeEstadoHttp(p.estado)}>{p.estado}</span>
          {p.vezes > 1 && <div className="suave">{p.vezes} vezes</div>}
        </>
      ),
    },
    {
      chave: 'duracao_ms',
      titulo: 'Tempo',
      numerica: true,
      prioridade: 3,
      mostrar: (p) => `${p.duracao_ms} ms`,
    },
    { chave: 'erro', titulo: 'Erro', valor: (p) => p.erro ?? '' },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Registo de pedidos da API"
        descricao="Os pedidos que chegaram à API, do mais recente para o mais antigo. Os pedidos sem uma chave aceite contam-se numa linha por endereço, estado e minuto."
        accoes={
          <>
            <Botao onClick={() => navegar('/api')}>Voltar à API</Botao>
            <Botao onClick={() => navegar('/api/chaves')}>Chaves</Botao>
          </>
        }
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Chave"
            name="filtro-chave"
            value={chave}
            aoMudar={setChave}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(estado.dados?.chaves ?? []).map((k) => ({
                valor: String(k.id),
                rotulo: `${k.nome} (${k.prefixo}…)`,
              })),
            ]}
          />
          <CampoSelecao
            rotulo="Mostrar"
            name="filtro-limite"
            value={String(limite)}
            aoMudar={(x) => setLimite(Number(x))}
            opcoes={QUANTOS.map((n) => ({ valor: String(n), rotulo: `Os últimos ${n}` }))}
          />
          <Caixa name="filtro-erros" rotulo="Só erros" marcada={erros} aoMudar={setErros} />
        </div>
      </Cartao>
      <Tabela
        rotulo="Pedidos da API"
        colunas={colunas}
        carga={carga}
        chave={(p) => p.id}
        pesquisa
        barra={
          <Botao tamanho="pequeno" onClick={() => void carga.recarregar()}>
            Actualizar
          </Botao>
        }
        vazio={erros ? 'Nenhum pedido com erro.' : 'Ainda não chegou nenhum pedido.'}
      />
    </>
  );
}
