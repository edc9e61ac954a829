// The origin of a credit note: a search among the invoices of its side, then the lines it may still credit.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { Botao, CampoTexto, Cartao, dataHora, formatarNumero, kwanzas } from '../../ui';
import { linhaACreditar, type EntidadeEscolhida, type LinhaEditor } from './editorEstado';
import type { DocumentoLista, TipoDocumento } from './metodos';
import { origemCreditavel } from './tipos';

/** The origin of a credit note: a search among the invoices of its side, then its creditable lines. */
export function Origem({
  tipo,
  entidade,
  origem,
  aoEscolher,
  aoCreditar,
  comIva,
}: {
  tipo: TipoDocumento;
  entidade: EntidadeEscolhida | null;
  origem: DocumentoLista | null;
  aoEscolher: (o: DocumentoLista | null) => void;
  aoCreditar: (linhas: Omit<LinhaEditor, 'chave'>[]) => void;
  comIva: boolean;
}) {
  const [q, setQ] = useState('');
  const candidatos = useCarga(origem ? null : 'documentos.listar', {
    grupo: tipo.grupo,
    estado: 'N',
    q: q.trim() || null,
    entidade_id: entidade?.id ?? null,
    limite: 50,
  });
  const creditavel = useCarga(origem ? 'documentos.creditavel' : null, { id: origem?.id ?? 0 });
  const doc = useCarga(origem ? 'documentos.obter' : null, { id: origem?.id ?? 0 });

  if (!origem) {
    const lista = (candidatos.dados ?? []).filter((d) => origemCreditavel(tipo, d)).slice(0, 10);
    return (
      <Cartao titulo="Documento de origem">
        <CampoTexto
          rotulo="Procurar o documento a creditar"
          data-procura
          value={q}
          aoMudar={setQ}
          placeholder="Número, cliente ou NIF"
        />
        {candidatos.erro && <p className="erro-campo">{candidatos.erro}</p>}
        <ul className="resultados" aria-label="Documentos que se podem creditar">
          {lista.map((d) => (
            <li key={d.id}>
              <button type="button" onClick={() => aoEscolher(d)}>
                <strong>{d.numero_doc}</strong> {d.entidade_nome}{' '}
                <span className="suave">
                  {dataHora(d.data_hora)} · {kwanzas(d.total)}
                </span>
              </button>
            </li>
          ))}
          {candidatos.dados && lista.length === 0 && <li className="suave">Nenhum documento.</li>}
        </ul>
      </Cartao>
    );
  }

  const creditarTudo = () => {
    if (!creditavel.dados || !doc.dados) return;
    const linhas = doc.dados.linhas;
    aoCreditar(
      creditavel.dados.artigos.filter((a) => a.disponivel > 0).map((a) => linhaACreditar(a, linhas, comIva)),
    );
  };

  return (
    <Cartao
      titulo={'A creditar: ' + origem.numero_doc}
      accoes={
        <Botao tamanho="pequeno" onClick={() => aoEscolher(null)}>
          Mudar
        </Botao>
      }
    >
      {creditavel.erro && <p className="erro-campo">{creditavel.erro}</p>}
      {creditavel.dados && (
        <>
          <table className="tabela" aria-label="Linhas que se podem creditar">
            <thead>
              <tr>
                <th>Artigo</th>
                <th className="num">Facturado</th>
                <th className="num">Já creditado</th>
                <th className="num">Disponível</th>
              </tr>
            </thead>
            <tbody>
              {creditavel.dados.artigos.map((a) => (
                <tr key={a.artigo_id}>
                  <td>{a.descricao}</td>
                  <td className="num">{formatarNumero(a.facturado)}</td>
                  <td className="num">{formatarNumero(a.creditado)}</td>
                  <td className="num">{formatarNumero(a.disponivel)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p>
            Ainda por creditar: <strong>{kwanzas(creditavel.dados.disponivel)}</strong> de{' '}
            {kwanzas(creditavel.dados.total)}.
          </p>
          <div className="linha-accoes">
            <Botao onClick={creditarTudo} disabled={!doc.dados}>
              Creditar o disponível
            </Botao>
          </div>
        </>
      )}
    </Cartao>
  );
}
