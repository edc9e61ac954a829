// The document editor's payment, for a type paid when issued: the amounts by mode and currency (foreign cash at
// the table's rate), what is still missing and the change; on a purchase, the account each payment leaves by.
import { useCarga } from '../../estado/useCarga';
import { Botao, CampoDinheiro, CampoSelecao, Cartao, formatarKz, formatarNumero, kwanzas } from '../../ui';
import type { useTabelas } from '../artigos/useTabelas';
import type { LinhaPagamento, Previa } from './editorEstado';
import type { ParteEditor } from './EditorCabecalho';

export function Pagamento({
  e,
  despachar,
  c,
  previa,
  tabelas,
}: ParteEditor & { previa: Previa; tabelas: ReturnType<typeof useTabelas> }) {
  // Money paid to a supplier leaves by the account chosen; offered, the one of its mode.
  const sai = !!c.forma?.pago && !!c.forma.compra;
  const contas = useCarga(sai ? 'tesouraria.contas' : null);
  if (!c.forma?.pago) return null;
  const { moedas } = c;
  const modos = tabelas.modos_pagamento ?? [];
  const contaDoModo = (modo: string) => String(modos.find((m) => m.codigo === modo)?.conta_id ?? '');
  const opcoesConta = (modo: string) =>
    (contas.dados ?? [])
      .filter((x) => x.ativo || String(x.id) === contaDoModo(modo))
      .map((x) => ({ valor: String(x.id), rotulo: x.descricao }));
  const { troco, aPagar } = previa;
  const mudar = (chave: number, m: Partial<LinhaPagamento>) =>
    despachar({ tipo: 'mudarLinha', lista: 'pagamentos', chave, m });
  return (
    <Cartao
      titulo="Pagamento"
      accoes={
        <Botao
          tamanho="pequeno"
          onClick={() =>
            despachar({
              tipo: 'juntar',
              lista: 'pagamentos',
              linha: { modo: 'NU', moeda: 'AOA', valor: e.pagamentos.length === 0 ? formatarKz(aPagar) : '' },
            })
          }
        >
          Juntar pagamento
        </Botao>
      }
    >
      {e.pagamentos.map((p) => (
        <div className="pagamento" key={p.chave}>
          <CampoSelecao
            rotulo="Modo"
            value={p.moeda === 'AOA' ? p.modo : 'NU'}
            disabled={p.moeda !== 'AOA'}
            aoMudar={(v) => mudar(p.chave, { modo: v })}
            opcoes={modos.map((m) => ({ valor: m.codigo, rotulo: m.descricao }))}
          />
          <CampoSelecao
            rotulo="Moeda"
            value={p.moeda}
            aoMudar={(v) => mudar(p.chave, { moeda: v, modo: v === 'AOA' ? p.modo : 'NU' })}
            opcoes={moedas.map((m) => ({ valor: m.codigo, rotulo: m.codigo }))}
          />
          <CampoDinheiro
            rotulo={`Valor (${p.moeda === 'AOA' ? 'Kz' : p.moeda})`}
            valor={p.valor}
            aoMudar={(v) => mudar(p.chave, { valor: v })}
            ajuda={
              p.moeda !== 'AOA'
                ? `Em numerário, a ${formatarNumero(moedas.find((m) => m.codigo === p.moeda)?.cambio ?? 0)} Kz.`
                : undefined
            }
            minimo={0}
          />
          <Botao
            tamanho="pequeno"
            variante="discreto"
            aria-label="Retirar pagamento"
            onClick={() => despachar({ tipo: 'retirar', lista: 'pagamentos', chave: p.chave })}
          >
            ✕
          </Botao>
          {sai && p.modo !== 'CS' && (
            <CampoSelecao
              className="conta-pagamento"
              rotulo="Conta de onde sai o dinheiro"
              value={p.conta ?? contaDoModo(p.modo)}
              // The mode's own account is no choice: the payment keeps following its mode.
              aoMudar={(v) => mudar(p.chave, { conta: v === contaDoModo(p.modo) ? undefined : v })}
              opcoes={opcoesConta(p.modo)}
            />
          )}
        </div>
      ))}
      <dl className="totais">
        <dt>Entregue</dt>
        <dd>{kwanzas(troco.entregue)}</dd>
        {troco.falta > 0 && (
          <>
            <dt>Falta</dt>
            <dd data-falta>{kwanzas(troco.falta)}</dd>
          </>
        )}
        <dt className="total">Troco</dt>
        <dd className="total" data-troco>
          {kwanzas(troco.troco)}
        </dd>
      </dl>
      {troco.semNumerario && <p className="erro-campo">O troco só pode ser dado em numerário.</p>}
    </Cartao>
  );
}
