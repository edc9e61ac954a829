// The document editor's header: the type, the series, the currency and its rate, the customer or supplier and
// the warehouses; and the document's other data: the transport of a guide, the supplier's own document, the
// terms, the reason, the references and the recovery of a document issued by hand.
import type { Dispatch } from 'react';
import type { Carga } from '../../estado/useCarga';
import {
  Caixa,
  CampoData,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  diaIso,
  formatarNumero,
  type Opcao,
} from '../../ui';
import type { useTabelas } from '../artigos/useTabelas';
import { EscolhaVendedor } from '../rh/EscolhaVendedor';
import {
  erroDe,
  mudarTexto,
  ofereceRetencaoHabitual,
  temVendedor,
  vencimentoMostrado,
  type AccaoEditor,
  type CampoDeTexto,
  type ContextoEditor,
  type EstadoEditor,
} from './editorEstado';
import { EscolhaEntidade } from './Escolhas';
import type { Auxiliares, TipoDocumento } from './metodos';
import type { Serie } from '../series/metodos';

/** What every part of the editor is drawn from: the state, its dispatch, and what it is read against. */
export interface ParteEditor {
  e: EstadoEditor;
  despachar: Dispatch<AccaoEditor>;
  c: ContextoEditor;
}

type Tabelas = ReturnType<typeof useTabelas>;

function opcoesArmazem(tabelas: Tabelas, primeira: string): Opcao[] {
  return [
    { valor: '', rotulo: primeira },
    ...(tabelas.armazens ?? []).map((a) => ({
      valor: String(a.id),
      rotulo: a.nome ?? a.descricao ?? String(a.id),
    })),
  ];
}

export function Cabecalho({
  e,
  despachar,
  c,
  tipos,
  series,
  tabelas,
}: ParteEditor & { tipos: TipoDocumento[]; series: Carga<Serie[]>; tabelas: Tabelas }) {
  const { tipo, forma, comIva, moedas } = c;
  const opcoesTipo: Opcao[] = tipos.map((t) => ({ valor: t.codigo, rotulo: `${t.descricao} (${t.codigo})` }));
  const seriesDoTipo = (series.dados ?? []).filter((s) => s.ativa === 1 && (s.manual === 1) === e.manual);
  const cambioMoeda = moedas.find((m) => m.codigo === e.moeda)?.cambio ?? 1;
  const mudar = (campo: CampoDeTexto, valor: string) => despachar(mudarTexto(campo, valor));
  return (
    <Cartao>
      <div className="grelha-3">
        <CampoSelecao
          rotulo="Tipo de documento"
          name="tipo"
          value={tipo?.codigo ?? ''}
          aoMudar={(v) => mudar('codigoTipo', v)}
          opcoes={opcoesTipo}
        />
        <CampoSelecao
          rotulo="Série"
          name="serie"
          value={e.serie}
          erro={erroDe(e, 'serie')}
          aoMudar={(v) => mudar('serie', v)}
          opcoes={[
            ...(e.manual
              ? [{ valor: '', rotulo: 'Escolha a série manual' }]
              : [{ valor: '', rotulo: 'Série por omissão' }]),
            ...seriesDoTipo.map((s) => ({
              valor: s.serie,
              rotulo: s.descricao ? `${s.serie} — ${s.descricao}` : s.serie,
            })),
          ]}
        />
        {forma?.linhas && !forma.stock && moedas.length > 1 && (
          <CampoSelecao
            rotulo="Moeda dos preços"
            name="moeda"
            value={e.moeda}
            aoMudar={(m) => despachar({ tipo: 'moeda', moeda: m })}
            opcoes={moedas.map((m) => ({ valor: m.codigo, rotulo: `${m.descricao} (${m.codigo})` }))}
            ajuda={
              comIva && e.moeda !== 'AOA'
                ? 'Com preços com IVA, os preços escrevem-se em kwanzas.'
                : undefined
            }
          />
        )}
        {e.moeda !== 'AOA' && forma?.linhas && (
          <CampoNumero
            rotulo={`Câmbio (Kz por ${e.moeda})`}
            valor={e.cambio || formatarNumero(cambioMoeda)}
            aoMudar={(v) => mudar('cambio', v)}
            decimais={6}
          />
        )}
      </div>
      {forma?.entidade && (
        <EscolhaEntidade
          tipo={forma.entidade}
          rotulo={forma.entidade === 'C' ? 'Cliente' : 'Fornecedor'}
          escolhida={e.entidade}
          aoEscolher={(x) =>
            despachar({
              tipo: 'entidade',
              entidade: x,
              // The customer's usual seller and withholding come with it (a receipt offers the withholding
              // once it knows the documents it settles).
              vendedor:
                temVendedor(tipo, forma) && x?.vendedor_id && c.vendedores.some((v) => v.id === x.vendedor_id)
                  ? x.vendedor_id
                  : null,
              retencao:
                ofereceRetencaoHabitual(tipo, forma) &&
                !forma.recibo &&
                x?.retencao &&
                c.retencoes.some((r) => r.codigo === x.retencao)
                  ? x.retencao
                  : null,
            })
          }
          semEntidade={forma.entidade === 'C' && !forma.recibo ? 'Sem cliente: consumidor final.' : undefined}
        />
      )}
      {temVendedor(tipo, forma) && (
        <div className="grelha-3">
          <EscolhaVendedor
            name="vendedor"
            valor={e.vendedor}
            vendedores={c.vendedores}
            nenhum="—"
            ajuda="Sem vendedor escolhido vale o vendedor habitual do cliente."
            aoMudar={(v) => despachar({ tipo: 'vendedor', vendedor: v })}
          />
        </div>
      )}
      {forma?.stock && (
        <div className="grelha-2">
          <CampoSelecao
            rotulo="Armazém"
            value={e.armazem}
            aoMudar={(v) => mudar('armazem', v)}
            opcoes={opcoesArmazem(tabelas, 'O armazém do posto')}
          />
          {forma.transferencia && (
            <CampoSelecao
              rotulo="Armazém de destino"
              name="armazemDestino"
              value={e.armazemDestino}
              erro={erroDe(e, 'armazemDestino')}
              aoMudar={(v) => mudar('armazemDestino', v)}
              opcoes={opcoesArmazem(tabelas, 'Escolha o destino')}
            />
          )}
        </div>
      )}
    </Cartao>
  );
}

/** The transport of a guide, the supplier's own document, and the other data of every document. */
export function OutrosDados({
  e,
  despachar,
  c,
  aux,
  podeManual,
}: ParteEditor & { aux: Auxiliares | undefined; podeManual: boolean }) {
  const { tipo, forma } = c;
  const mudar = (campo: CampoDeTexto, valor: string) => despachar(mudarTexto(campo, valor));
  const transporte = (m: Partial<EstadoEditor['transporte']>) => despachar({ tipo: 'transporte', m });
  // Without a date typed, the field shows the one the term gives from today (or the manual document's date).
  const vencimento = vencimentoMostrado(e, aux?.prazos ?? [], diaIso(0));
  return (
    <>
      {forma?.transporte && (
        <Cartao titulo="Transporte">
          <div className="grelha-2">
            <CampoTexto
              rotulo="Local de carga"
              value={e.transporte.carga_local}
              aoMudar={(v) => transporte({ carga_local: v })}
            />
            <CampoTexto
              rotulo="Data e hora da carga"
              placeholder="AAAA-MM-DDTHH:MM:SS"
              value={e.transporte.carga_data}
              aoMudar={(v) => transporte({ carga_data: v })}
            />
            <CampoTexto
              rotulo="Local de descarga"
              value={e.transporte.descarga_local}
              aoMudar={(v) => transporte({ descarga_local: v })}
            />
            <CampoTexto
              rotulo="Matrícula da viatura"
              value={e.transporte.matricula}
              aoMudar={(v) => transporte({ matricula: v })}
            />
            <CampoTexto
              rotulo="Motorista"
              value={e.transporte.motorista}
              aoMudar={(v) => transporte({ motorista: v })}
            />
          </div>
        </Cartao>
      )}

      {forma?.externo && (
        <Cartao titulo="Documento do fornecedor">
          <div className="grelha-3">
            <CampoTexto
              rotulo="Número do documento"
              name="externo"
              value={e.externo.numero}
              erro={erroDe(e, 'externo')}
              aoMudar={(v) => despachar({ tipo: 'externo', m: { numero: v } })}
            />
            <CampoData
              rotulo="Data do documento"
              valor={e.externo.data}
              aoMudar={(v) => despachar({ tipo: 'externo', m: { data: v ?? '' } })}
            />
            <CampoTexto
              rotulo="Caracteres da assinatura"
              ajuda="Os quatro caracteres impressos; 0 quando não se aplica."
              value={e.externo.hash}
              maxLength={4}
              aoMudar={(v) => despachar({ tipo: 'externo', m: { hash: v } })}
            />
          </div>
        </Cartao>
      )}

      <Cartao titulo="Outros dados">
        <div className="grelha-2">
          {tipo?.conta_corrente === 1 && !forma?.stock && (
            <>
              <CampoSelecao
                rotulo="Prazo de pagamento"
                value={e.prazo}
                aoMudar={(v) => mudar('prazo', v)}
                opcoes={[
                  { valor: '', rotulo: 'Sem prazo' },
                  ...(aux?.prazos ?? []).map((p) => ({ valor: p.codigo, rotulo: p.descricao })),
                ]}
              />
              <CampoData
                rotulo="Vencimento"
                name="vencimento"
                valor={vencimento}
                erro={erroDe(e, 'vencimento')}
                aoMudar={(v) => despachar({ tipo: 'vencimento', valor: v, mostrado: vencimento })}
                ajuda="Em branco: pelo prazo ou pelo tipo de documento."
              />
            </>
          )}
          {(forma?.credito || tipo?.codigo === 'ND' || tipo?.codigo === 'VND') && (
            <CampoTexto
              rotulo="Motivo"
              name="motivo"
              value={e.motivo}
              aoMudar={(v) => mudar('motivo', v)}
              erro={erroDe(e, 'motivo')}
            />
          )}
          <CampoTexto
            rotulo="Referência do cliente"
            value={e.referencia}
            aoMudar={(v) => mudar('referencia', v)}
          />
          {tipo?.grupo === 'VENDAS' && forma?.linhas && (
            <CampoTexto
              rotulo="Endereço de entrega"
              value={e.enderecoEntrega}
              aoMudar={(v) => mudar('enderecoEntrega', v)}
            />
          )}
          <CampoTexto
            rotulo="Observações"
            name="observacoes"
            value={e.observacoes}
            aoMudar={(v) => mudar('observacoes', v)}
          />
        </div>
        {podeManual && tipo?.assinado === 1 && (
          <>
            <Caixa
              rotulo="Recuperar um documento emitido à mão"
              marcada={e.manual}
              aoMudar={(m) => despachar({ tipo: 'manual', manual: m })}
            />
            {e.manual && (
              <div className="grelha-2">
                <CampoTexto
                  rotulo="Número do documento manual"
                  value={e.manualDados.numero}
                  aoMudar={(v) => despachar({ tipo: 'manualDados', m: { numero: v } })}
                />
                <CampoData
                  rotulo="Data do documento manual"
                  valor={e.manualDados.data}
                  aoMudar={(v) => despachar({ tipo: 'manualDados', m: { data: v ?? '' } })}
                />
              </div>
            )}
          </>
        )}
      </Cartao>
    </>
  );
}
