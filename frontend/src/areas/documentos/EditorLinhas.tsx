// The document editor's lines: the articles with quantity, price and discount and the global discount, the lot
// and expiry of an article that keeps lots in a document that brings it in or counts it, and in a count the
// quantity recorded and the difference; for a receipt, the open documents it settles; for an advance, its
// amount; the withholdings; and the additional costs of a purchase.
import { useEffect, useState } from 'react';
import { chamar } from '../../estado/api';
import {
  Botao,
  CampoData,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  formatarKz,
  formatarNumero,
  isoParaData,
  kwanzas,
} from '../../ui';
import type { Artigo } from '../artigos/metodos';
import { escritoComIva, precoDeVenda } from '../artigos/precos';
import { arredondar } from './calculo';
import {
  contaStock,
  lerNumeroOuNulo,
  mudarTexto,
  pedeLote,
  type ContextoEditor,
  type EstadoEditor,
  type LinhaEditor,
  type Previa,
} from './editorEstado';
import type { ParteEditor } from './EditorCabecalho';
import { ProcuraArtigo } from './Escolhas';
import type { Auxiliares, TipoDocumento } from './metodos';

/** The catalogue price of an article for this document, in cêntimos of kwanza. */
function precoCatalogo(a: Artigo, e: EstadoEditor, c: ContextoEditor): number {
  const { tipo, comIva } = c;
  if (!tipo) return 0;
  if (tipo.grupo === 'STOCK') return (a as Artigo & { custo_medio?: number }).custo_medio ?? a.custo ?? 0;
  if (tipo.grupo === 'COMPRAS') return a.custo ?? 0;
  const nivel = e.entidade?.nivel_preco ?? 1;
  const porNivel = [a.preco1, a.preco2, a.preco3, a.preco4];
  const pvps = [a.pvp1, a.pvp2, a.pvp3, a.pvp4];
  const i = nivel >= 2 && nivel <= 4 && (porNivel[nivel - 1] ?? 0) > 0 ? nivel - 1 : 0;
  const preco = porNivel[i] ?? 0;
  if (!comIva) return preco;
  const pvp = pvps[i];
  const taxa = a.taxa_pct;
  if (pvp != null && arredondar((pvp * 100) / (100 + taxa)) === preco) return pvp;
  return arredondar((preco * (100 + taxa)) / 100);
}

/** In a sale whose prices exclude VAT, the price with VAT of an article's level written so (the line starts
 * from it, as the emission does); none otherwise. */
function pvpEscrito(a: Artigo, e: EstadoEditor, c: ContextoEditor): number | undefined {
  if (c.comIva || c.tipo?.grupo !== 'VENDAS') return undefined;
  const nivel = e.entidade?.nivel_preco ?? 1;
  const porNivel = [a.preco1, a.preco2, a.preco3, a.preco4];
  const pvps = [a.pvp1, a.pvp2, a.pvp3, a.pvp4];
  const i = nivel >= 2 && nivel <= 4 && (porNivel[nivel - 1] ?? 0) > 0 ? nivel - 1 : 0;
  const r = precoDeVenda(porNivel[i] ?? 0, pvps[i], a.taxa_pct, false, escritoComIva(a, i + 1));
  return r.comIva ? r.preco : undefined;
}

/** The new line of an article, priced for this document and shown in its currency. */
function linhaDoArtigo(
  a: Artigo,
  quantidade: number | null,
  e: EstadoEditor,
  c: ContextoEditor,
  cambioDoc: number,
): Omit<LinhaEditor, 'chave'> {
  const tipo = c.tipo as TipoDocumento;
  const base = precoCatalogo(a, e, c);
  const promo = tipo.grupo === 'VENDAS' ? (a.promo_atual ?? 0) : 0;
  const mostrado = e.moeda !== 'AOA' && !c.comIva && cambioDoc > 0 ? arredondar(base / cambioDoc) : base;
  return {
    artigo_id: a.id,
    referencia: a.referencia,
    descricao: a.descricao,
    unidade: a.unidade,
    taxa: tipo.grupo === 'STOCK' ? 0 : a.taxa_pct,
    quantidade: formatarNumero(quantidade ?? 1),
    preco: formatarKz(mostrado),
    precoBase: base,
    pvpBase: pvpEscrito(a, e, c),
    precoMudado: false,
    desconto: promo ? formatarNumero(promo) : '',
    descontoMudado: false,
    // What moves stock by itself (not a service, not a kit) and keeps lots.
    ...(a.controla_lote === 1 && a.controla_stock === 1 && a.tipo === 'P' && a.composto !== 1
      ? { comLote: true, lote: '', validade: '' }
      : {}),
  };
}

/** What a count compares with, for one article in the warehouse counted: its stock and, when it keeps lots,
 *  the quantity of each lot and their sum. */
interface Registo {
  stock: number | null;
  lotes: Record<string, number> | null;
  somaLotes: number;
}

/** The stock and lots recorded for the articles of a count, read once per article and warehouse. */
function useRegistos(linhas: LinhaEditor[], armazem: number | null, activo: boolean) {
  const [lidos, setLidos] = useState<{ armazem: number | null; porArtigo: Record<number, Registo> }>({
    armazem,
    porArtigo: {},
  });
  const conhecidos = lidos.armazem === armazem ? lidos.porArtigo : {};
  const faltam = activo
    ? [...new Map(linhas.filter((l) => !(l.artigo_id in conhecidos)).map((l) => [l.artigo_id, l])).values()]
    : [];
  const chave = faltam.map((l) => l.artigo_id).join(',');
  useEffect(() => {
    if (faltam.length === 0) return;
    let vivo = true;
    void Promise.all(
      faltam.map(async (l): Promise<[number, Registo]> => {
        const lista = await chamar('stock.listar', { armazem_id: armazem, q: l.referencia });
        const linha = lista.find((x) => x.id === l.artigo_id);
        const lotes = l.comLote
          ? await chamar('lotes.listar', { artigo_id: l.artigo_id, armazem_id: armazem, com_stock: false })
          : null;
        return [
          l.artigo_id,
          {
            stock: linha ? linha.quantidade : null,
            lotes: lotes && Object.fromEntries(lotes.map((x) => [x.lote, x.quantidade])),
            somaLotes: (lotes ?? []).reduce((s, x) => s + x.quantidade, 0),
          },
        ];
      }),
    )
      .then((r) => {
        if (!vivo) return;
        setLidos((x) => ({
          armazem,
          porArtigo: { ...(x.armazem === armazem ? x.porArtigo : {}), ...Object.fromEntries(r) },
        }));
      })
      .catch(() => undefined);
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chave, armazem]);
  return conhecidos;
}

const redondo = (n: number) => Math.round(n * 1000) / 1000;

export function CartaoLinhas({
  e,
  despachar,
  c,
  previa,
  armazem,
}: ParteEditor & { previa: Previa; armazem: number | null }) {
  const { tipo, forma, comIva } = c;
  const lotes = pedeLote(tipo);
  const contagem = contaStock(tipo);
  const registos = useRegistos(e.linhas, armazem, !!forma?.linhas && contagem);
  if (!forma?.linhas) return null;
  const nomeMoeda = e.moeda !== 'AOA' && !comIva ? e.moeda : 'Kz';
  const juntarArtigo = (a: Artigo, quantidade: number | null) => {
    if (!tipo) return;
    const linha = linhaDoArtigo(a, quantidade, e, c, previa.cambioDoc);
    if (lotes && linha.comLote) {
      // Each lot on a line of its own. A count of an article not yet on it lists the article's lots in the
      // warehouse, each at what it holds, for the user to correct; a new lot is typed on a line of its own.
      if (contagem && !e.linhas.some((l) => l.artigo_id === a.id)) {
        chamar('lotes.listar', { artigo_id: a.id, armazem_id: armazem })
          .then((ls) =>
            despachar({
              tipo: 'juntarLinhas',
              linhas:
                ls.length === 0
                  ? [linha]
                  : ls.map((x) => ({
                      ...linha,
                      lote: x.lote,
                      validade: x.validade ?? '',
                      quantidade: formatarNumero(redondo(x.quantidade)),
                    })),
            }),
          )
          .catch(() => despachar({ tipo: 'juntarLinhas', linhas: [linha] }));
        return;
      }
      despachar({ tipo: 'juntarLinhas', linhas: [linha] });
      return;
    }
    const repetir = (tipo as TipoDocumento & { repetir_linhas?: number }).repetir_linhas !== 0;
    despachar({ tipo: 'juntarArtigo', linha, repetir });
  };
  return (
    <Cartao titulo="Linhas">
      {!forma.credito && <ProcuraArtigo aoEscolher={juntarArtigo} comIva={comIva} />}
      <Linhas
        linhas={e.linhas}
        calculadas={previa.totais.linhas}
        nomeMoeda={nomeMoeda}
        comIva={comIva}
        lotes={lotes}
        registos={contagem ? registos : null}
        mudar={(chave, m) => despachar({ tipo: 'mudarLinha', lista: 'linhas', chave, m })}
        remover={(chave) => despachar({ tipo: 'retirar', lista: 'linhas', chave })}
      />
      <div className="grelha-3">
        <CampoSelecao
          rotulo="Desconto global"
          value={e.modoGlobal}
          aoMudar={(v) => despachar(mudarTexto('modoGlobal', v))}
          opcoes={[
            { valor: 'pct', rotulo: 'Percentagem (%)' },
            { valor: 'valor', rotulo: 'Valor (Kz)' },
          ]}
        />
        {e.modoGlobal === 'pct' ? (
          <CampoNumero
            rotulo="Desconto global (%)"
            name="desconto_global"
            valor={e.descontoGlobal}
            aoMudar={(v) => despachar(mudarTexto('descontoGlobal', v))}
            decimais={4}
            minimo={0}
            maximo={100}
          />
        ) : (
          <CampoDinheiro
            rotulo="Desconto global (Kz)"
            name="desconto_global"
            valor={e.descontoGlobal}
            aoMudar={(v) => despachar(mudarTexto('descontoGlobal', v))}
            minimo={0}
          />
        )}
      </div>
    </Cartao>
  );
}

/** In a count, what a line's article (or lot) has recorded; null when it is not known (yet). */
function registado(l: LinhaEditor, r: Registo | undefined): number | null {
  if (!r) return null;
  if (l.comLote) {
    const lote = (l.lote ?? '').trim();
    return lote ? (r.lotes?.[lote] ?? 0) : null;
  }
  return r.stock;
}

function Linhas({
  linhas,
  calculadas,
  nomeMoeda,
  comIva,
  lotes,
  registos,
  mudar,
  remover,
}: {
  linhas: LinhaEditor[];
  calculadas: { total: number; desconto_pct: number }[];
  nomeMoeda: string;
  comIva: boolean;
  /** The document names the lot of each line of an article that keeps lots. */
  lotes: boolean;
  /** A count: what is recorded for each article. */
  registos: Record<number, Registo> | null;
  mudar: (k: number, m: Partial<LinhaEditor>) => void;
  remover: (k: number) => void;
}) {
  if (linhas.length === 0) return <p className="suave">Ainda sem linhas: procure ou leia um artigo.</p>;
  return (
    <div className="tabela-envolta">
      <table className="tabela tabela-precos linhas-documento" aria-label="Linhas do documento">
        <thead>
          <tr>
            <th>Artigo</th>
            <th className="num">{registos ? 'Contado' : 'Quantidade'}</th>
            {registos && (
              <>
                <th className="num">Registado</th>
                <th className="num">Diferença</th>
              </>
            )}
            <th className="num">
              Preço {comIva ? 'c/ IVA' : 's/ IVA'} ({nomeMoeda})
            </th>
            <th className="num">Desconto (%)</th>
            <th className="num">IVA</th>
            <th className="num">Total</th>
            <th />
          </tr>
        </thead>
        <tbody>
          {linhas.map((l, i) => {
            const r = registos?.[l.artigo_id];
            const antes = registos ? registado(l, r) : null;
            const contado = lerNumeroOuNulo(l.quantidade);
            const diferenca = antes !== null && contado !== null ? redondo(contado - antes) : null;
            // Said once, on the article's first line: its stock is not what its lots hold.
            const desencontro =
              r &&
              l.comLote &&
              r.stock !== null &&
              Math.abs(r.stock - r.somaLotes) > 0.000001 &&
              linhas.findIndex((x) => x.artigo_id === l.artigo_id) === i;
            return (
              <tr key={l.chave}>
                <td className="col-artigo">
                  <span className="mono">{l.referencia}</span> {l.descricao}
                  {l.disponivel !== undefined && (
                    <div className="suave">Pode creditar até {formatarNumero(l.disponivel)}</div>
                  )}
                  {lotes && l.comLote && (
                    <div className="linha-lote">
                      <CampoTexto
                        rotulo={
                          <>
                            Lote<span className="so-leitor"> de {l.descricao}</span>
                          </>
                        }
                        value={l.lote ?? ''}
                        aoMudar={(v) => mudar(l.chave, { lote: v })}
                        maxLength={40}
                        autoComplete="off"
                      />
                      <CampoData
                        rotulo="Validade"
                        detalhe={'de ' + l.descricao}
                        valor={l.validade ?? ''}
                        aoMudar={(v) => v !== null && mudar(l.chave, { validade: v })}
                      />
                    </div>
                  )}
                  {desencontro && (
                    <div className="suave" data-desencontro>
                      Stock registado {formatarNumero(redondo(r.stock ?? 0))}, nos lotes{' '}
                      {formatarNumero(redondo(r.somaLotes))}: a contagem deixa o stock igual à soma dos lotes.
                    </div>
                  )}
                </td>
                <td className="col-quantidade">
                  <CampoNumero
                    rotulo={<span className="so-leitor">Quantidade de {l.descricao}</span>}
                    valor={l.quantidade}
                    aoMudar={(v) => mudar(l.chave, { quantidade: v })}
                    decimais={3}
                    minimo={0}
                    maximo={l.disponivel}
                  />
                </td>
                {registos && (
                  <>
                    <td className="num" data-registado>
                      {antes === null ? '—' : formatarNumero(redondo(antes))}
                    </td>
                    <td className="num" data-diferenca>
                      {diferenca === null ? '—' : (diferenca > 0 ? '+' : '') + formatarNumero(diferenca)}
                    </td>
                  </>
                )}
                <td className="col-preco">
                  <CampoDinheiro
                    rotulo={<span className="so-leitor">Preço de {l.descricao}</span>}
                    valor={l.preco}
                    aoMudar={(v) => mudar(l.chave, { preco: v, precoMudado: true })}
                    minimo={0}
                  />
                </td>
                <td className="col-desconto">
                  <CampoNumero
                    rotulo={<span className="so-leitor">Desconto de {l.descricao}</span>}
                    valor={l.desconto}
                    aoMudar={(v) => mudar(l.chave, { desconto: v, descontoMudado: true })}
                    decimais={4}
                    minimo={0}
                    maximo={100}
                  />
                </td>
                <td className="num">{formatarNumero(l.taxa)} %</td>
                <td className="num" data-total-linha>
                  {kwanzas(calculadas[i]?.total)}
                </td>
                <td>
                  <Botao
                    tamanho="pequeno"
                    variante="discreto"
                    aria-label={'Retirar ' + l.descricao}
                    onClick={() => remover(l.chave)}
                  >
                    ✕
                  </Botao>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

/** The open documents a receipt or a payment settles. */
export function Liquidacoes({ e, despachar, c }: ParteEditor) {
  const { forma } = c;
  if (!forma?.recibo) return null;
  return (
    <Cartao titulo="Documentos a liquidar">
      {!e.entidade ? (
        <p className="suave">Escolha primeiro o {forma.entidade === 'F' ? 'fornecedor' : 'cliente'}.</p>
      ) : e.liquidar.length === 0 ? (
        <p className="suave">Não há documentos em aberto.</p>
      ) : (
        <table className="tabela tabela-precos">
          <thead>
            <tr>
              <th />
              <th>Documento</th>
              <th>Data</th>
              <th className="num">Em dívida</th>
              <th className="num">A liquidar (Kz)</th>
            </tr>
          </thead>
          <tbody>
            {e.liquidar.map((l, i) => (
              <tr key={l.documento.id}>
                <td>
                  <input
                    type="checkbox"
                    aria-label={'Liquidar ' + l.documento.numero_doc}
                    checked={l.marcado}
                    onChange={(ev) =>
                      despachar({ tipo: 'mudarLiquidacao', indice: i, m: { marcado: ev.target.checked } })
                    }
                  />
                </td>
                <td>{l.documento.numero_doc}</td>
                <td>{isoParaData(l.documento.data_emissao)}</td>
                <td className="num">{kwanzas(l.documento.valor_pendente)}</td>
                <td>
                  <CampoDinheiro
                    rotulo={<span className="so-leitor">Valor a liquidar de {l.documento.numero_doc}</span>}
                    valor={l.valor}
                    aoMudar={(v) =>
                      despachar({ tipo: 'mudarLiquidacao', indice: i, m: { valor: v, marcado: true } })
                    }
                    minimo={0}
                    maximo={l.documento.valor_pendente / 100}
                  />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Cartao>
  );
}

export function Adiantamento({ e, despachar, c }: ParteEditor) {
  if (!c.forma?.adiantamento) return null;
  return (
    <Cartao titulo="Adiantamento">
      <CampoDinheiro
        rotulo="Valor recebido (Kz)"
        name="valor"
        valor={e.valorAdiantamento}
        aoMudar={(v) => despachar(mudarTexto('valorAdiantamento', v))}
        minimo={0}
      />
    </Cartao>
  );
}

export function Retencoes({ despachar, c, previa }: ParteEditor & { previa: Previa }) {
  const { forma } = c;
  const tabela = c.retencoes;
  if (!forma || !(forma.recibo || (forma.linhas && !forma.stock)) || tabela.length === 0) return null;
  const mudar = (chave: number, m: Partial<{ codigo: string; percentagem: string; valor: string }>) =>
    despachar({ tipo: 'mudarLinha', lista: 'retencoes', chave, m });
  return (
    <Cartao
      titulo="Retenção na fonte"
      accoes={
        <Botao
          tamanho="pequeno"
          onClick={() =>
            despachar({
              tipo: 'juntar',
              lista: 'retencoes',
              linha: { codigo: tabela[0].codigo, percentagem: '', valor: '' },
            })
          }
        >
          Juntar retenção
        </Botao>
      }
    >
      {previa.retencoes.map((r) => (
        <div className="grelha-filtros" key={r.chave}>
          <CampoSelecao
            rotulo="Retenção"
            value={r.codigo}
            aoMudar={(v) => mudar(r.chave, { codigo: v })}
            opcoes={tabela.map((t) => ({
              valor: t.codigo,
              rotulo: `${t.descricao} (${formatarNumero(t.percentagem)} %)`,
            }))}
          />
          <CampoNumero
            rotulo="Taxa própria (%)"
            valor={r.percentagem}
            aoMudar={(v) => mudar(r.chave, { percentagem: v })}
            decimais={4}
            minimo={0}
            maximo={100}
          />
          {forma.recibo && (
            <CampoDinheiro
              rotulo="Valor retido (Kz)"
              valor={r.valor}
              ajuda="Em branco: calculado sobre o que se liquida."
              aoMudar={(v) => mudar(r.chave, { valor: v })}
              minimo={0}
            />
          )}
          <div className="alinhado-campo">
            <strong>{r.calculado === null ? 'Calculado ao emitir' : kwanzas(r.calculado)}</strong>{' '}
            <Botao
              tamanho="pequeno"
              variante="discreto"
              onClick={() => despachar({ tipo: 'retirar', lista: 'retencoes', chave: r.chave })}
            >
              Retirar
            </Botao>
          </div>
        </div>
      ))}
    </Cartao>
  );
}

/** Transport, customs and other costs of a purchase, spread over its lines. */
export function Custos({ e, despachar, c, aux }: ParteEditor & { aux: Auxiliares | undefined }) {
  const { forma } = c;
  if (!forma?.compra || !forma.linhas) return null;
  const tipos = aux?.tipos_custo ?? [];
  const mudar = (chave: number, m: Partial<{ tipo: string; descricao: string; valor: string }>) =>
    despachar({ tipo: 'mudarLinha', lista: 'custos', chave, m });
  return (
    <Cartao
      titulo="Custos adicionais"
      accoes={
        <Botao
          tamanho="pequeno"
          disabled={tipos.length === 0}
          onClick={() =>
            despachar({
              tipo: 'juntar',
              lista: 'custos',
              linha: { tipo: tipos[0]?.codigo ?? '', descricao: '', valor: '' },
            })
          }
        >
          Juntar custo
        </Botao>
      }
    >
      {e.custos.length === 0 && (
        <p className="suave">Transporte, alfândega e outros custos repartem-se pelas linhas.</p>
      )}
      {e.custos.map((x) => (
        <div className="grelha-filtros" key={x.chave}>
          <CampoSelecao
            rotulo="Custo"
            value={x.tipo}
            aoMudar={(v) => mudar(x.chave, { tipo: v })}
            opcoes={tipos.map((t) => ({ valor: t.codigo, rotulo: t.descricao }))}
          />
          <CampoTexto
            rotulo="Descrição"
            value={x.descricao}
            aoMudar={(v) => mudar(x.chave, { descricao: v })}
          />
          <CampoDinheiro
            rotulo="Valor (Kz)"
            valor={x.valor}
            aoMudar={(v) => mudar(x.chave, { valor: v })}
            minimo={0}
          />
          <div className="alinhado-campo">
            <Botao
              tamanho="pequeno"
              variante="discreto"
              onClick={() => despachar({ tipo: 'retirar', lista: 'custos', chave: x.chave })}
            >
              Retirar
            </Botao>
          </div>
        </div>
      ))}
    </Cartao>
  );
}
