// Lots with their expiry: days to expiry, the expired and those inside their article's warning period
// marked; filters by warehouse, by a horizon in days and by lots still holding stock.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import {
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoSelecao,
  Cartao,
  Tabela,
  formatarNumero,
  isoParaData,
  valorNumero,
  type Coluna,
} from '../../ui';
import type { Lote } from './metodos';
import { estadoValidade } from './validade';
import { useTabelas } from '../artigos/useTabelas';

export function Lotes() {
  const tabelas = useTabelas();
  const [armazem, setArmazem] = useState('');
  const [dias, setDias] = useState('');
  const [comStock, setComStock] = useState(true);
  const lista = useCarga('lotes.listar', {
    armazem_id: armazem ? Number(armazem) : null,
    dias: valorNumero(dias, { decimais: 0 }),
    com_stock: comStock,
  });
  const colunas: Coluna<Lote>[] = [
    { chave: 'lote', titulo: 'Lote', semQuebra: true },
    { chave: 'descricao', titulo: 'Artigo', mostrar: (l) => `${l.referencia} — ${l.descricao}` },
    { chave: 'armazem', titulo: 'Armazém', prioridade: 2 },
    {
      chave: 'validade',
      titulo: 'Validade',
      semQuebra: true,
      mostrar: (l) => (l.validade ? isoParaData(l.validade) : '—'),
    },
    {
      chave: 'dias_validade',
      titulo: 'Dias',
      numerica: true,
      mostrar: (l) => {
        const e = estadoValidade(l.dias_validade, l.aviso_validade_dias);
        if (e === 'sem') return '—';
        if (e === 'expirado') return <span className="chip mau">Expirado há {-l.dias_validade!} d</span>;
        if (e === 'proximo') return <span className="chip atencao">{l.dias_validade} d</span>;
        return String(l.dias_validade);
      },
    },
    {
      chave: 'quantidade',
      titulo: 'Quantidade',
      numerica: true,
      mostrar: (l) => formatarNumero(l.quantidade),
    },
  ];
  return (
    <>
      <CabecalhoPagina
        titulo="Lotes e validades"
        descricao="Os lotes dos artigos com validade: os expirados e os que estão perto de expirar ficam assinalados."
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Armazém"
            name="armazem"
            value={armazem}
            aoMudar={setArmazem}
            opcoes={[
              { valor: '', rotulo: 'Todos' },
              ...(tabelas.armazens ?? []).map((a) => ({
                valor: String(a.id),
                rotulo: a.nome ?? String(a.id),
              })),
            ]}
          />
          <CampoNumero
            rotulo="Expiram em (dias)"
            name="dias"
            decimais={0}
            minimo={0}
            valor={dias}
            aoMudar={setDias}
            ajuda="Vazio: todos."
          />
          <div className="alinhado-campo">
            <Caixa rotulo="Só lotes com stock" marcada={comStock} aoMudar={setComStock} />
          </div>
        </div>
      </Cartao>
      <Tabela
        rotulo="Lotes"
        colunas={colunas}
        carga={lista}
        chave={(l) => l.id}
        classeLinha={(l) =>
          estadoValidade(l.dias_validade, l.aviso_validade_dias) === 'expirado'
            ? 'fora-de-validade'
            : undefined
        }
        vazio={<p className="estado-vazio">Nenhum lote corresponde ao filtro.</p>}
      />
    </>
  );
}
