// What is owed both ways: the customers' open documents ("/contas/receber") and those of the suppliers
// ("/contas/pagar"), with the totals per entity and, on demand, only the overdue documents. Each entity opens
// its statement.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { useRota } from '../../rotas';
import { CabecalhoPagina, Caixa, Cartao, Tabela, Vazio, kwanzas, contagem, type Coluna } from '../../ui';

interface DocumentoAberto {
  id: number;
  numero_doc: string;
  tipo_desc: string;
  data_emissao: string;
  data_vencimento: string | null;
  entidade_id: number | null;
  entidade_nome: string | null;
  valor_pendente: number;
  total: number;
  dias_atraso: number;
}

interface EntidadeAberta {
  entidade_id: number | null;
  entidade_nome: string | null;
  entidade_nif: string | null;
  documentos: number;
  total: number;
  vencido: number;
}

const dataPt = (iso: string | null) =>
  iso ? `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}` : '—';

export function Contas() {
  const pagar = useRota() === '/contas/pagar';
  const [vencidos, setVencidos] = useState(false);
  const carga = useCarga('contas.pendentes', { tipo: pagar ? 'F' : 'C', vencidos });
  const base = pagar ? '/fornecedores/' : '/clientes/';
  const entidades = {
    dados: carga.dados?.entidades as EntidadeAberta[] | undefined,
    carregando: carga.carregando,
    erro: carga.erro,
    recarregar: carga.recarregar,
  };
  const documentos = {
    dados: carga.dados?.documentos as unknown as DocumentoAberto[] | undefined,
    carregando: carga.carregando,
    erro: carga.erro,
    recarregar: carga.recarregar,
  };
  const colEntidades: Coluna<EntidadeAberta>[] = [
    { chave: 'entidade_nome', titulo: pagar ? 'Fornecedor' : 'Cliente', valor: (e) => e.entidade_nome ?? '' },
    { chave: 'entidade_nif', titulo: 'NIF', prioridade: 3, valor: (e) => e.entidade_nif ?? '' },
    { chave: 'documentos', titulo: 'Documentos', numerica: true, prioridade: 2 },
    { chave: 'total', titulo: 'Em aberto', numerica: true, mostrar: (e) => kwanzas(e.total) },
    { chave: 'vencido', titulo: 'Vencido', numerica: true, mostrar: (e) => kwanzas(e.vencido) },
  ];
  const colDocumentos: Coluna<DocumentoAberto>[] = [
    { chave: 'numero_doc', titulo: 'Documento' },
    { chave: 'entidade_nome', titulo: pagar ? 'Fornecedor' : 'Cliente', valor: (d) => d.entidade_nome ?? '' },
    {
      chave: 'data_vencimento',
      titulo: 'Vencimento',
      valor: (d) => d.data_vencimento ?? d.data_emissao,
      mostrar: (d) => dataPt(d.data_vencimento ?? d.data_emissao),
    },
    {
      chave: 'dias_atraso',
      titulo: 'Atraso',
      numerica: true,
      mostrar: (d) => (d.dias_atraso > 0 ? contagem(d.dias_atraso, 'dia', 'dias') : ''),
    },
    {
      chave: 'valor_pendente',
      titulo: 'Em aberto',
      numerica: true,
      mostrar: (d) => kwanzas(d.valor_pendente),
    },
  ];
  return (
    <>
      <CabecalhoPagina
        titulo={pagar ? 'Contas a pagar' : 'Contas a receber'}
        descricao={
          pagar
            ? 'O que falta pagar aos fornecedores.'
            : 'O que os clientes ainda devem, com o que já venceu.'
        }
      />
      <Cartao titulo="Por entidade">
        <Tabela
          rotulo="Em aberto por entidade"
          colunas={colEntidades}
          carga={entidades}
          chave={(e) => e.entidade_id ?? 0}
          aoAbrir={(e) => {
            if (e.entidade_id) window.location.hash = '#' + base + e.entidade_id;
          }}
          vazio={<Vazio titulo="Nada em aberto." />}
        />
      </Cartao>
      <Cartao titulo="Documentos em aberto">
        <Caixa rotulo="Só os vencidos" marcada={vencidos} aoMudar={setVencidos} />
        <Tabela
          rotulo="Documentos em aberto"
          colunas={colDocumentos}
          carga={documentos}
          chave={(d) => d.id}
          aoAbrir={(d) => (window.location.hash = '#/documentos/' + d.id)}
          vazio={<Vazio titulo="Nenhum documento." />}
        />
      </Cartao>
    </>
  );
}
