// The till: keyboard first and large enough for a finger. A scanned code (barcodes, pack codes, scale labels)
// or a search adds a line; keys change the quantity, the price and the discount of the selected line, delete
// it, choose the customer, park the sale and take one back, and pay. A scanner's keys always reach the
// article box while no dialog or other text field has the focus, wherever a click or a tap left it: the box
// takes them, and each code (its keys up to the Enter) waits its turn in a queue, looked up in the order
// read, so that codes sent back to back are neither glued nor lost. The lines follow the scans: the selected line,
// the newest after a scan, is always in view. A code that names no article is shown beside the box, to be
// attached to an article there, and the box stays free for the next scan. The till shows no right-click
// menu: the engine's would take the scanner's next keys. The sale in progress is kept for the window's
// session, for the user who made it, until it is paid or parked: taking back a parked sale parks the one on
// screen first, leaving the till keeps it, and signing out parks it.
// F9 opens the payment on the amount, and Enter there pays it in cash; the amount offered is the sale's total
// as it stands (a coupon applied changes it) until the cashier types another, the first figure typed replacing
// it wherever the caret was left (CampoEntregue), and no other field of the payment pays on Enter (Enter in the
// coupon field applies the coupon); a change larger than both the amount due and 50 000,00 Kz is confirmed
// first. Prices are shown as the shelf shows them: with VAT when the prices include it. A scanner's code read
// while a dialog of the till has the focus in a number field, in the payment's coupon field or on a button
// never goes into it nor presses it: the dialog closes, changing nothing, and the code joins the sale as any
// scan does (a person's typing there is left alone); a code whose keys began in the article box as a dialog
// opened is read there whole, never split.
// The amount, quantity and price fields refuse what no document takes, and say at once what no more typing
// can mend. The payment takes several modes and foreign cash and the customer's loyalty points, with the
// change in kwanza; the invoice-receipt is then printed on the thermal printer, or, without one,
// shown as an 80 mm page that the shell prints when the cashier asks (the sale done says why, where printing
// is set and how to print the page), and the drawer opens. The sale done is on screen before the receipt is
// asked for, and kept for the window's session (feita.ts): a call after it that finds the session gone takes
// the window to the sign-in, which names the sale, and the till shows it again to its maker once signed in.
// The sale may name its seller (the customer's usual seller comes with the customer), and applies the
// customer's usual withholding as an invoice does (or says why not). The customer window and the pole
// display follow the sale. The till can fill the screen, without the application's menu and top bar; this
// station remembers the choice.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as EventoTecla } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { TEXTOS_DE_SESSAO } from '../../estado/erros';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import { rotaAtual } from '../../rotas';
import {
  Botao,
  BotaoCancelar,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  contagem,
  dataHora,
  erroSemRemedio,
  formatarKz,
  formatarNumero,
  kwanzas,
  lerDinheiro,
  lerNumero,
  useAvisos,
  type RegraNumero,
} from '../../ui';
import { abrirVisor, enviarAoVisor, ESTADO_LIVRE, responderAoVisor, type EstadoVisor } from '../../visor';
import { PERMISSAO_IMPRESSORA, impressaoDesligada, textoErroImpressao } from '../configuracao/impressora';
import type { Artigo } from '../artigos/metodos';
import { comIva as comIvaDe } from '../artigos/precos';
import { useTabelas } from '../artigos/useTabelas';
import { DialogoAssociarCodigo } from '../artigos/Variantes';
import type { Entidade } from '../entidades/metodos';
import {
  MAXIMO_KZ,
  MAXIMO_QUANTIDADE,
  arredondar,
  calcularTotais,
  calcularTroco,
  type PagamentoEntrada,
} from '../documentos/calculo';
import {
  DialogoPin,
  EscolhaEntidade,
  ProcuraArtigo,
  mensagemDeLeitura,
  pedePin,
  useFilaDeLeituras,
  type CaixaArtigo,
} from '../documentos/Escolhas';
import { ErroEmissao } from '../documentos/ErroEmissao';
import type { DocumentoCompleto, EmitirIn } from '../documentos/metodos';
import { EscolhaVendedor, useVendedores } from '../rh/EscolhaVendedor';
import {
  TALAO_SEM_SESSAO,
  esquecerVendaFeita,
  guardarVendaFeita,
  lerVendaFeita,
  mudarVendaFeita,
  type Feita,
} from './feita';
import { useChaveDaVenda } from './useChaveDaVenda';
import { emitirSobChave } from './chave';
import { Desfechos } from './Desfechos';

import { CampoEntregue } from './CampoEntregue';
import { ConfirmarTroco } from './ConfirmarTroco';
import { maiorDesconto, pinDoDesconto, recusaDoPin } from './desconto';
import { trocoPorConfirmar } from './entregue';
import { podePagarComPontos, MODO_PONTOS, valorPontosInvalido } from './pontos';
import {
  aplicarPrecos,
  artigosDoMomento,
  linhaComIva as linhaComIvaNa,
  noNivel,
  precoAoCliente as precoAoClienteNa,
  precoEnviado,
  precoNaVenda,
} from './precos';
import { linhasDoVisorPago, retencaoDaVenda, textoRetencaoInactiva } from './retencao';
import { PrecosMudados } from './PrecosMudados';
import { TotalDaVendaFeita } from './Retido';
import { Talao80 } from './Talao80';
import { RAJADA_PAUSA, Rajada, eCampoDeTexto, eTeclaNeutra, linhaAVista } from './teclado';
import {
  guardarVenda,
  lerVenda,
  novaChave,
  pedidoDeSuspensao,
  type ClienteVenda,
  type Cupao,
  type LinhaVenda,
  type VendaEmCurso,
} from './venda';

type Tecla = 'quantidade' | 'preco' | 'desconto';
const LIDO_NUM_DIALOGO = 'O código lido foi para a caixa do artigo; o diálogo fechou-se sem alterar nada.';
/** What waits for the codes still being looked up. */
type Depois = 'suspender' | 'suspensas' | 'pagar';

export function Pos() {
  const { tem, sessao } = useSessao();
  const utilizador = sessao?.id ?? 0;
  const tabelas = useTabelas();
  const caixa = useCarga('caixa.estado');
  const aux = useCarga('documentos.auxiliares');
  const avisos = useAvisos();
  const vendedores = useVendedores();
  const comIva = !!tabelas.precos_com_iva;
  const [venda, setVenda] = useState<VendaEmCurso>(() => lerVenda(utilizador));
  const { linhas, cliente, cupao, vendedor } = venda;
  const [seleccionada, setSeleccionada] = useState(venda.linhas.length - 1);
  const [promos, setPromos] = useState<number[]>([]);
  const [tecla, setTecla] = useState<Tecla | null>(null);
  const [escolherCliente, setEscolherCliente] = useState(false);
  const [pagar, setPagar] = useState(false);
  const [suspensos, setSuspensos] = useState(false);
  // The sale done this user left on the till when the session ended (or the window was locked) comes back.
  const [feita, setFeita] = useState<Feita | null>(() => lerVendaFeita(utilizador));
  const [erro, setErro] = useState<string | null>(null);
  // The last code that named no article: it stays in view, to be attached to one, while the sale goes on.
  const [desconhecido, setDesconhecido] = useState<string | null>(null);
  const [associar, setAssociar] = useState<string | null>(null);
  const [ecraInteiro, setEcraInteiro] = useEcraInteiro();
  const artigo = useRef<CaixaArtigo | null>(null);
  const caixaLinhas = useRef<HTMLDivElement>(null);

  const mudarVenda = (m: (v: VendaEmCurso) => Partial<VendaEmCurso>) => setVenda((v) => ({ ...v, ...m(v) }));
  const setLinhas = (f: (ls: LinhaVenda[]) => LinhaVenda[]) => mudarVenda((v) => ({ linhas: f(v.linhas) }));
  const setCliente = (c: ClienteVenda | null) =>
    mudarVenda((v) => {
      const nivel = c?.nivel_preco ?? 1;
      return {
        cliente: c && {
          id: c.id,
          nome: c.nome,
          nif: c.nif,
          nivel_preco: c.nivel_preco ?? null,
          desconto: c.desconto ?? null,
          vendedor_id: c.vendedor_id ?? null,
          retencao: c.retencao ?? null,
        },
        // The lines at the customer's price level, as the document will price them.
        linhas:
          (v.cliente?.nivel_preco ?? 1) === nivel ? v.linhas : v.linhas.map((l) => noNivel(l, nivel, comIva)),
        // The customer's usual seller comes with the customer, when the sale names none yet.
        vendedor:
          v.vendedor ??
          (c?.vendedor_id && vendedores?.some((x) => x.id === c.vendedor_id) ? c.vendedor_id : null),
      };
    });
  const setCupao = (c: Cupao | null) => mudarVenda(() => ({ cupao: c }));
  const setVendedor = (id: number | null) => mudarVenda(() => ({ vendedor: id }));

  // Promotions of the engine for the lines as they stand.
  const chaveLinhas = JSON.stringify(linhas.map((l) => [l.artigo.id, l.quantidade]));
  useEffect(() => {
    if (linhas.length === 0) {
      setPromos([]);
      return;
    }
    let vivo = true;
    chamar('promocoes.calcular', {
      linhas: linhas.map((l) => ({ artigo_id: l.artigo.id, quantidade: l.quantidade })),
    })
      .then((r) => vivo && setPromos(r.map((p) => p.desconto ?? 0)))
      .catch(() => vivo && setPromos([]));
    return () => {
      vivo = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chaveLinhas]);

  const promocaoDe = (l: LinhaVenda, i: number) => Math.max(l.artigo.promo_atual ?? 0, promos[i] ?? 0);
  const descontoDe = (l: LinhaVenda, i: number) => l.desconto ?? promocaoDe(l, i);
  /** Whether the discount `d` on the selected line needs a supervisor's PIN, and what the PIN must cover. */
  const porAutorizar = (d: number) => {
    const maior = maiorDesconto(
      linhas.map((l, i) => (i === seleccionada ? d : descontoDe(l, i))),
      cupao?.tipo === 'PCT' ? cupao.valor : 0,
    );
    const mensagem = pinDoDesconto({
      desconto: d,
      promocao: linhaSel ? promocaoDe(linhaSel, seleccionada) : 0,
      descontoCliente: cliente?.desconto ?? 0,
      maior,
      permitido: tem('pos.desconto'),
      limite: sessao?.limite_desconto ?? null,
    });
    return mensagem ? { mensagem, maior } : null;
  };
  const linhaComIva = (l: LinhaVenda) => linhaComIvaNa(l, comIva);
  const precoAoCliente = (l: LinhaVenda) => precoAoClienteNa(l, comIva);
  const totais = calcularTotais(
    linhas.map((l, i) => ({
      quantidade: l.quantidade,
      preco: l.preco ?? l.precoBase,
      desconto: descontoDe(l, i),
      taxa: l.artigo.taxa_pct,
      comIva: linhaComIva(l),
    })),
    {
      comIva,
      descontoGlobalPct: cupao?.tipo === 'PCT' ? cupao.valor : 0,
      descontoGlobalValor: cupao && cupao.tipo !== 'PCT' ? arredondar(cupao.valor) : 0,
    },
  );

  // The customer's usual withholding, kept back from what is paid.
  const retencao = retencaoDaVenda(cliente?.retencao, aux.dados?.retencoes, totais);
  const retida = retencao && 'valor' in retencao ? retencao : null;
  const aPagar = totais.total - (retida?.valor ?? 0);

  // The sale in progress is kept for its maker as it changes, with its total (the sale done is no longer in
  // progress).
  const vendaFeita = feita !== null;
  useEffect(() => {
    if (!vendaFeita) guardarVenda(utilizador, venda, totais.total);
  }, [venda, vendaFeita, totais.total, utilizador]);

  // The sale's own key, and what became of a sale sent without an answer: one made is shown done.
  useChaveDaVenda(utilizador, linhas.length > 0, (f) => {
    setVenda({ linhas: [], cliente: null, cupao: null, vendedor: null });
    setSeleccionada(-1);
    setFeita(f);
  });

  // Leaving the till for another screen ends the sale done; the till taken away by the end of the session
  // (the route stays) keeps it for the sign-in.
  useEffect(() => {
    const rota = rotaAtual();
    return () => {
      if (rotaAtual() !== rota) esquecerVendaFeita();
    };
  }, []);

  // The customer window and the pole display follow the sale.
  const estadoVisor = useRef<EstadoVisor>(ESTADO_LIVRE);
  useEffect(() => {
    const e: EstadoVisor =
      linhas.length === 0
        ? ESTADO_LIVRE
        : {
            fase: 'venda',
            total: totais.total,
            // What the customer keeps back, and so what the cashier asks for.
            ...(retida ? { retencao: retida.codigo, retido: retida.valor, aPagar } : {}),
            linhas: linhas.map((l, i) => ({
              descricao: l.artigo.descricao,
              quantidade: l.quantidade,
              total: totais.linhas[i]?.total ?? 0,
            })),
          };
    estadoVisor.current = e;
    enviarAoVisor(e);
  }, [chaveLinhas, totais.total, aPagar]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => responderAoVisor(() => estadoVisor.current), []);

  const mostrarNoVisor = (linha1: string, linha2: string) =>
    void chamar('impressao.visor', { linha1, linha2 }).catch(() => undefined);

  const nivel = useRef(1);
  nivel.current = cliente?.nivel_preco ?? 1;
  const juntar = (a: Artigo, quantidade: number | null) => {
    const taxa = a.taxa_pct;
    const base = precoNaVenda(a, nivel.current, comIva);
    const linha: LinhaVenda = {
      chave: novaChave(),
      artigo: a,
      quantidade: quantidade ?? 1,
      precoBase: base.preco,
      preco: null,
      desconto: null,
      comIva: base.comIva,
    };
    setVenda((v) => {
      setSeleccionada(v.linhas.length);
      return { ...v, linhas: [...v.linhas, linha] };
    });
    mostrarNoVisor(a.descricao.slice(0, 20), kwanzas(base.comIva ? base.preco : comIvaDe(base.preco, taxa)));
  };

  // The codes read, one at a time and in order. A code that names no article stays beside the box; one that
  // names several, or whose lookup failed, comes back into the empty box, all chosen, to be corrected or
  // chosen from the search (the next scan replaces it).
  const leituras = useFilaDeLeituras(
    juntar,
    (codigo, r, ultimo) => {
      if (!('erro' in r) && r.encontrados === 0) {
        setDesconhecido(codigo.trim());
        return;
      }
      if (ultimo && artigo.current?.repor(codigo, null)) setErro('erro' in r ? r.erro : null);
      else setErro(mensagemDeLeitura(r, codigo));
    },
    () => setErro(null),
  );

  const linhaSel = linhas[seleccionada];
  const mudarSel = (m: Partial<LinhaVenda>) =>
    setLinhas((ls) => ls.map((l, i) => (i === seleccionada ? { ...l, ...m } : l)));

  const apagar = () => {
    if (!linhaSel) return;
    setLinhas((ls) => ls.filter((_, i) => i !== seleccionada));
    setSeleccionada((s) => Math.max(0, s - 1));
  };

  // The prices of the moment: the articles whose price moved since they joined the sale, said until the sale
  // is paid or put away; and what the payment waits for before it takes the money.
  const [precosMudados, setPrecosMudados] = useState<string[]>([]);
  const [precosAoPagar, setPrecosAoPagar] = useState<Promise<string[]> | null>(null);
  /** Asks the catalogue for the prices of these lines (the sale on screen, or the one just taken back, at the
   * customer's level `nivelDe`) and prices the sale's lines of those articles afresh; the sentences of the
   * prices that moved, also shown on the till. */
  const aprenderPrecos = async (ls: LinhaVenda[], nivelDe: number | null | undefined): Promise<string[]> => {
    const artigos = await artigosDoMomento(ls);
    if (!artigos || artigos.length === 0) return [];
    const { mensagens } = aplicarPrecos(ls, artigos, nivelDe, comIva);
    setVenda((v) => ({
      ...v,
      linhas: aplicarPrecos(v.linhas, artigos, v.cliente?.nivel_preco, comIva).linhas,
    }));
    if (mensagens.length > 0) setPrecosMudados(mensagens);
    return mensagens;
  };
  // The supervisor's PIN that authorised a discount of this sale: it goes with the sale, which then asks for
  // none at the end. Kept in memory only, and forgotten with the sale.
  const pinDaVenda = useRef<string | null>(null);
  const [pinDesconto, setPinDesconto] = useState<{
    mensagem: string;
    chave: number;
    desconto: number;
    maior: number;
  } | null>(null);
  const esquecerVenda = () => {
    setPrecosMudados([]);
    pinDaVenda.current = null;
  };

  const nova = () => {
    esquecerVenda();
    setVenda({ linhas: [], cliente: null, cupao: null, vendedor: null });
    setSeleccionada(-1);
    setFeita(null);
    esquecerVendaFeita();
    setErro(null);
    setDesconhecido(null);
  };

  /** Parks the sale on screen; false when it could not be parked (the message is shown). */
  const estacionar = async (): Promise<boolean> => {
    if (linhas.length === 0) return true;
    try {
      await chamar('suspensos.guardar', pedidoDeSuspensao(venda, totais.total));
      return true;
    } catch (e) {
      setErro(mensagemDeErro(e));
      return false;
    }
  };

  const suspender = async () => {
    if (linhas.length === 0) return;
    const parada = new Set(linhas.map((l) => l.chave));
    if (!(await estacionar())) return;
    esquecerVenda();
    avisos.sucesso('Venda suspensa.');
    // Codes read while the sale was being parked start the next one.
    setVenda((v) => {
      const ls = v.linhas.filter((l) => !parada.has(l.chave));
      setSeleccionada(ls.length - 1);
      return { linhas: ls, cliente: null, cupao: null, vendedor: null };
    });
    setErro(null);
    setDesconhecido(null);
  };

  // A parked sale taken back while another is on screen: the one on screen is parked first, never lost.
  const retomar = async (id: number) => {
    const havia = linhas.length > 0;
    const parada = new Set(linhas.map((l) => l.chave));
    if (!(await estacionar())) return;
    esquecerVenda();
    try {
      const r = await chamar('suspensos.abrir', { id });
      const d = r.dados as { cliente?: ClienteVenda | null; linhas?: LinhaVenda[]; vendedor?: number | null };
      // Codes read meanwhile join the sale taken back.
      setVenda((v) => {
        const ls = [
          ...(d.linhas ?? []).map((l) => ({ ...l, chave: novaChave() })),
          ...v.linhas.filter((l) => !parada.has(l.chave)),
        ];
        setSeleccionada(ls.length - 1);
        return {
          linhas: ls,
          cliente: d.cliente ?? null,
          cupao: null,
          vendedor: typeof d.vendedor === 'number' ? d.vendedor : null,
        };
      });
      setSuspensos(false);
      setDesconhecido(null);
      if (havia) avisos.sucesso('A venda que estava no ecrã ficou suspensa.');
      // Parked at the prices of then: the till takes the prices of now before anything is paid.
      void aprenderPrecos(d.linhas ?? [], d.cliente?.nivel_preco);
    } catch (e) {
      setErro(mensagemDeErro(e));
    }
  };

  // What acts on the whole sale (park it, take another back, pay) waits for the codes still being looked up,
  // and for one still arriving in the article box: a code read just before or just after F9 is in the sale
  // paid, and the payment opens on the total with it.
  const [depois, setDepois] = useState<Depois | null>(null);
  const quandoLidas = (a: Depois) => setDepois(a);
  // When the last character of a run of keys still going into the article box came (performance.now()).
  const corridaNaCaixa = useRef<number | null>(null);
  const [, reavaliar] = useState(0);
  useEffect(() => {
    if (!depois || leituras.pendentes > 0) return;
    const ultima = corridaNaCaixa.current;
    const resta = ultima === null ? 0 : ultima + RAJADA_PAUSA - performance.now();
    if (resta > 0) {
      const t = window.setTimeout(() => reavaliar((n) => n + 1), resta + 1);
      return () => window.clearTimeout(t);
    }
    setDepois(null);
    if (depois === 'suspender') void suspender();
    else if (depois === 'suspensas') setSuspensos(true);
    else if (linhas.length > 0) {
      // The payment opens at once; the prices of the moment come into it before it takes the money.
      setPrecosAoPagar(aprenderPrecos(linhas, cliente?.nivel_preco));
      setPagar(true);
    }
  });

  // Keys of the till.
  const bloqueado =
    tecla !== null ||
    pinDesconto !== null ||
    pagar ||
    escolherCliente ||
    suspensos ||
    associar !== null ||
    feita !== null;
  // Back to the article box whenever the till is free again (this runs after a closing dialog gives the focus
  // back to whoever opened it); the box is drawn only once the cash session is known.
  const semCaixa = caixa.dados === null;
  const caixaLido = caixa.dados !== undefined;
  useEffect(() => {
    if (!bloqueado && caixaLido && !semCaixa) artigo.current?.focus();
  }, [bloqueado, caixaLido, semCaixa]);
  useEffect(() => {
    const f = (e: KeyboardEvent) => {
      if (bloqueado) return;
      const mapa: Record<string, () => void> = {
        F2: () => linhaSel && setTecla('quantidade'),
        F3: () => linhaSel && tem('pos.alterar_preco') && setTecla('preco'),
        F4: () => linhaSel && setTecla('desconto'),
        F6: () => setEscolherCliente(true),
        ...(tem('pos.suspenso')
          ? { F7: () => quandoLidas('suspender'), F8: () => quandoLidas('suspensas') }
          : ({} as Record<string, () => void>)),
        F9: () => quandoLidas('pagar'),
        ArrowUp: () => setSeleccionada((s) => Math.max(0, s - 1)),
        ArrowDown: () => setSeleccionada((s) => Math.min(linhas.length - 1, s + 1)),
        // Escape empties the article box first (the box takes that one); then it puts the unknown code away.
        ...(e.defaultPrevented ? {} : { Escape: () => setDesconhecido(null) }),
      };
      // Delete removes the selected line, unless it is deleting text being typed.
      const alvo = e.target as HTMLInputElement | null;
      if (e.key === 'Delete' && !(alvo?.tagName === 'INPUT' && alvo.value !== '')) {
        e.preventDefault();
        apagar();
        return;
      }
      const accao = mapa[e.key];
      if (accao) {
        e.preventDefault();
        accao();
      }
    };
    window.addEventListener('keydown', f);
    return () => window.removeEventListener('keydown', f);
  });

  // A scanner's keys, read in one place whatever has the focus. With no dialog open they reach the article box
  // wherever the focus is (a line, the total or a button clicked), as long as no other text field has it:
  // they are caught before anything else sees them. A run of keys that goes into the article box ends there,
  // also when a dialog is drawn in the middle of it (F9 that was waiting for a lookup, F2 just before a scan):
  // the rest of the code follows the start into the box instead of into the dialog's field, the dialog closes
  // changing nothing, and a payment or a list of parked sales that was asked for opens again once the code
  // is looked up. A code read in a dialog of the till, in a number field (the amount handed over, chosen as
  // F9 opens), in the payment's coupon field or on a button would confirm the dialog with the code as an
  // amount, or press the button: told from typing by its speed, it closes the dialogs instead and joins the
  // sale. Other text fields (a search, a PIN) keep what is read into them.
  const livre = useRef(false);
  livre.current = !bloqueado && caixaLido && !semCaixa;
  const noEcra = useRef(false);
  noEcra.current = caixaLido && !semCaixa && feita === null;
  const emDialogo = useRef(false);
  emDialogo.current = bloqueado && feita === null;
  const fecharDialogos = () => {
    setTecla(null);
    setPinDesconto(null);
    setPagar(false);
    setEscolherCliente(false);
    setSuspensos(false);
    setAssociar(null);
  };
  const aoLerEmDialogo = useRef<(codigo: string) => void>(() => undefined);
  aoLerEmDialogo.current = (codigo) => {
    fecharDialogos();
    setErro(null);
    leituras.ler(codigo);
    avisos.info(LIDO_NUM_DIALOGO);
  };
  // A dialog drawn while a code was arriving in the article box.
  const interromper = useRef<() => void>(() => undefined);
  interromper.current = () => {
    const pedido: Depois | null = pagar || depois === 'pagar' ? 'pagar' : suspensos ? 'suspensas' : null;
    fecharDialogos();
    if (pedido) setDepois(pedido);
    else avisos.info(LIDO_NUM_DIALOGO);
  };
  useEffect(() => {
    const rajada = new Rajada();
    // The run under way went into the article box; the dialog drawn during it was closed.
    let naCaixa = false;
    let interrompida = false;
    const fim = () => {
      rajada.limpar();
      naCaixa = false;
      interrompida = false;
      corridaNaCaixa.current = null;
    };
    const paraACaixa = (caixaArtigo: CaixaArtigo, c: string) => {
      naCaixa = true;
      corridaNaCaixa.current = performance.now();
      caixaArtigo.escrever(c);
    };
    const f = (e: KeyboardEvent) => {
      if (eTeclaNeutra(e.key)) return;
      if (!noEcra.current || e.ctrlKey || e.altKey || e.metaKey || e.isComposing) return fim();
      const caixaArtigo = artigo.current;
      if (!caixaArtigo) return fim();
      const dialogo = document.querySelector('[role="dialog"]');
      if (e.key.length === 1) {
        if (!rajada.seguida(e.timeStamp)) fim();
        rajada.caracter(e.key, e.timeStamp);
        if (dialogo) {
          if (!naCaixa) return;
          e.preventDefault();
          e.stopPropagation();
          paraACaixa(caixaArtigo, e.key);
          if (!interrompida) {
            interrompida = true;
            interromper.current();
          }
          return;
        }
        if (caixaArtigo.temFoco()) {
          naCaixa = true;
          corridaNaCaixa.current = performance.now();
          return;
        }
        naCaixa = false;
        if (!livre.current || e.defaultPrevented || eCampoDeTexto(document.activeElement)) return;
        // A space alone keeps pressing the button that has the focus; inside a code it is part of the code.
        if (e.key === ' ' && caixaArtigo.texto() === '') return;
        e.preventDefault();
        e.stopPropagation();
        paraACaixa(caixaArtigo, e.key);
        return;
      }
      if (e.key !== 'Enter') return fim();
      const codigo = rajada.enter(e.timeStamp);
      const daCaixa = naCaixa;
      fim();
      if (daCaixa) {
        // The box takes its own Enter; one that reached the dialog (or the page) still ends the code there.
        if (caixaArtigo.temFoco()) return;
        e.preventDefault();
        e.stopPropagation();
        caixaArtigo.ler();
        if (dialogo) interromper.current();
        return;
      }
      const alvo = e.target instanceof Element ? e.target : null;
      if (!codigo || !emDialogo.current || !alvo?.closest('[role="dialog"]')) return;
      if (eCampoDeTexto(alvo) && !alvo.closest('.campo-numero, [data-leitura-da-venda]')) return;
      e.preventDefault();
      e.stopPropagation();
      aoLerEmDialogo.current(codigo.trim());
    };
    window.addEventListener('keydown', f, true);
    return () => window.removeEventListener('keydown', f, true);
  }, []);

  // The selected line (the newest after a scan) stays in view as the list grows.
  useLayoutEffect(() => {
    if (caixaLinhas.current) linhaAVista(caixaLinhas.current, seleccionada);
  }, [seleccionada, linhas.length]);

  // The sale done first: it is shown whatever became of the cash session since.
  if (feita)
    return (
      <>
        <Desfechos utilizador={utilizador} />
        <VendaFeita
          feita={feita}
          aoNova={(codigo) => {
            nova();
            void caixa.recarregar();
            // The next customer's first article, scanned while the last sale is still on screen.
            if (codigo) leituras.ler(codigo);
          }}
        />
      </>
    );

  if (caixa.dados === null)
    return (
      <div className="pos-vazio">
        <h1>Ponto de venda</h1>
        <p>Não há caixa aberto neste posto.</p>
        <Botao
          variante="primario"
          tamanho="grande"
          autoFocus
          onClick={() => (window.location.hash = '#/caixa')}
        >
          Abrir o caixa
        </Botao>
      </div>
    );

  return (
    <div
      className="pos"
      onContextMenu={(e) => {
        // No right-click menu on the till (the dialogs keep theirs): it would take the scanner's next code.
        if (!(e.target instanceof Element && e.target.closest('[role="dialog"]'))) e.preventDefault();
      }}
    >
      <h1 className="so-leitor">Ponto de venda</h1>
      <Desfechos utilizador={utilizador} />
      <section className="pos-principal">
        <ProcuraArtigo
          ref={artigo}
          aoEscolher={juntar}
          aoLer={(codigo) => {
            setErro(null);
            leituras.ler(codigo);
          }}
          desactivada={bloqueado}
          comIva={comIva}
        />
        {desconhecido && (
          <div className="alerta erro pos-desconhecido" role="alert" data-codigo-desconhecido={desconhecido}>
            <span>{mensagemDeLeitura({ encontrados: 0 }, desconhecido)}</span>
            {tem('artigos.editar') && (
              <Botao tamanho="pequeno" onClick={() => setAssociar(desconhecido)}>
                Associar a um artigo
              </Botao>
            )}
          </div>
        )}
        <div className="pos-linhas" ref={caixaLinhas}>
          <table className="tabela pos-tabela" aria-label="Linhas da venda">
            <thead>
              <tr>
                <th>Artigo</th>
                <th className="num">Qtd.</th>
                <th className="num">Preço</th>
                <th className="num">Desc.</th>
                <th className="num">Total</th>
              </tr>
            </thead>
            <tbody>
              {linhas.map((l, i) => (
                <tr
                  key={l.chave}
                  className={i === seleccionada ? 'seleccionada' : undefined}
                  aria-selected={i === seleccionada}
                  onClick={() => setSeleccionada(i)}
                >
                  <td>{l.artigo.descricao}</td>
                  <td className="num">{formatarNumero(l.quantidade)}</td>
                  <td className="num">{kwanzas(precoAoCliente(l))}</td>
                  <td className="num">
                    {descontoDe(l, i) ? formatarNumero(descontoDe(l, i), 2) + ' %' : ''}
                  </td>
                  <td className="num">{kwanzas(totais.linhas[i]?.total)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          {linhas.length === 0 && (
            <p className="suave pos-dica">Leia um código de barras ou procure um artigo.</p>
          )}
        </div>
        <PrecosMudados mensagens={precosMudados} />
        <ErroFormulario mensagem={erro} />
        <div className="pos-teclas" role="toolbar" aria-label="Teclas do ponto de venda">
          <Botao tamanho="grande" disabled={!linhaSel} onClick={() => setTecla('quantidade')}>
            Quantidade <kbd>F2</kbd>
          </Botao>
          {tem('pos.alterar_preco') && (
            <Botao tamanho="grande" disabled={!linhaSel} onClick={() => setTecla('preco')}>
              Preço <kbd>F3</kbd>
            </Botao>
          )}
          <Botao tamanho="grande" disabled={!linhaSel} onClick={() => setTecla('desconto')}>
            Desconto <kbd>F4</kbd>
          </Botao>
          <Botao tamanho="grande" variante="perigo" disabled={!linhaSel} onClick={apagar}>
            Apagar <kbd>Del</kbd>
          </Botao>
          <Botao tamanho="grande" onClick={() => setEscolherCliente(true)}>
            Cliente <kbd>F6</kbd>
          </Botao>
          {tem('pos.suspenso') && (
            <>
              <Botao tamanho="grande" disabled={linhas.length === 0} onClick={() => quandoLidas('suspender')}>
                Suspender <kbd>F7</kbd>
              </Botao>
              <Botao tamanho="grande" onClick={() => quandoLidas('suspensas')}>
                Suspensas <kbd>F8</kbd>
              </Botao>
            </>
          )}
        </div>
      </section>
      <aside className="pos-lado" aria-label="Total da venda">
        <div className="pos-cliente">
          <small>Cliente</small>
          <strong>{cliente?.nome ?? 'Consumidor final'}</strong>
        </div>
        <EscolhaVendedor
          valor={vendedor}
          vendedores={vendedores}
          aoMudar={(id) => {
            setVendedor(id);
            // The scanner's next code goes to the article box, not to this list.
            artigo.current?.focus();
          }}
        />
        <dl className="totais">
          <dt>Artigos</dt>
          <dd>{linhas.length}</dd>
          <dt>Descontos</dt>
          <dd>{kwanzas(totais.total_desconto)}</dd>
          <dt>IVA</dt>
          <dd>{kwanzas(totais.total_iva)}</dd>
          {cupao && (
            <>
              <dt>Cupão {cupao.codigo}</dt>
              <dd>{cupao.tipo === 'PCT' ? formatarNumero(cupao.valor) + ' %' : kwanzas(cupao.valor)}</dd>
            </>
          )}
          {retida && (
            <>
              <dt>Total</dt>
              <dd>{kwanzas(totais.total)}</dd>
              <dt>
                Retenção {retida.codigo} ({formatarNumero(retida.percentagem)} %)
              </dt>
              <dd data-retencao>{kwanzas(-retida.valor)}</dd>
            </>
          )}
        </dl>
        {retida && <small className="pos-a-pagar">A pagar</small>}
        <div className="pos-total" data-total-venda>
          {kwanzas(aPagar)}
        </div>
        {retencao && 'inactiva' in retencao && (
          <p className="suave" data-retencao-inactiva>
            {textoRetencaoInactiva(retencao.codigo)}
          </p>
        )}
        {totais.erro && <p className="erro-campo">{totais.erro}</p>}
        <Botao
          variante="primario"
          tamanho="grande"
          largo
          disabled={linhas.length === 0}
          onClick={() => quandoLidas('pagar')}
        >
          Pagar <kbd>F9</kbd>
        </Botao>
        <Botao largo onClick={() => void abrirVisor()}>
          Ecrã do cliente
        </Botao>
        <Botao largo aria-pressed={ecraInteiro} onClick={() => setEcraInteiro(!ecraInteiro)}>
          {ecraInteiro ? 'Sair do ecrã inteiro' : 'Ecrã inteiro'}
        </Botao>
        {tem('caixa.movimentos') && (
          <Botao
            largo
            onClick={() =>
              void chamar('impressao.gaveta', {}).catch((e) =>
                avisos.erro(textoErroImpressao(mensagemDeErro(e), tem(PERMISSAO_IMPRESSORA))),
              )
            }
          >
            Abrir a gaveta
          </Botao>
        )}
      </aside>

      {tecla && linhaSel && (
        <DialogoTecla
          tecla={tecla}
          linha={linhaSel}
          precoActual={precoAoCliente(linhaSel)}
          descontoActual={descontoDe(linhaSel, seleccionada)}
          aoFechar={() => setTecla(null)}
          aoMudar={(m) => {
            setTecla(null);
            const pin = m.desconto != null ? porAutorizar(m.desconto) : null;
            if (pin) setPinDesconto({ ...pin, chave: linhaSel.chave, desconto: m.desconto as number });
            else mudarSel(m);
          }}
        />
      )}
      {pinDesconto && (
        <DialogoPin
          mensagem={pinDesconto.mensagem}
          aoFechar={() => setPinDesconto(null)}
          aoConfirmar={async (codigo) => {
            // The supervisor covers the sale's largest discount, which the emission weighs with this PIN.
            await chamar('auth.autorizar', {
              pin: codigo,
              permissao: 'pos.desconto',
              desconto: pinDesconto.maior,
            });
            pinDaVenda.current = codigo;
            const { chave, desconto } = pinDesconto;
            setLinhas((ls) => ls.map((l) => (l.chave === chave ? { ...l, desconto } : l)));
            setPinDesconto(null);
          }}
        />
      )}
      {escolherCliente && (
        <Dialogo titulo="Cliente da venda" aoFechar={() => setEscolherCliente(false)}>
          <EscolhaEntidade
            tipo="C"
            rotulo="Cliente"
            escolhida={null}
            semEntidade="Sem cliente: consumidor final."
            aoEscolher={(e) => {
              setCliente(e);
              setEscolherCliente(false);
            }}
          />
          <Botao
            onClick={() => {
              setCliente(null);
              setEscolherCliente(false);
            }}
          >
            Consumidor final
          </Botao>
        </Dialogo>
      )}
      {associar !== null && (
        <DialogoAssociarCodigo
          codigo={associar}
          aoFechar={() => setAssociar(null)}
          aoAssociar={async (a) => {
            setAssociar(null);
            setDesconhecido((d) => (d === associar ? null : d));
            avisos.sucesso(`Código associado a ${a.referencia} «${a.descricao}».`);
            // The code was read to be sold: its article joins the sale as a scan of it now would.
            juntar(a, a.quantidade_lida ?? null);
          }}
        />
      )}
      {suspensos && (
        <DialogoSuspensas
          comVenda={linhas.length > 0}
          aoFechar={() => setSuspensos(false)}
          aoRetomar={(id) => void retomar(id)}
        />
      )}
      {pagar && (
        <DialogoPagar
          total={totais.total}
          retida={retida?.valor ?? 0}
          cliente={cliente}
          pedido={{
            tipo: 'FR',
            entidade_id: cliente?.id ?? null,
            cupao: cupao?.codigo ?? null,
            ...(vendedor !== null ? { vendedor_id: vendedor } : {}),
            ...(retida ? { retencoes: [{ codigo: retida.codigo }] } : {}),
            ...(pinDaVenda.current ? { autorizacao_pin: pinDaVenda.current } : {}),
            // Each line at the price shown: the document is issued at it, or refused when the catalogue
            // moved since (a price the cashier did not see).
            linhas: linhas.map((l) => ({
              artigo_id: l.artigo.id,
              quantidade: l.quantidade,
              ...precoEnviado(l, comIva),
              ...(l.desconto !== null ? { desconto_pct: l.desconto } : {}),
            })),
          }}
          cupao={cupao}
          aoCupao={setCupao}
          emitirVenda={(p) => emitirSobChave(utilizador, p, aPagar)}

          precos={precosAoPagar}
          precosMudados={precosMudados}
          aprenderPrecos={() => aprenderPrecos(linhas, cliente?.nivel_preco)}
          aoFechar={() => setPagar(false)}
          aoPago={async (doc, troco) => {
            setPagar(false);
            esquecerVenda();
            // Paid: the sale is no longer in progress at this station.
            guardarVenda(utilizador, { linhas: [], cliente: null, cupao: null, vendedor: null });
            // The sale done is shown, and kept, before anything else is asked: whatever the calls after it
            // answer (one that finds the session gone takes the window to the sign-in), the cashier has seen
            // that it was issued, and sees it again once signed in.
            const f: Feita = { doc, troco, preVisualizar: false, impressao: null };
            guardarVendaFeita(utilizador, f);
            setFeita(f);
            mostrarNoVisor(...linhasDoVisorPago(doc.documento, troco));
            let impressao: string | null;
            try {
              await chamar('impressao.talao', { id: doc.documento.id });
              return;
            } catch (e) {
              // No thermal printer here (or it failed): the 80 mm page, printed through the shell, and the
              // reason, which for printing switched off names where it is switched on, to whom may switch it
              // on (a cashier has nothing to do about it). A session ended or locked meanwhile asks nothing
              // more: the page is printed from the sale done once back in.
              const m = mensagemDeErro(e);
              impressao = TEXTOS_DE_SESSAO.includes(m)
                ? TALAO_SEM_SESSAO
                : impressaoDesligada(m) && !tem(PERMISSAO_IMPRESSORA)
                  ? null
                  : textoErroImpressao(m);
              if (impressao !== TALAO_SEM_SESSAO)
                void chamar('impressao.gaveta', { documento_id: doc.documento.id }).catch(() => undefined);
            }
            // The page is printed when the cashier asks (VendaFeita): a print dialog opened by itself would take
            // the next customer's scan. The next sale may have started meanwhile: it is left as it is.
            const pagina = { preVisualizar: true, impressao };
            mudarVendaFeita(doc.documento.id, pagina);
            setFeita((x) => (x?.doc.documento.id === doc.documento.id ? { ...x, ...pagina } : x));
          }}
        />
      )}
    </div>
  );
}

function DialogoTecla({
  tecla,
  linha,
  precoActual,
  descontoActual,
  aoFechar,
  aoMudar,
}: {
  tecla: Tecla;
  linha: LinhaVenda;
  /** The unit price the customer pays, which the price typed replaces. */
  precoActual: number;
  descontoActual: number;
  aoFechar: () => void;
  aoMudar: (m: Partial<LinhaVenda>) => void;
}) {
  const inicial =
    tecla === 'quantidade'
      ? formatarNumero(linha.quantidade)
      : tecla === 'preco'
        ? formatarKz(precoActual)
        : formatarNumero(descontoActual);
  const [valor, setValor] = useState(inicial);
  // The refusal at Enter, until the figure is typed over; what no more typing can mend is said at once.
  const [erro, setErro] = useState<string | null>(null);
  const maximo = tecla === 'desconto' ? 100 : MAXIMO_QUANTIDADE;
  const regra: RegraNumero =
    tecla === 'preco'
      ? { decimais: 2, minimo: 0, maximo: MAXIMO_KZ }
      : { decimais: tecla === 'quantidade' ? 3 : 4, minimo: 0, maximo };
  const erroDoCampo = erro ?? erroSemRemedio(valor, regra);
  const titulos: Record<Tecla, string> = {
    quantidade: 'Quantidade',
    preco: 'Preço (Kz)',
    desconto: 'Desconto (%)',
  };
  return (
    <Dialogo
      titulo={`${titulos[tecla]} — ${linha.artigo.descricao}`}
      aoFechar={aoFechar}
      guardaDados={false}
      aoEnviar={() => {
        if (tecla === 'preco') {
          const p = lerDinheiro(valor, regra);
          if ('erro' in p) return setErro(p.erro);
          if (p.valor === null) return setErro('Escreva o preço em kwanzas.');
          // The price typed is what the customer pays for each unit, whatever the shop's prices hold.
          return aoMudar({ preco: p.valor, comIva: true });
        }
        const r = lerNumero(valor, regra);
        if ('erro' in r || r.valor === null) return setErro('erro' in r ? r.erro : 'Escreva um número.');
        if (tecla === 'quantidade') {
          if (r.valor <= 0) return setErro('A quantidade tem de ser positiva.');
          return aoMudar({ quantidade: r.valor });
        }
        return aoMudar({ desconto: r.valor });
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit">
            Confirmar
          </Botao>
        </>
      }
    >
      {/* The value in force, all of it chosen: a figure typed replaces it. */}
      {tecla === 'preco' ? (
        <CampoDinheiro
          rotulo={titulos[tecla]}
          valor={valor}
          aoMudar={setValor}
          onInput={() => setErro(null)}
          erro={erroDoCampo}
          minimo={0}
          maximo={MAXIMO_KZ}
          onFocus={(e) => e.currentTarget.select()}
        />
      ) : (
        <CampoNumero
          rotulo={titulos[tecla]}
          valor={valor}
          aoMudar={setValor}
          onInput={() => setErro(null)}
          erro={erroDoCampo}
          decimais={regra.decimais}
          minimo={0}
          maximo={maximo}
          onFocus={(e) => e.currentTarget.select()}
        />
      )}
    </Dialogo>
  );
}

interface Entrega {
  chave: number;
  modo: string;
  moeda: string;
  valor: string;
  /** It offers the amount due as it stands (a coupon applied, a promotion that came), until an amount is
   * typed over it. */
  segue: boolean;
  /** The field shows an amount the till offered (the amount due, what is left of it), which the first figure
   * typed replaces; false once the cashier typed, or moved the caret into it on purpose. */
  oferta: boolean;
}

/** What an amount handed over may be. */
const ENTREGUE: RegraNumero = { decimais: 2, minimo: 0, maximo: MAXIMO_KZ };

function DialogoPagar({
  total,
  retida,
  cliente,
  pedido,
  cupao,
  aoCupao,
  emitirVenda,

  precos,
  precosMudados,
  aprenderPrecos,
  aoFechar,
  aoPago,
}: {
  /** The sale's total; `retida`, the customer's withholding, is not paid. */
  total: number;
  retida: number;
  cliente: Pick<Entidade, 'id' | 'nome'> | null;
  pedido: EmitirIn;
  cupao: { codigo: string } | null;
  aoCupao: (c: { codigo: string; tipo: string; valor: number } | null) => void;
  /** Issues the sale under its own key (chave.ts). */
  emitirVenda: (p: EmitirIn) => Promise<DocumentoCompleto>;

  /** The prices of the moment asked as the payment opened: the sentences of those that moved. */
  precos: Promise<string[]> | null;
  /** The prices that moved, as the till says them. */
  precosMudados: string[];
  /** Asks the prices of the moment again. */
  aprenderPrecos: () => Promise<string[]>;
  aoFechar: () => void;
  aoPago: (doc: DocumentoCompleto, troco: number) => Promise<void>;
}) {
  const tabelas = useTabelas();
  const aux = useCarga('documentos.auxiliares');
  const moedas = aux.dados?.moedas ?? [];
  // The customer's points pay like a mode of their own when the scheme lets this customer spend them.
  const saldo = useCarga(cliente && cliente.id !== 1 ? 'fidelizacao.saldo' : null, {
    entidade_id: cliente?.id ?? 0,
  });
  const comPontos = podePagarComPontos(saldo.dados);
  const modos = [
    ...(tabelas.modos_pagamento ?? []).filter((m) => m.codigo !== 'CS' && m.codigo !== MODO_PONTOS.codigo),
    ...(comPontos ? [MODO_PONTOS] : []),
  ];
  const aPagar = total - retida;
  const [entregas, setEntregas] = useState<Entrega[]>([
    { chave: novaChave(), modo: 'NU', moeda: 'AOA', valor: '', segue: true, oferta: true },
  ]);
  const valorDe = (p: Entrega) => (p.segue ? formatarKz(aPagar) : p.valor);
  // The amount due changed under the cashier (a coupon, a promotion, a price of the moment): the amount that
  // follows it is an offer again, which the first figure typed replaces.
  useEffect(() => {
    setEntregas((x) =>
      x.some((y) => y.segue && !y.oferta) ? x.map((y) => (y.segue ? { ...y, oferta: true } : y)) : x,
    );
  }, [aPagar]);
  const [codigoCupao, setCodigoCupao] = useState(cupao?.codigo ?? '');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const [pin, setPin] = useState<{ mensagem: string; pedido: EmitirIn } | null>(null);
  // The change to confirm before the sale is issued (trocoPorConfirmar), with the request that pays it.
  const [trocoAConfirmar, setTrocoAConfirmar] = useState<{ troco: number; pedido: EmitirIn } | null>(null);
  // Whether the prices of the moment are on screen: from the render after they came, the request carries them.
  const [precosVistos, setPrecosVistos] = useState(precos === null);
  useEffect(() => {
    let vivo = true;
    void precos?.then(() => vivo && setPrecosVistos(true));
    return () => {
      vivo = false;
    };
  }, [precos]);

  // An amount that does not read (a code typed into the field, a figure no document takes, letters pasted)
  // counts as nothing and stops the payment; its field says why at once when no more typing can mend it, and
  // once it is left otherwise.
  const lido = (p: Entrega) => lerDinheiro(valorDe(p), ENTREGUE);
  const invalido = entregas.some((p) => 'erro' in lido(p));
  const entrada: PagamentoEntrada[] = entregas.map((p) => {
    const r = lido(p);
    const v = 'valor' in r ? (r.valor ?? 0) : 0;
    if (p.moeda !== 'AOA') {
      const c = moedas.find((m) => m.codigo === p.moeda)?.cambio ?? 0;
      return { modo: 'NU', valor: 0, moeda: p.moeda, valor_moeda: v, cambio: c };
    }
    return { modo: p.modo, valor: v };
  });
  const troco = calcularTroco(aPagar, entrada);
  const erroPontos = valorPontosInvalido(entrada, saldo.dados);

  const emitir = async (p: EmitirIn) => {
    const doc = await emitirVenda(p);
    await aoPago(doc, doc.documento.troco ?? troco.troco);
  };

  // One confirmation at a time: a second Enter while the first waits for the prices issues nothing more.
  const aConfirmar = useRef(false);
  const confirmar = async (trocoVisto = false) => {
    setErro(null);
    if (invalido || aConfirmar.current) return;
    const p: EmitirIn = {
      ...pedido,
      pagamentos: entrada.map((e, i) =>
        e.moeda
          ? {
              modo: 'NU',
              valor: arredondar((e.valor_moeda ?? 0) * (e.cambio ?? 0)),
              moeda: e.moeda,
              valor_moeda: e.valor_moeda,
            }
          : { modo: entregas[i].modo, valor: e.valor },
      ),
    };
    aConfirmar.current = true;
    setAEnviar(true);
    try {
      const mudaram = (await precos) ?? [];
      // Prices that moved and were not on screen when the cashier confirmed: the payment shows them and the
      // new amount due, and the cashier counts again.
      if (!precosVistos && mudaram.length > 0) return;
      if (!trocoVisto && trocoPorConfirmar(troco.troco, aPagar)) {
        setTrocoAConfirmar({ troco: troco.troco, pedido: p });
        return;
      }
      await emitirOuPedirPin(p);
    } finally {
      aConfirmar.current = false;
      setAEnviar(false);
    }
  };

  // A refusal that asks for a supervisor's PIN may come from a price changed since the payment opened: that
  // is said with the new prices, not authorised. Otherwise the PIN is asked, also when the one that
  // authorised a discount no longer does.
  const emitirOuPedirPin = async (p: EmitirIn) => {
    try {
      await emitir(p);
    } catch (e) {
      const m = mensagemDeErro(e);
      if (!pedePin(m) && !(p.autorizacao_pin && recusaDoPin(m))) return setErro(m);
      if ((await aprenderPrecos()).length > 0) return;
      setPin({ mensagem: m, pedido: p });
    }
  };

  // A refusal of the amounts paid goes as soon as the payments change: it spoke of the old ones.
  const mudarEntregas = (f: (x: Entrega[]) => Entrega[]) => {
    setErro(null);
    setEntregas(f);
  };
  const mudar = (k: number, m: Partial<Entrega>) =>
    mudarEntregas((x) => x.map((y) => (y.chave === k ? { ...y, ...m } : y)));
  // The amounts as they are offered now, kept: a line joined or paid in points changes what each pays.
  const fixas = (x: Entrega[]) => x.map((y) => ({ ...y, valor: valorDe(y), segue: false }));

  const aplicarCupao = async () => {
    setErro(null);
    const codigo = codigoCupao.trim();
    if (!codigo) return aoCupao(null);
    try {
      const c = await chamar('cupoes.validar', { codigo, total });
      aoCupao({ codigo: c.codigo, tipo: c.tipo, valor: c.valor });
    } catch (e) {
      setErro(mensagemDeErro(e));
    }
  };

  // Only the amount handed over confirms the payment with Enter (as the button does): Enter in the coupon
  // field applies the coupon, and in any other field does nothing.
  const teclaNoCorpo = (e: EventoTecla<HTMLDivElement>) => {
    const alvo = e.target;
    if (e.key !== 'Enter' || !(alvo instanceof HTMLInputElement) || alvo.hasAttribute('data-entregue'))
      return;
    e.preventDefault();
    if (alvo.hasAttribute('data-cupao')) void aplicarCupao();
  };

  return (
    <>
      <Dialogo
        titulo={'Pagamento de ' + kwanzas(aPagar)}
        largo
        aoFechar={aoFechar}
        guardaDados={false}
        aoEnviar={() => void confirmar()}
        rodape={
          <>
            <Botao onClick={aoFechar}>Voltar</Botao>
            <Botao
              variante="primario"
              tamanho="grande"
              type="submit"
              aTrabalhar={aEnviar}
              disabled={troco.falta > 0 || erroPontos !== null || invalido}
            >
              Confirmar o pagamento
            </Botao>
          </>
        }
      >
        <div onKeyDown={teclaNoCorpo}>
          <PrecosMudados mensagens={precosMudados} />
          <ErroEmissao mensagem={erro} />
          {entregas.map((p, i) => (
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
                disabled={p.modo === MODO_PONTOS.codigo}
                aoMudar={(v) =>
                  mudar(p.chave, {
                    moeda: v,
                    modo: v === 'AOA' ? p.modo : 'NU',
                    valor: valorDe(p),
                    segue: false,
                  })
                }
                opcoes={moedas.map((m) => ({ valor: m.codigo, rotulo: m.codigo }))}
              />
              <CampoEntregue
                rotulo={`Entregue (${p.moeda === 'AOA' ? 'Kz' : p.moeda})`}
                valor={valorDe(p)}
                aoMudar={(v) => mudar(p.chave, { valor: v })}
                // Typed over, it no longer follows the amount due (leaving the field only writes it out).
                oferta={p.oferta}
                aoSubstituir={(v) => mudar(p.chave, { segue: false, oferta: false, valor: v })}
                aoEditarAOferta={() => mudar(p.chave, { oferta: false })}
                // Typed in place once the caret was moved on purpose.
                onInput={(e) => mudar(p.chave, { segue: false, oferta: false, valor: e.currentTarget.value })}
                erro={erroSemRemedio(valorDe(p), ENTREGUE)}
                data-entregue
                // The amount first, all of it chosen: Enter pays it as it is, a figure typed replaces it.
                autoFocus={i === 0}
                ajuda={
                  p.moeda !== 'AOA'
                    ? `Câmbio ${formatarNumero(moedas.find((m) => m.codigo === p.moeda)?.cambio ?? 0)} Kz`
                    : undefined
                }
                minimo={0}
                maximo={MAXIMO_KZ}
              />
              <Botao
                tamanho="pequeno"
                variante="discreto"
                aria-label="Retirar"
                onClick={() => mudarEntregas((x) => x.filter((y) => y.chave !== p.chave))}
              >
                ✕
              </Botao>
            </div>
          ))}
          <div className="linha-accoes">
            <Botao
              onClick={() =>
                mudarEntregas((x) => [
                  ...fixas(x),
                  {
                    chave: novaChave(),
                    modo: 'NU',
                    moeda: 'AOA',
                    valor: troco.falta ? formatarKz(troco.falta) : '',
                    segue: false,
                    oferta: true,
                  },
                ])
              }
            >
              Juntar pagamento
            </Botao>
            {comPontos && saldo.dados && !entregas.some((e) => e.modo === MODO_PONTOS.codigo) && (
              <Botao
                onClick={() => {
                  // The points pay what they can; the rest stays in cash.
                  const emPontos = Math.min(saldo.dados!.valor, aPagar);
                  mudarEntregas(() => [
                    {
                      chave: novaChave(),
                      modo: MODO_PONTOS.codigo,
                      moeda: 'AOA',
                      valor: formatarKz(emPontos),
                      segue: false,
                      oferta: true,
                    },
                    ...(aPagar > emPontos
                      ? [
                          {
                            chave: novaChave(),
                            modo: 'NU',
                            moeda: 'AOA',
                            valor: formatarKz(aPagar - emPontos),
                            segue: false,
                            oferta: true,
                          },
                        ]
                      : []),
                  ]);
                }}
              >
                Pagar com pontos
              </Botao>
            )}
          </div>
          {cliente && saldo.dados && (
            <p className="suave" data-pontos>
              {cliente.nome}: {contagem(saldo.dados.pontos, 'ponto', 'pontos')},{' '}
              {saldo.dados.pontos === 1 ? 'vale' : 'valem'} {kwanzas(saldo.dados.valor)}
              {!comPontos && saldo.dados.pontos > 0
                ? ` (ainda não ${saldo.dados.pontos === 1 ? 'pode' : 'podem'} pagar)`
                : ''}
              .
            </p>
          )}
          {erroPontos && <p className="erro-campo">{erroPontos}</p>}
          <div className="grelha-2">
            <CampoTexto
              rotulo="Cupão de desconto"
              value={codigoCupao}
              aoMudar={setCodigoCupao}
              data-cupao
              // A scanner's burst here is an article for the sale, as in the other fields of the payment.
              data-leitura-da-venda
            />
            <div className="alinhado-campo">
              <Botao onClick={() => void aplicarCupao()}>Aplicar cupão</Botao>
            </div>
          </div>
          <dl className="totais pos-troco">
            <dt>Entregue</dt>
            <dd>{kwanzas(troco.entregue)}</dd>
            <dt>Falta</dt>
            <dd data-falta>{kwanzas(troco.falta)}</dd>
            <dt className="total">Troco</dt>
            <dd className="total" data-troco>
              {kwanzas(troco.troco)}
            </dd>
          </dl>
          {troco.semNumerario && <p className="erro-campo">O troco só pode ser dado em numerário.</p>}
        </div>
      </Dialogo>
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
      {trocoAConfirmar && (
        <ConfirmarTroco
          entregue={troco.entregue}
          aPagar={aPagar}
          troco={trocoAConfirmar.troco}
          aEnviar={aEnviar}
          aoCorrigir={() => setTrocoAConfirmar(null)}
          aoConfirmar={async () => {
            if (aConfirmar.current) return;
            aConfirmar.current = true;
            setAEnviar(true);
            try {
              await emitirOuPedirPin(trocoAConfirmar.pedido);
            } finally {
              aConfirmar.current = false;
              setAEnviar(false);
              setTrocoAConfirmar(null);
            }
          }}
        />
      )}
    </>
  );
}

function DialogoSuspensas({
  comVenda,
  aoFechar,
  aoRetomar,
}: {
  /** A sale is on screen: it is parked when another is taken back. */
  comVenda: boolean;
  aoFechar: () => void;
  aoRetomar: (id: number) => void;
}) {
  const lista = useCarga('suspensos.listar');
  return (
    <Dialogo
      titulo="Vendas suspensas"
      aoFechar={aoFechar}
      largo
      rodape={<Botao onClick={aoFechar}>Fechar</Botao>}
    >
      <ErroFormulario mensagem={lista.erro} />
      {comVenda && (
        <p className="suave" data-suspende-actual>
          A venda que está no ecrã fica suspensa ao retomar outra.
        </p>
      )}
      {lista.dados?.length === 0 && <p className="suave">Não há vendas suspensas neste posto.</p>}
      <ul className="lista-suspensas">
        {lista.dados?.map((s, i) => (
          <li key={s.id} data-suspensa={s.id}>
            <span>
              <strong>{s.descricao}</strong>
              <small data-suspensa-quem>
                {s.entidade_nome ?? 'Consumidor final'} · {dataHora(s.criado_em)}
              </small>
              <small data-suspensa-por>Suspensa por {s.utilizador}</small>
            </span>
            <span className="num">{kwanzas(s.total)}</span>
            {/* The first one at hand as the list arrives: F8 and Enter take it back. */}
            <Botao variante="primario" autoFocus={i === 0} onClick={() => aoRetomar(s.id)}>
              Retomar
            </Botao>
          </li>
        ))}
      </ul>
    </Dialogo>
  );
}

/**
 * The sale done: its number, total and change. Enter (or "Nova venda") starts the next sale; a code scanned
 * here is kept, key by key until its Enter, and starts the next sale with its article, so it is not lost.
 * Without a thermal printer the 80 mm page prints only when asked, with Ctrl+P or its button, and the screen
 * says so.
 */
function VendaFeita({ feita, aoNova }: { feita: Feita; aoNova: (codigo?: string) => void }) {
  const d = feita.doc.documento;
  const novaRef = useRef(aoNova);
  novaRef.current = aoNova;
  const imprimirRef = useRef(feita.preVisualizar);
  imprimirRef.current = feita.preVisualizar;
  useEffect(() => {
    let lido = '';
    const tecla = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'p') {
        // The browser's own printing would print the page as it is; the shell has none.
        e.preventDefault();
        if (imprimirRef.current) imprimir();
        return;
      }
      if (e.ctrlKey || e.altKey || e.metaKey) return;
      if (e.key.length === 1 && (lido !== '' || e.key !== ' ')) {
        lido += e.key;
        e.preventDefault();
      } else if (e.key === 'Enter' && lido !== '') {
        e.preventDefault();
        e.stopPropagation();
        novaRef.current(lido.trim());
        lido = '';
      }
    };
    // Before the focused button sees the keys: a scanner's Enter must not press "Nova venda" alone.
    window.addEventListener('keydown', tecla, true);
    return () => window.removeEventListener('keydown', tecla, true);
  }, []);
  return (
    <div className="pos-feita">
      <h1>
        {d.tipo_desc} {d.numero_doc}
      </h1>
      <TotalDaVendaFeita d={feita.doc} />
      <p className="pos-troco-final">
        Troco: <strong data-troco-final>{kwanzas(feita.troco)}</strong>
      </p>
      {feita.impressao && (
        <p className="suave" role="status" data-impressao>
          {feita.impressao}
        </p>
      )}
      {feita.preVisualizar && (
        <p className="suave" data-como-imprimir>
          Para imprimir o talão em página de 80 mm, prima <kbd>Ctrl+P</kbd> ou «Imprimir o talão».
        </p>
      )}
      <div className="linha-accoes centro">
        {feita.preVisualizar && (
          <Botao onClick={() => imprimir()}>
            Imprimir o talão <kbd>Ctrl+P</kbd>
          </Botao>
        )}
        <Botao variante="primario" tamanho="grande" autoFocus onClick={() => aoNova()}>
          Nova venda
        </Botao>
      </div>
      {feita.preVisualizar && <Talao80 d={feita.doc} />}
    </div>
  );
}

const CHAVE_ECRA_INTEIRO = 'vormali.pos.ecraInteiro';

/** The till filling the screen: the frame's menu and top bar hidden while the till is open, and the window
 * full screen when the browser lets it (a click asks for it). This station remembers the choice. */
function useEcraInteiro(): [boolean, (v: boolean) => void] {
  const [ligado, setLigado] = useState(() => {
    try {
      return localStorage.getItem(CHAVE_ECRA_INTEIRO) === '1';
    } catch {
      return false;
    }
  });
  useEffect(() => {
    document.body.classList.toggle('pos-ecra-inteiro', ligado);
    return () => document.body.classList.remove('pos-ecra-inteiro');
  }, [ligado]);
  const mudar = (v: boolean) => {
    setLigado(v);
    try {
      localStorage.setItem(CHAVE_ECRA_INTEIRO, v ? '1' : '0');
    } catch {
      // A station without storage keeps the choice until the till is closed.
    }
    if (v && !document.fullscreenElement)
      void document.documentElement.requestFullscreen?.().catch(() => undefined);
    if (!v && document.fullscreenElement) void document.exitFullscreen?.().catch(() => undefined);
  };
  return [ligado, mudar];
}
