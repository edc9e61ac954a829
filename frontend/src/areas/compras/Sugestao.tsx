// What to order: the stocked products whose stock and open orders do not cover the coming days of their
// average sales, or that fell to their minimum, with the quantity, its cost and the last supplier.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  CampoNumero,
  Cartao,
  Tabela,
  Vazio,
  formatarNumero,
  kwanzas,
  valorNumero,
  type Coluna,
} from '../../ui';
import type { LinhaSugestao } from './metodos';

export function Sugestao() {
  const [dias, setDias] = useState('30');
  const [cobertura, setCobertura] = useState('15');
  const carga = useCarga('compras.sugestao', {
    dias: valorNumero(dias, { decimais: 0 }) ?? 30,
    cobertura: valorNumero(cobertura, { decimais: 0 }) ?? 15,
  });
  const linhas = carga.dados?.linhas;
  const total = (linhas ?? []).reduce((s, l) => s + (l.valor ?? 0), 0);
  const colunas: Coluna<LinhaSugestao>[] = [
    { chave: 'fornecedor', titulo: 'Fornecedor', valor: (l) => l.fornecedor ?? '—' },
    { chave: 'descricao', titulo: 'Artigo', mostrar: (l) => `${l.referencia} ${l.descricao}` },
    { chave: 'stock', titulo: 'Stock', numerica: true, mostrar: (l) => formatarNumero(l.stock) },
    {
      chave: 'media_diaria',
      titulo: 'Venda/dia',
      numerica: true,
      prioridade: 2,
      mostrar: (l) => formatarNumero(l.media_diaria, 2),
    },
    { chave: 'sugerido', titulo: 'A encomendar', numerica: true, mostrar: (l) => formatarNumero(l.sugerido) },
    { chave: 'valor', titulo: 'Custo', numerica: true, prioridade: 2, mostrar: (l) => kwanzas(l.valor) },
  ];
  return (
    <>
      <CabecalhoPagina
        titulo="Sugestão de compras"
        descricao="O que encomendar para o stock chegar aos próximos dias, pela média de vendas."
        accoes={
          <Botao variante="primario" onClick={() => navegar('/emitir?tipo=VNE')}>
            Nova encomenda a fornecedor
          </Botao>
        }
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoNumero
            rotulo="Média dos últimos (dias)"
            valor={dias}
            aoMudar={setDias}
            minimo={1}
            maximo={365}
          />
          <CampoNumero
            rotulo="Cobrir (dias)"
            valor={cobertura}
            aoMudar={setCobertura}
            minimo={1}
            maximo={365}
          />
        </div>
        <p>
          Valor estimado: <strong>{kwanzas(total)}</strong>
        </p>
      </Cartao>
      <Tabela
        rotulo="Sugestão de compras"
        colunas={colunas}
        carga={{ ...carga, dados: linhas }}
        chave={(l) => l.artigo_id}
        vazio={<Vazio titulo="Nada a encomendar: o stock cobre o período." />}
      />
    </>
  );
}
