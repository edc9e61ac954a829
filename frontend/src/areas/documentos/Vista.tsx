// One document: its A4 print preview (the company's logo and data, the customer, the lines, the VAT summary,
// the totals and the payments, the certification line with the signature characters and, for an electronic
// invoice, the QR code of its verification address), printed through the shell, and its cancellation with a
// reason; sending it by e-mail and sharing it as a chat message (Partilha.tsx). A pro-forma, quotation or order
// still open is invoiced from here; once invoiced it says by which document.
import { Fragment, useEffect, useState } from 'react';
import { flushSync } from 'react-dom';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import { navegar } from '../../rotas';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoArea,
  ComCarga,
  Dialogo,
  ErroFormulario,
  QR,
  dataHora,
  formatarNumero,
  isoParaData,
  kwanzas,
  useAvisos,
} from '../../ui';
import { rodapeCertificacao, urlConsultaFe } from './certificacao';
import { textoIsencao, type DocumentoCompleto } from './metodos';
import { DialogoEmail, DialogoPartilha } from './Partilha';
import { concordar, enderecoFacturar, podeFacturar } from './tipos';

const ESTADOS_FE: Record<string, string> = {
  PENDENTE: 'Por enviar à AGT',
  ENVIADO: 'Enviado à AGT',
  VALIDO: 'Validado pela AGT',
  INVALIDO: 'Rejeitado pela AGT',
};

export function Vista({ id }: { id: number }) {
  const carga = useCarga('documentos.obter', { id });
  const { tem } = useSessao();
  const [anular, setAnular] = useState(false);
  const [partilhar, setPartilhar] = useState<'email' | 'mensagem' | null>(null);
  const avisos = useAvisos();
  return (
    <ComCarga carga={carga}>
      {(d) => (
        <>
          <CabecalhoPagina
            titulo={`${d.documento.tipo_desc} ${d.documento.numero_doc}`}
            descricao={
              d.documento.estado === 'A'
                ? `${concordar(d.documento.tipo_desc, 'Anulad')}: ${d.documento.motivo_anulacao ?? ''}`
                : `${concordar(d.documento.tipo_desc, 'Emitid')} em ${dataHora(d.documento.data_hora)} por ${d.documento.utilizador}`
            }
            accoes={
              <>
                <Botao onClick={() => navegar('/documentos')}>Voltar à lista</Botao>
                <Botao variante="primario" onClick={() => imprimir()}>
                  Imprimir
                </Botao>
                {d.documento.estado !== 'A' && (
                  <Botao onClick={() => setPartilhar('email')}>Enviar por email</Botao>
                )}
                <Botao onClick={() => setPartilhar('mensagem')}>Partilhar</Botao>
                {podeFacturar(d.documento, tem('vendas.fatura')) && (
                  <Botao onClick={() => navegar(enderecoFacturar(id))}>Facturar</Botao>
                )}
                {tem('documentos.anular') && d.documento.estado === 'N' && (
                  <Botao variante="perigo" onClick={() => setAnular(true)}>
                    Anular
                  </Botao>
                )}
              </>
            }
          />
          {d.fe && (
            <p className="chip info" data-estado-fe>
              {ESTADOS_FE[d.fe.estado] ?? d.fe.estado}
            </p>
          )}
          {d.documento.estado === 'F' && (
            <p className="alerta sucesso" data-facturado>
              {concordar(d.documento.tipo_desc, 'Facturad')}
              {d.derivados
                .filter((x) => x.estado !== 'A')
                .slice(0, 1)
                .map((x) => (
                  <Fragment key={x.id}>
                    {' '}
                    em <a href={'#/documentos/' + x.id}>{`${x.tipo_desc} ${x.numero_doc}`}</a>
                  </Fragment>
                ))}
              .
            </p>
          )}
          <FolhaVias d={d} />
          {partilhar === 'email' && (
            <DialogoEmail id={id} numero={d.documento.numero_doc} aoFechar={() => setPartilhar(null)} />
          )}
          {partilhar === 'mensagem' && (
            <DialogoPartilha id={id} numero={d.documento.numero_doc} aoFechar={() => setPartilhar(null)} />
          )}
          {anular && (
            <DialogoAnular
              numero={d.documento.numero_doc}
              aoFechar={() => setAnular(false)}
              aoAnular={async (motivo) => {
                await chamar('documentos.anular', { id, motivo });
                setAnular(false);
                avisos.sucesso(
                  `${d.documento.tipo_desc} ${d.documento.numero_doc} ${concordar(d.documento.tipo_desc, 'anulad')}.`,
                );
                await carga.recarregar();
              }}
            />
          )}
        </>
      )}
    </ComCarga>
  );
}

function DialogoAnular({
  numero,
  aoFechar,
  aoAnular,
}: {
  numero: string;
  aoFechar: () => void;
  aoAnular: (motivo: string) => Promise<void>;
}) {
  const [motivo, setMotivo] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  return (
    <Dialogo
      titulo={'Anular ' + numero}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        setAEnviar(true);
        aoAnular(motivo)
          .catch((e: unknown) => setErro(e instanceof Error ? e.message : String(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="perigo-cheio" type="submit" aTrabalhar={aEnviar}>
            Anular documento
          </Botao>
        </>
      }
    >
      <p>O documento fica com o seu número e assinatura, marcado como anulado; o que moveu é reposto.</p>
      <ErroFormulario mensagem={erro} />
      <CampoArea rotulo="Motivo da anulação" name="motivo" value={motivo} aoMudar={setMotivo} rows={3} />
    </Dialogo>
  );
}

const quantidade = (q: number) => formatarNumero(q);

/** The name each printed copy of a document carries, in the order they print. */
export function nomeVia(i: number): string {
  return ['Original', 'Duplicado', 'Triplicado', 'Quadruplicado'][i] ?? `${i + 1}.ª via`;
}

/** The document on screen, and on paper one page per copy its type asks for, each with its name. The other
 *  copies exist only while the page prints, so the screen shows the original alone. */
function FolhaVias({ d }: { d: DocumentoCompleto }) {
  const [aImprimir, setAImprimir] = useState(false);
  useEffect(() => {
    // Drawn before the print takes its picture of the page.
    const antes = () => flushSync(() => setAImprimir(true));
    const depois = () => setAImprimir(false);
    window.addEventListener('beforeprint', antes);
    window.addEventListener('afterprint', depois);
    return () => {
      window.removeEventListener('beforeprint', antes);
      window.removeEventListener('afterprint', depois);
    };
  }, []);
  const vias = aImprimir ? Math.min(4, Math.max(1, d.documento.vias || 1)) : 1;
  return (
    <div className="folha-vias">
      {Array.from({ length: vias }, (_, i) => (
        <FolhaA4 key={i} d={d} via={i} />
      ))}
    </div>
  );
}

/** The printed page of a document (`via`: which copy, 0 the original). */
export function FolhaA4({ d, via = 0 }: { d: DocumentoCompleto; via?: number }) {
  const doc = d.documento;
  const e = d.empresa;
  const cert = rodapeCertificacao(d);
  const url = d.fe ? urlConsultaFe(typeof d.fe.nif === 'string' ? d.fe.nif : '', doc.numero_doc) : null;
  const logo = typeof e.logo === 'string' && e.logo.startsWith('data:image/') ? e.logo : null;
  const transporte = doc.transporte && typeof doc.transporte === 'object' ? doc.transporte : null;
  return (
    <article
      className={'folha-a4' + (doc.formato === 'A5' ? ' a5' : '')}
      aria-label={via === 0 ? 'Pré-visualização da impressão' : nomeVia(via)}
    >
      {doc.estado === 'A' && <div className="marca-anulado">ANULADO</div>}
      <header className="folha-cabeca">
        <div className="folha-empresa">
          {logo && <img src={logo} alt="Logótipo" className="folha-logo" />}
          <div>
            <strong>{e.nome}</strong>
            <div>NIF {e.nif}</div>
            {e.endereco && <div>{e.endereco}</div>}
            {e.localidade && <div>{e.localidade}</div>}
            {(e.telefone || e.email) && <div>{[e.telefone, e.email].filter(Boolean).join(' · ')}</div>}
          </div>
        </div>
        <div className="folha-titulo">
          <h2>{doc.tipo_desc}</h2>
          <div className="folha-numero">{doc.numero_doc}</div>
          <div className="suave" data-via>
            {nomeVia(via)}
          </div>
        </div>
      </header>

      <section className="folha-dados">
        <div>
          <small>{doc.grupo === 'COMPRAS' ? 'Fornecedor' : 'Cliente'}</small>
          <strong>{doc.entidade_nome}</strong>
          <div>NIF {doc.entidade_nif || '—'}</div>
          {doc.entidade_endereco && <div>{doc.entidade_endereco}</div>}
        </div>
        <dl>
          <dt>Data</dt>
          <dd>{isoParaData(doc.data_emissao)}</dd>
          {doc.data_vencimento && (
            <>
              <dt>Vencimento</dt>
              <dd>{isoParaData(doc.data_vencimento)}</dd>
            </>
          )}
          {doc.doc_origem && (
            <>
              <dt>Origem</dt>
              <dd>{doc.doc_origem}</dd>
            </>
          )}
          {doc.doc_externo && (
            <>
              <dt>Doc. do fornecedor</dt>
              <dd>{doc.doc_externo}</dd>
            </>
          )}
          {doc.doc_externo_data && (
            <>
              <dt>Data do doc. do fornecedor</dt>
              <dd data-data-fornecedor>{isoParaData(doc.doc_externo_data)}</dd>
            </>
          )}
          {doc.doc_manual && (
            <>
              <dt>Documento manual</dt>
              <dd>{doc.doc_manual}</dd>
            </>
          )}
          {doc.referencia && (
            <>
              <dt>Referência</dt>
              <dd>{doc.referencia}</dd>
            </>
          )}
          {doc.moeda && doc.moeda !== 'AOA' && (
            <>
              <dt>Moeda</dt>
              <dd>
                {doc.moeda} (câmbio {formatarNumero(doc.cambio ?? 0)})
              </dd>
            </>
          )}
        </dl>
      </section>

      {d.linhas.length > 0 && (
        <table className="folha-tabela">
          <thead>
            <tr>
              <th>Referência</th>
              <th>Descrição</th>
              <th className="num">Qtd.</th>
              <th className="num">Preço unit.</th>
              <th className="num">Desc.</th>
              <th className="num">IVA</th>
              <th className="num">Total</th>
            </tr>
          </thead>
          <tbody>
            {d.linhas.map((l) => (
              <tr key={l.linha}>
                <td className="mono">{l.referencia}</td>
                <td>
                  {l.descricao}
                  {l.lote && (
                    <div className="suave" data-lote>
                      Lote {l.lote}
                      {l.validade && ` · validade ${isoParaData(l.validade)}`}
                    </div>
                  )}
                  {l.motivo_isencao && (
                    <div className="suave" data-isencao>
                      Isenção: {textoIsencao(l.motivo_isencao, l.motivo_isencao_descricao)}
                    </div>
                  )}
                </td>
                <td className="num">
                  {quantidade(l.quantidade)} {l.unidade ?? ''}
                </td>
                <td className="num">{kwanzas(l.pvp_unitario ?? l.preco_unitario)}</td>
                <td className="num">{l.desconto_pct ? formatarNumero(l.desconto_pct, 2) + ' %' : ''}</td>
                <td className="num">
                  {formatarNumero(l.taxa_iva_pct)} %{l.motivo_isencao ? ` (${l.motivo_isencao})` : ''}
                </td>
                <td className="num">{kwanzas(l.total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      {d.liquidacoes.length > 0 && (
        <table className="folha-tabela">
          <thead>
            <tr>
              <th>Documento liquidado</th>
              <th>Data</th>
              <th className="num">Total</th>
              <th className="num">Liquidado</th>
            </tr>
          </thead>
          <tbody>
            {d.liquidacoes.map((l) => (
              <tr key={l.id}>
                <td>{l.numero_doc}</td>
                <td>{isoParaData(l.data_emissao)}</td>
                <td className="num">{kwanzas(l.total)}</td>
                <td className="num">{kwanzas(l.valor)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      <section className="folha-rodape-valores">
        <div>
          {d.resumo_iva.length > 0 && (
            <table className="folha-tabela compacta" aria-label="Resumo do IVA">
              <thead>
                <tr>
                  <th>Taxa</th>
                  <th className="num">Base</th>
                  <th className="num">IVA</th>
                </tr>
              </thead>
              <tbody>
                {d.resumo_iva.map((r) => (
                  <tr key={r.taxa + (r.motivo_isencao ?? '')}>
                    <td>
                      {formatarNumero(r.taxa)} %{r.motivo_isencao ? ` (${r.motivo_isencao})` : ''}
                    </td>
                    <td className="num">{kwanzas(r.base)}</td>
                    <td className="num">{kwanzas(r.iva)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {d.custos.length > 0 && (
            <table className="folha-tabela compacta" aria-label="Custos adicionais">
              <thead>
                <tr>
                  <th>Custo adicional</th>
                  <th className="num">Valor</th>
                </tr>
              </thead>
              <tbody>
                {d.custos.map((c, i) => (
                  <tr key={i}>
                    <td>
                      {c.tipo_desc}
                      {c.descricao ? ` — ${c.descricao}` : ''}
                    </td>
                    <td className="num">{kwanzas(c.valor)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          {d.pagamentos.length > 0 && (
            <table className="folha-tabela compacta" aria-label="Pagamentos">
              <thead>
                <tr>
                  <th>Pagamento</th>
                  <th className="num">Valor</th>
                </tr>
              </thead>
              <tbody>
                {d.pagamentos.map((p, i) => (
                  <tr key={i}>
                    <td>
                      {p.descricao}
                      {p.moeda && p.valor_moeda
                        ? ` (${formatarNumero(p.valor_moeda / 100, 2)} ${p.moeda} a ${formatarNumero(p.cambio ?? 0)})`
                        : ''}
                    </td>
                    <td className="num">{kwanzas(p.valor)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
        <dl className="totais">
          <dt>Ilíquido</dt>
          <dd>{kwanzas(doc.total_bruto)}</dd>
          <dt>Descontos</dt>
          <dd>{kwanzas(doc.total_desconto)}</dd>
          <dt>Base tributável</dt>
          <dd>{kwanzas(doc.total_liquido)}</dd>
          <dt>IVA</dt>
          <dd>{kwanzas(doc.total_iva)}</dd>
          {d.retencoes.map((r) => (
            <Fragment key={r.codigo}>
              <dt>
                {r.descricao} ({formatarNumero(r.percentagem)} %)
              </dt>
              <dd>−{kwanzas(r.valor)}</dd>
            </Fragment>
          ))}
          <dt className="total">{doc.prefixo_extenso ?? 'Total'}</dt>
          <dd className="total" data-total-documento>
            {kwanzas(doc.total)}
          </dd>
          {(doc.troco ?? 0) > 0 && (
            <>
              <dt>Entregue</dt>
              <dd>{kwanzas(doc.valor_entregue)}</dd>
              <dt>Troco</dt>
              <dd>{kwanzas(doc.troco)}</dd>
            </>
          )}
        </dl>
      </section>

      {transporte && (
        <section className="folha-notas">
          <strong>Transporte: </strong>
          {Object.entries(transporte)
            .map(([k, v]) => `${k.replace('_', ' ')}: ${String(v)}`)
            .join(' · ')}
        </section>
      )}
      {doc.observacoes && <section className="folha-notas">{doc.observacoes}</section>}
      {doc.motivo && <section className="folha-notas">Motivo: {doc.motivo}</section>}
      {doc.texto_rodape && <section className="folha-notas">{doc.texto_rodape}</section>}

      <footer className="folha-fim">
        <div>
          {cert && <div data-certificacao>{cert}</div>}
          {e.rodape && <div>{e.rodape}</div>}
          {doc.autorizado_por_nome && <div>Autorizado por {doc.autorizado_por_nome}</div>}
          <div className="suave">Operador: {doc.utilizador}</div>
        </div>
        {url && (
          <div className="folha-qr">
            <QR texto={url} tamanho={96} rotulo="Código QR de verificação na AGT" />
            <small>Verifique na AGT</small>
          </div>
        )}
      </footer>
    </article>
  );
}
