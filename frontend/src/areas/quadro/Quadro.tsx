// The board of pre-sale documents: on the sales side pro-formas, quotations and customer orders, on the
// purchases side orders and quotations of suppliers, in three columns: still open (an open one past its date
// stands out), converted (with the document it became) and annulled. "Desde" narrows the converted and
// annulled ones to those issued from that day; the open ones always show. An open pro-forma, quotation or
// order is invoiced from its card.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  CampoData,
  Cartao,
  ComCarga,
  Separadores,
  Vazio,
  diaIso,
  formatarNumero,
  isoParaData,
  kwanzas,
  soDatas,
} from '../../ui';
import type { DocumentoQuadro } from './metodos';
import { enderecoFacturar, podeFacturar } from '../documentos/tipos';

const COLUNAS: Array<{ estado: string; titulo: string; vazio: string }> = [
  { estado: 'N', titulo: 'Em aberto', vazio: 'Nada em aberto.' },
  { estado: 'F', titulo: 'Convertidos', vazio: 'Nenhum convertido.' },
  { estado: 'A', titulo: 'Anulados', vazio: 'Nenhum anulado.' },
];

export function Quadro() {
  const [grupo, setGrupo] = useState<'VENDAS' | 'COMPRAS'>('VENDAS');
  const [desde, setDesde] = useState(diaIso(90));
  const carga = useCarga('documentos.quadro', { grupo, desde: desde || null });
  return (
    <>
      <CabecalhoPagina
        titulo="Propostas e encomendas"
        descricao="O que ainda está em aberto, o que já se converteu em documento e o que foi anulado."
      />
      <Separadores
        rotulo="Lado"
        actual={grupo}
        aoMudar={(g) => setGrupo(g as 'VENDAS' | 'COMPRAS')}
        lista={[
          { chave: 'VENDAS', titulo: 'Pró-formas, orçamentos e encomendas' },
          { chave: 'COMPRAS', titulo: 'Encomendas e orçamentos de fornecedores' },
        ]}
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoData
            rotulo="Convertidos e anulados desde"
            name="desde"
            valor={desde}
            aoMudar={soDatas(setDesde)}
            ajuda="Vazio: todos. Os que estão em aberto mostram-se sempre."
          />
        </div>
      </Cartao>
      <ComCarga carga={carga}>{(docs) => <Colunas docs={docs} />}</ComCarga>
    </>
  );
}

function Colunas({ docs }: { docs: DocumentoQuadro[] }) {
  const { tem } = useSessao();
  if (docs.length === 0) return <Vazio titulo="Nenhum documento." />;
  const hoje = diaIso(0);
  return (
    <div className="quadro">
      {COLUNAS.map((c) => {
        const lista = docs.filter((d) => d.estado === c.estado);
        return (
          <section key={c.estado} className="quadro-coluna" aria-label={c.titulo}>
            <h2>
              {c.titulo} <span className="chip info">{formatarNumero(lista.length)}</span>
            </h2>
            {lista.length === 0 ? (
              <p className="suave">{c.vazio}</p>
            ) : (
              <ul>
                {lista.map((d) => (
                  <li key={d.id}>
                    <CartaoDocumento
                      d={d}
                      vencido={d.estado === 'N' && !!d.data_vencimento && d.data_vencimento < hoje}
                    />
                    {podeFacturar(d, tem('vendas.fatura')) && (
                      <Botao
                        tamanho="pequeno"
                        className="quadro-accao"
                        aria-label={'Facturar ' + d.numero_doc}
                        onClick={() => navegar(enderecoFacturar(d.id))}
                      >
                        Facturar
                      </Botao>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </section>
        );
      })}
    </div>
  );
}

function CartaoDocumento({ d, vencido }: { d: DocumentoQuadro; vencido: boolean }) {
  return (
    <a className={'quadro-cartao' + (vencido ? ' vencido' : '')} href={'#/documentos/' + d.id}>
      <div className="quadro-linha">
        <strong>{d.numero_doc}</strong>
        <strong>{kwanzas(d.total)}</strong>
      </div>
      <div>{d.entidade_nome ?? '—'}</div>
      <small>
        {d.tipo_desc} · {isoParaData(d.data_emissao)}
        {d.data_vencimento && ` · válido até ${isoParaData(d.data_vencimento)}`}
        {vencido && ' · fora do prazo'}
        {d.convertido_em && ` · passou a ${d.convertido_em}`}
        {d.importado === 1 && ' · importado'}
      </small>
    </a>
  );
}
