// The documents screen: the list with its filters (period, group, type, state, a search by number, name or
// tax number), a pro-forma, quotation or order still open invoiced from its row, and, at "/documentos/<id>",
// the document itself.
import { useState } from 'react';
import { pode } from '../../estado/menu';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { navegar, useRota } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  CampoData,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Tabela,
  Vazio,
  dataHora,
  diaIso,
  kwanzas,
  useAdiado,
  soDatas,
  type Coluna,
} from '../../ui';
import { useTabelas } from '../artigos/useTabelas';
import type { DocumentoLista } from './metodos';
import { PERMISSOES_EMITIR, concordar, enderecoFacturar, podeFacturar } from './tipos';
import { Vista } from './Vista';

export const ESTADOS: Record<string, string> = { N: 'Normal', A: 'Anulado', F: 'Facturado' };

export function Documentos() {
  const rota = useRota();
  const m = /^\/documentos\/(\d+)$/.exec(rota);
  if (m) return <Vista id={Number(m[1])} />;
  return <Lista />;
}

function Lista() {
  const { sessao } = useSessao();
  const tabelas = useTabelas();
  const [de, setDe] = useState(diaIso(30));
  const [ate, setAte] = useState(diaIso(0));
  const [grupo, setGrupo] = useState('');
  const [tipo, setTipo] = useState('');
  const [estado, setEstado] = useState('');
  const [q, setQ] = useState('');
  const procura = useAdiado(q.trim());
  const lista = useCarga('documentos.listar', {
    de: de || null,
    ate: ate || null,
    grupo: grupo || null,
    tipo: tipo || null,
    estado: estado || null,
    q: procura || null,
  });
  const tipos = (tabelas.tipos_documento ?? []).filter((t) => !grupo || t.grupo === grupo);
  const facturar = pode(sessao?.permissoes ?? [], 'vendas.fatura');

  const colunas: Coluna<DocumentoLista>[] = [
    {
      chave: 'numero_doc',
      titulo: 'Número',
      semQuebra: true,
      mostrar: (d) => (
        <>
          <strong>{d.numero_doc}</strong>
          {d.estado === 'A' && <span className="chip mau ao-lado">Anulado</span>}
          {d.estado === 'F' && <span className="chip ok ao-lado">{concordar(d.tipo_desc, 'Facturad')}</span>}
        </>
      ),
    },
    { chave: 'tipo_desc', titulo: 'Tipo', prioridade: 2 },
    {
      chave: 'data_hora',
      titulo: 'Data',
      semQuebra: true,
      valor: (d) => d.data_hora,
      mostrar: (d) => dataHora(d.data_hora),
    },
    { chave: 'entidade_nome', titulo: 'Cliente / fornecedor' },
    { chave: 'entidade_nif', titulo: 'NIF', prioridade: 3, semQuebra: true },
    { chave: 'total', titulo: 'Total', numerica: true, semQuebra: true, mostrar: (d) => kwanzas(d.total) },
    {
      chave: 'valor_pendente',
      titulo: 'Em aberto',
      numerica: true,
      semQuebra: true,
      prioridade: 2,
      mostrar: (d) => (d.valor_pendente > 0 ? kwanzas(d.valor_pendente) : '—'),
    },
    { chave: 'utilizador', titulo: 'Utilizador', prioridade: 3 },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Documentos"
        descricao="Facturas, recibos, compras e movimentos de stock emitidos."
        accoes={
          pode(sessao?.permissoes ?? [], PERMISSOES_EMITIR) ? (
            <Botao variante="primario" onClick={() => navegar('/emitir')}>
              Novo documento
            </Botao>
          ) : undefined
        }
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoData rotulo="De" name="de" valor={de} aoMudar={soDatas(setDe)} />
          <CampoData rotulo="Até" name="ate" valor={ate} aoMudar={soDatas(setAte)} />
          <CampoSelecao
            rotulo="Área"
            name="grupo"
            value={grupo}
            aoMudar={(g) => {
              setGrupo(g);
              setTipo('');
            }}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              { valor: 'VENDAS', rotulo: 'Vendas' },
              { valor: 'COMPRAS', rotulo: 'Compras' },
              { valor: 'STOCK', rotulo: 'Stock' },
            ]}
          />
          <CampoSelecao
            rotulo="Tipo"
            name="tipo"
            value={tipo}
            aoMudar={setTipo}
            opcoes={[
              { valor: '', rotulo: 'Todos' },
              ...tipos.map((t) => ({ valor: t.codigo, rotulo: t.descricao })),
            ]}
          />
          <CampoSelecao
            rotulo="Estado"
            name="estado"
            value={estado}
            aoMudar={setEstado}
            opcoes={[
              { valor: '', rotulo: 'Todos' },
              ...Object.entries(ESTADOS).map(([valor, rotulo]) => ({ valor, rotulo })),
            ]}
          />
          <CampoTexto rotulo="Procurar" name="q" value={q} aoMudar={setQ} placeholder="Número, nome ou NIF" />
        </div>
      </Cartao>
      <Tabela
        rotulo="Documentos"
        colunas={colunas}
        carga={lista}
        chave={(d) => d.id}
        pesquisa={false}
        aoAbrir={(d) => navegar('/documentos/' + d.id)}
        accoes={
          facturar
            ? (d) =>
                podeFacturar(d, true) ? (
                  <Botao
                    tamanho="pequeno"
                    aria-label={'Facturar ' + d.numero_doc}
                    onClick={() => navegar(enderecoFacturar(d.id))}
                  >
                    Facturar
                  </Botao>
                ) : null
            : undefined
        }
        classeLinha={(d) => (d.estado === 'A' ? 'anulado' : undefined)}
        vazio={<Vazio titulo="Nenhum documento no período." />}
      />
    </>
  );
}
