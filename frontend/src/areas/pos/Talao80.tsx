// The 80 mm receipt as a page, for a station without a thermal printer: printed through the shell. Of the
// money handed over it prints what the thermal receipt prints (talao.ts).
import { Fragment } from 'react';
import { QR, formatarNumero, isoParaData, kwanzas } from '../../ui';
import { rodapeCertificacao, urlConsultaFe } from '../documentos/certificacao';
import { textoIsencao, type DocumentoCompleto } from '../documentos/metodos';
import { RetidoNoTalao } from './Retido';
import { pagamentosDoTalao } from './talao';

export function Talao80({ d }: { d: DocumentoCompleto }) {
  const doc = d.documento;
  const cert = rodapeCertificacao(d);
  const dinheiro = pagamentosDoTalao(d);
  const url = d.fe ? urlConsultaFe(typeof d.fe.nif === 'string' ? d.fe.nif : '', doc.numero_doc) : null;
  return (
    <article className="talao-80 relatorio-impressao" aria-label="Talão">
      <header>
        <strong>{d.empresa.nome}</strong>
        <div>NIF {d.empresa.nif}</div>
        {d.empresa.endereco && <div>{d.empresa.endereco}</div>}
      </header>
      <div className="talao-titulo">
        {doc.tipo_desc} {doc.numero_doc}
      </div>
      <div>
        {isoParaData(doc.data_emissao)} · {doc.entidade_nome} · NIF {doc.entidade_nif || '—'}
      </div>
      <table>
        <tbody>
          {d.linhas.map((l) => (
            <tr key={l.linha}>
              <td>
                {l.descricao}
                <div>
                  {formatarNumero(l.quantidade)} × {kwanzas(l.pvp_unitario ?? l.preco_unitario)}
                  {l.desconto_pct ? ` −${formatarNumero(l.desconto_pct, 2)} %` : ''}
                </div>
                {l.motivo_isencao && (
                  <div>
                    IVA {formatarNumero(l.taxa_iva_pct)} %:{' '}
                    {textoIsencao(l.motivo_isencao, l.motivo_isencao_descricao)}
                  </div>
                )}
              </td>
              <td className="num">{kwanzas(l.total)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <dl className="totais">
        {d.resumo_iva.map((r) => (
          <Fragment key={r.taxa + (r.motivo_isencao ?? '')}>
            <dt>IVA {formatarNumero(r.taxa)} %</dt>
            <dd>{kwanzas(r.iva)}</dd>
          </Fragment>
        ))}
        <dt className="total">Total</dt>
        <dd className="total">{kwanzas(doc.total)}</dd>
        <RetidoNoTalao d={d} />
        {dinheiro.entregue !== null && (
          <>
            <dt>Valor Entregue</dt>
            <dd data-valor-entregue>{kwanzas(dinheiro.entregue)}</dd>
          </>
        )}
        {dinheiro.troco !== null && (
          <>
            <dt>Troco</dt>
            <dd data-troco-talao>{kwanzas(dinheiro.troco)}</dd>
          </>
        )}
      </dl>
      {dinheiro.linhas.length > 0 && (
        <section aria-label="Modo de Pagamento">
          <div className="talao-seccao">Modo de Pagamento</div>
          <dl className="totais">
            {dinheiro.linhas.map((p, i) => (
              <Fragment key={i}>
                <dt>
                  {p.rotulo}
                  {p.cambio && <div>{p.cambio}</div>}
                </dt>
                <dd>{kwanzas(p.valor)}</dd>
              </Fragment>
            ))}
          </dl>
        </section>
      )}
      {cert && <div className="talao-cert">{cert}</div>}
      {url && <QR texto={url} tamanho={120} rotulo="Código QR de verificação na AGT" />}
      <div>Operador: {doc.utilizador}</div>
    </article>
  );
}
