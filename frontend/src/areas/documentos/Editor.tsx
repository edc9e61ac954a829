// The document editor, one form for every type, shaped by the type's class: the header (type, series,
// currency, customer or supplier, warehouses, the origin of a credit note and the document's other data), the
// lines (articles with quantity, price and discount and the global discount; for a receipt, the open documents
// it settles; for an advance, the amount; the withholdings and a purchase's costs), the live totals with the
// VAT summary, and the payments with foreign cash and the change; the supervisor's PIN when the back end asks
// for it, and the parking of a sale. One reducer (editorEstado) holds the form; the parts draw from it. The
// totals are a preview; the document issued is what "documentos.emitir" answers. What is typed is kept for the
// window's session (rascunho.ts): leaving it for another screen asks first, and the editor shows it again on
// the way back; closing the window asks too. The address "?origem=<id>" makes an invoice of a pro-forma,
// quotation or order: its customer and lines, with it as the origin.
import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { guardarSaida, navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Cartao,
  Dialogo,
  ErroFormulario,
  campoDoErro,
  dataHora,
  MSG_DATA_POR_CORRIGIR,
  dataPorCorrigir,
  formatarKz,
  kwanzas,
  useAvisos,
  useConfirmar,
  useMensagemComCausa,
  contagem,
} from '../../ui';
import { useTabelas } from '../artigos/useTabelas';
import { useVendedores } from '../rh/EscolhaVendedor';
import { Cabecalho, OutrosDados } from './EditorCabecalho';
import { Adiantamento, CartaoLinhas, Custos, Liquidacoes, Retencoes } from './EditorLinhas';
import { Pagamento } from './EditorPagamento';
import { Totais } from './EditorTotais';
import {
  estadoInicial,
  ofereceRetencaoHabitual,
  pedidoDeEmissao,
  previa as calcularPrevia,
  recebeConversao,
  reduzirEditor,
  temDados,
  type ContextoEditor,
  type Rascunho,
} from './editorEstado';
import { conversaoDe } from './conversao';
import { guardarRascunho, lerRascunho, largarRascunho } from './rascunho';
import { ErroEmissao } from './ErroEmissao';
import { DialogoPin, pedePin } from './Escolhas';
import { ERROS_DE_CAMPO, type EmitirIn, type TipoDocumento } from './metodos';
import { Origem } from './Origem';
import { concordar, formaDoTipo, permissaoDoTipo } from './tipos';

/** What the editor asks before its document is left for another screen or for a sign-out. */
const SAIR_DO_DOCUMENTO = {
  titulo: 'Sair do documento por emitir?',
  texto:
    'O que escreveu fica guardado nesta janela: ao voltar a Novo documento continua onde o deixou. Fechar a janela perde-o.',
  confirmar: 'Sair',
};

function parametrosDaRota(): URLSearchParams {
  const h = window.location.hash;
  const i = h.indexOf('?');
  return new URLSearchParams(i < 0 ? '' : h.slice(i + 1));
}

export function Editor() {
  const { sessao, tem } = useSessao();
  const tabelas = useTabelas();
  const aux = useCarga('documentos.auxiliares');
  const vendedores = useVendedores();
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const utilizador = sessao?.id ?? 0;
  // The document this user left in this window, when there is one; else a new one of the address's type.
  const [guardado] = useState(() => lerRascunho(utilizador));
  const [e, despachar] = useReducer(
    reduzirEditor,
    null,
    () => guardado ?? estadoInicial(parametrosDaRota().get('tipo') ?? ''),
  );
  const [retomado, setRetomado] = useState(guardado !== null);
  const eAtual = useRef(e);
  eAtual.current = e;
  // Once issued, the document is no longer kept nor guarded.
  const emitido = useRef(false);
  const [aEmitir, setAEmitir] = useState(false);
  const [pin, setPin] = useState<{ mensagem: string; pedido: EmitirIn } | null>(null);
  const [suspensos, setSuspensos] = useState(false);

  const tipos = useMemo(
    () => (tabelas.tipos_documento ?? []).filter((t) => tem(permissaoDoTipo(t.codigo))),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [tabelas.tipos_documento, sessao?.permissoes],
  );
  // Kept as it changes, for the way back to this screen; forgotten once issued or emptied.
  useEffect(() => {
    if (!emitido.current) guardarRascunho(utilizador, e);
  }, [e, utilizador]);

  // Leaving for another screen, or signing out, with something typed asks first; closing the window too.
  useEffect(
    () =>
      guardarSaida({
        temTrabalho: () => !emitido.current && temDados(eAtual.current),
        perguntar: () => confirmar(SAIR_DO_DOCUMENTO),
      }),
    [confirmar],
  );
  useEffect(() => {
    const aoFechar = (ev: BeforeUnloadEvent) => {
      if (emitido.current || !temDados(eAtual.current)) return;
      ev.preventDefault();
      ev.returnValue = '';
    };
    window.addEventListener('beforeunload', aoFechar);
    return () => window.removeEventListener('beforeunload', aoFechar);
  }, []);
  const tipo: TipoDocumento | undefined =
    tipos.find((t) => t.codigo === e.codigoTipo) ?? (e.codigoTipo === '' ? tipos[0] : undefined);
  const forma = tipo ? formaDoTipo(tipo) : null;
  const c: ContextoEditor = {
    tipo,
    forma,
    comIva: !!tabelas.precos_com_iva && tipo?.grupo === 'VENDAS',
    moedas: aux.dados?.moedas ?? [],
    retencoes: aux.dados?.retencoes ?? [],
    vendedores: vendedores ?? [],
  };
  const series = useCarga(tipo ? 'series.listar' : null, { tipo: tipo?.codigo ?? '' });

  // A new type keeps the customer and the lines where they still make sense.
  const tipoAnterior = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (!tipo) return;
    if (tipoAnterior.current !== undefined && tipoAnterior.current !== tipo.codigo)
      despachar({
        tipo: 'tipoMudou',
        antes: tipos.find((t) => t.codigo === tipoAnterior.current),
        depois: tipo,
      });
    tipoAnterior.current = tipo.codigo;
  }, [tipo, tipos]);

  // An invoice made from a pro-forma, quotation or order: the document read, then its customer and lines.
  const comIvaVendas = !!tabelas.precos_com_iva;
  const converter = useCallback(
    async (id: number, codigo: string) => {
      try {
        const d = await chamar('documentos.obter', { id });
        const o = d.documento;
        if (o.classe !== 'PROFORMA' || o.estado !== 'N') {
          despachar({
            tipo: 'mudar',
            campo: 'erro',
            valor:
              o.classe !== 'PROFORMA'
                ? `${o.tipo_desc} ${o.numero_doc} não se factura a partir daqui.`
                : `${o.tipo_desc} ${o.numero_doc} já está ${concordar(o.tipo_desc, o.estado === 'A' ? 'anulad' : 'facturad')}.`,
          });
          return;
        }
        if (
          temDados(eAtual.current) &&
          !(await confirmar({
            titulo: 'Substituir o documento por emitir?',
            texto: `O documento que estava a escrever perde-se e dá lugar à factura de ${o.numero_doc}.`,
            confirmar: 'Substituir',
            perigo: true,
          }))
        )
          return;
        // The type comes with the conversion: no change of type to clear what it brings.
        tipoAnterior.current = codigo;
        setRetomado(false);
        despachar({ tipo: 'converter', conversao: conversaoDe(d, codigo, comIvaVendas) });
      } catch (x) {
        despachar({ tipo: 'mudar', campo: 'erro', valor: mensagemDeErro(x) });
      }
    },
    [confirmar, comIvaVendas],
  );

  // The address chooses the type ("?tipo="), or an origin to invoice ("?origem="), when the editor opens and
  // while it is on screen. The origin is taken once: the address keeps only the type after it.
  const prontas = tabelas.tipos_documento !== undefined;
  useEffect(() => {
    if (!prontas) return;
    const seguir = () => {
      const p = parametrosDaRota();
      const t = p.get('tipo');
      const origem = Number(p.get('origem') ?? '');
      if (origem > 0) {
        const codigo = t && recebeConversao({ codigo: t }) ? t : 'FT';
        window.history.replaceState(window.history.state, '', '#/emitir?tipo=' + codigo);
        void converter(origem, codigo);
      } else if (t && t !== eAtual.current.codigoTipo)
        despachar({ tipo: 'mudar', campo: 'codigoTipo', valor: t });
    };
    seguir();
    window.addEventListener('hashchange', seguir);
    return () => window.removeEventListener('hashchange', seguir);
  }, [prontas, converter]);

  // A receipt settles the open documents of its customer or supplier; the usual withholding of the customer
  // or supplier is offered when none of them carries one already (a withholding is not repeated at payment).
  const { entidade } = e;
  const retencaoHabitual =
    ofereceRetencaoHabitual(tipo, forma) &&
    entidade?.retencao &&
    c.retencoes.some((r) => r.codigo === entidade.retencao)
      ? entidade.retencao
      : null;
  useEffect(() => {
    // Not before the types are read: a document kept while away would lose its marks.
    if (!forma) return;
    if (!forma.recibo || !entidade || !forma.entidade) {
      despachar({ tipo: 'mudar', campo: 'liquidar', valor: [] });
      return;
    }
    let vivo = true;
    chamar('contas.pendentes', { tipo: forma.entidade, entidade_id: entidade.id })
      .then((r) => {
        if (!vivo) return;
        // A document marked before (the form kept while away) stays marked with its amount.
        const antes = eAtual.current.liquidar;
        despachar({
          tipo: 'mudar',
          campo: 'liquidar',
          valor: r.documentos.map((d) => {
            const l = antes.find((x) => x.documento.id === d.id);
            return l
              ? { ...l, documento: d }
              : { documento: d, marcado: false, valor: formatarKz(d.valor_pendente) };
          }),
        });
        if (retencaoHabitual && !r.documentos.some((d) => (d.total_retencao ?? 0) >= 1))
          despachar({ tipo: 'retencaoDoCliente', codigo: retencaoHabitual });
      })
      .catch((x) => vivo && despachar({ tipo: 'mudar', campo: 'erro', valor: mensagemDeErro(x) }));
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [forma?.recibo, forma?.entidade, entidade]);

  const previa = calcularPrevia(e, c);
  const erro = (m: string | null) => despachar({ tipo: 'mudar', campo: 'erro', valor: m });

  const emitir = async (p: EmitirIn) => {
    const r = await chamar('documentos.emitir', p);
    const d = r.documento;
    emitido.current = true;
    largarRascunho(utilizador);
    // The document's screen first: the message belongs to it.
    navegar('/documentos/' + d.id, true);
    avisos.sucesso(`${d.tipo_desc} ${d.numero_doc} ${concordar(d.tipo_desc, 'emitid')}.`);
  };

  // A message the back end gives about one field goes under it, and the view goes to that field.
  const campoComErro = e.erroCampo?.campo;
  useEffect(() => {
    if (!campoComErro) return;
    const el = document.querySelector<HTMLElement>(`.editor-documento [name="${campoComErro}"]`);
    el?.scrollIntoView({ block: 'center' });
    el?.focus({ preventScroll: true });
  }, [campoComErro, e.erroCampo]);

  // The form's own refusals (a date to correct, what is missing) go as soon as they no longer hold; the back
  // end's stay until the next try.
  const recusaDoFormulario = (): string | null => {
    if (dataPorCorrigir(document.querySelector('.editor-documento'))) return MSG_DATA_POR_CORRIGIR;
    const p = pedidoDeEmissao(e, c, previa);
    return typeof p === 'string' ? p : null;
  };
  const recusaPropria = useRef<string | null>(null);
  useMensagemComCausa(
    e.erro !== null && e.erro === recusaPropria.current ? e.erro : null,
    () => recusaDoFormulario() === e.erro,
    () => erro(null),
  );

  const aoEmitir = async () => {
    erro(null);
    recusaPropria.current = null;
    const data = dataPorCorrigir(document.querySelector('.editor-documento'));
    if (data) {
      recusaPropria.current = MSG_DATA_POR_CORRIGIR;
      erro(MSG_DATA_POR_CORRIGIR);
      data.focus();
      return;
    }
    const p = pedidoDeEmissao(e, c, previa);
    if (typeof p === 'string') {
      recusaPropria.current = p;
      erro(p);
      return;
    }
    setAEmitir(true);
    try {
      await emitir(p);
    } catch (x) {
      const m = mensagemDeErro(x);
      const campo = campoDoErro(m, ERROS_DE_CAMPO['documentos.emitir']);
      if (pedePin(m)) setPin({ mensagem: m, pedido: p });
      else if (campo) despachar({ tipo: 'erroCampo', campo, mensagem: m });
      else erro(m);
    } finally {
      setAEmitir(false);
    }
  };

  // What "Limpar" would throw away: it asks first when there is something.
  const limpar = async () => {
    if (
      temDados(e) &&
      !(await confirmar({
        titulo: 'Limpar o documento?',
        texto: 'O cliente, as linhas, os pagamentos e o resto que escreveu neste documento perdem-se.',
        confirmar: 'Limpar',
        perigo: true,
      }))
    )
      return;
    setRetomado(false);
    despachar({ tipo: 'limpar' });
  };

  const suspender = async () => {
    if (!tipo) return;
    const dados: Rascunho = {
      tipo: tipo.codigo,
      entidade: e.entidade,
      linhas: e.linhas,
      descontoGlobal: e.descontoGlobal,
      modoGlobal: e.modoGlobal,
      observacoes: e.observacoes,
      vendedor: e.vendedor,
    };
    try {
      await chamar('suspensos.guardar', {
        entidade_id: e.entidade?.id ?? null,
        entidade_nome: e.entidade?.nome ?? null,
        descricao: `${tipo.descricao} — ${contagem(e.linhas.length, 'linha', 'linhas')}`,
        total: previa.totais.total,
        dados,
      });
      avisos.sucesso('Venda suspensa.');
      despachar({ tipo: 'limpar' });
    } catch (x) {
      erro(mensagemDeErro(x));
    }
  };

  const retomar = (d: Rascunho) => {
    // The parked sale's type is chosen as it was: no change of type to clear what it brings.
    tipoAnterior.current = d.tipo;
    despachar({ tipo: 'retomar', rascunho: d });
    setSuspensos(false);
  };

  if (tabelas.tipos_documento === undefined) return <CabecalhoPagina titulo="Novo documento" />;

  const parte = { e, despachar, c };
  return (
    <>
      <CabecalhoPagina
        titulo="Novo documento"
        descricao="Vendas, compras, recibos e movimentos de stock. Os totais são uma pré-visualização: o documento emitido é o que conta."
        accoes={
          forma?.venda && tem('pos.suspenso') ? (
            <>
              <Botao onClick={() => setSuspensos(true)}>Vendas suspensas</Botao>
              <Botao onClick={() => void suspender()} disabled={e.linhas.length === 0}>
                Suspender
              </Botao>
            </>
          ) : undefined
        }
      />
      {retomado && temDados(e) && (
        <div className="alerta info" role="status" data-rascunho>
          Continua o documento que deixou por emitir.{' '}
          <Botao tamanho="pequeno" onClick={() => void limpar()}>
            Começar outro
          </Botao>
        </div>
      )}
      {tipos.length === 0 ? (
        <Cartao>
          <p>A sua conta não pode emitir documentos.</p>
        </Cartao>
      ) : (
        <div className="editor-documento">
          <div className="editor-principal">
            <Cabecalho {...parte} tipos={tipos} series={series} tabelas={tabelas} />
            {e.origem && !forma?.credito && recebeConversao(tipo) && (
              <Cartao titulo={'A facturar: ' + e.origem.numero_doc}>
                <p data-origem-conversao>
                  {e.origem.tipo_desc} {e.origem.numero_doc} de {e.origem.entidade_nome}: fica{' '}
                  {concordar(e.origem.tipo_desc, 'facturad')} com este documento.
                </p>
              </Cartao>
            )}
            {forma?.credito && tipo && (
              <Origem
                tipo={tipo}
                entidade={e.entidade}
                origem={e.origem}
                aoEscolher={(o) => despachar({ tipo: 'origem', origem: o })}
                aoCreditar={(ls) => despachar({ tipo: 'creditar', linhas: ls })}
                comIva={c.comIva}
              />
            )}
            <CartaoLinhas
              {...parte}
              previa={previa}
              armazem={e.armazem ? Number(e.armazem) : (tabelas.armazem_id ?? null)}
            />
            <Liquidacoes {...parte} />
            <Adiantamento {...parte} />
            <Retencoes {...parte} previa={previa} />
            <Custos {...parte} aux={aux.dados} />
            <OutrosDados {...parte} aux={aux.dados} podeManual={tem('vendas.documento_manual')} />
          </div>

          <aside className="editor-lado" aria-label="Totais">
            <Totais forma={forma} previa={previa} />
            <Pagamento {...parte} previa={previa} tabelas={tabelas} />
            <ErroEmissao mensagem={e.erro} />
            <div className="linha-accoes">
              <Botao
                variante="primario"
                tamanho="grande"
                largo
                aTrabalhar={aEmitir}
                onClick={() => void aoEmitir()}
              >
                Emitir {tipo ? tipo.descricao.toLowerCase() : 'documento'}
              </Botao>
              <Botao largo onClick={() => void limpar()}>
                Limpar
              </Botao>
            </div>
          </aside>
        </div>
      )}
      {pin && (
        <DialogoPin
          mensagem={pin.mensagem}
          aoFechar={() => setPin(null)}
          aoConfirmar={async (codigo) => {
            await emitir({ ...pin.pedido, autorizacao_pin: codigo });
            setPin(null);
          }}
        />
      )}
      {suspensos && <DialogoSuspensos aoFechar={() => setSuspensos(false)} aoRetomar={retomar} />}
    </>
  );
}

function DialogoSuspensos({
  aoFechar,
  aoRetomar,
}: {
  aoFechar: () => void;
  aoRetomar: (d: Rascunho) => void;
}) {
  const lista = useCarga('suspensos.listar');
  const [erro, setErro] = useState<string | null>(null);
  return (
    <Dialogo
      titulo="Vendas suspensas"
      aoFechar={aoFechar}
      largo
      rodape={<Botao onClick={aoFechar}>Fechar</Botao>}
    >
      <ErroFormulario mensagem={erro ?? lista.erro} />
      {lista.dados?.length === 0 && <p className="suave">Não há vendas suspensas neste posto.</p>}
      <ul className="lista-simples">
        {lista.dados?.map((s) => (
          <li key={s.id} className="linha-lista">
            <span>
              <strong>{s.descricao ?? 'Venda'}</strong> {s.entidade_nome ?? 'Consumidor final'}{' '}
              <span className="suave">
                {dataHora(s.criado_em)} · {s.utilizador} · {kwanzas(s.total)}
              </span>
            </span>
            <span>
              <Botao
                tamanho="pequeno"
                variante="primario"
                onClick={async () => {
                  try {
                    const r = await chamar('suspensos.abrir', { id: s.id });
                    aoRetomar(r.dados as Rascunho);
                  } catch (e) {
                    setErro(mensagemDeErro(e));
                  }
                }}
              >
                Retomar
              </Botao>{' '}
              <Botao
                tamanho="pequeno"
                variante="perigo"
                onClick={async () => {
                  try {
                    await chamar('suspensos.eliminar', { id: s.id });
                    await lista.recarregar();
                  } catch (e) {
                    setErro(mensagemDeErro(e));
                  }
                }}
              >
                Eliminar
              </Botao>
            </span>
          </li>
        ))}
      </ul>
    </Dialogo>
  );
}
