import { describe, expect, it } from 'vitest';
import {
  estadoInicial,
  linhaACreditar,
  pedidoDeEmissao,
  previa,
  reduzirEditor,
  temDados,
  vencimentoMostrado,
  type ContextoEditor,
  type EstadoEditor,
  type LinhaEditor,
} from './editorEstado';
import type { EmitirIn, LinhaDocumento, TipoDocumento } from './metodos';
import { formaDoTipo } from './tipos';

const tipo = (codigo: string, m: Partial<TipoDocumento> = {}): TipoDocumento => ({
  codigo,
  descricao: codigo,
  classe: 'VENDA',
  grupo: 'VENDAS',
  entidade: 'C',
  stock: 1,
  conta_corrente: 0,
  pago_no_acto: 0,
  assinado: 1,
  credito: 0,
  externo: 0,
  vias: 1,
  ordem: 0,
  formato: 'A4',
  ...m,
});
const FT = tipo('FT', { conta_corrente: 1 });
const NC = tipo('NC', { credito: 1 });
const FC = tipo('FC', { grupo: 'COMPRAS', entidade: 'F' });
const PP = tipo('PP', { classe: 'PROFORMA', stock: 0 });
const VFR = tipo('VFR', { classe: 'COMPRA', grupo: 'COMPRAS', entidade: 'F', pago_no_acto: 1 });

const linha = (artigo_id: number, quantidade = '1'): Omit<LinhaEditor, 'chave'> => ({
  artigo_id,
  referencia: 'R' + artigo_id,
  descricao: 'Artigo ' + artigo_id,
  unidade: null,
  taxa: 14,
  quantidade,
  preco: '1 000,00',
  precoBase: 100000,
  precoMudado: false,
  desconto: '',
  descontoMudado: false,
});

/** A state with a customer, two lines, a payment and a chosen series. */
function preenchido(): EstadoEditor {
  let e = estadoInicial('FT');
  e = reduzirEditor(e, {
    tipo: 'mudar',
    campo: 'entidade',
    valor: { id: 7, nome: 'Cliente', nif: '5000000000' },
  });
  e = reduzirEditor(e, { tipo: 'juntarArtigo', linha: linha(1), repetir: true });
  e = reduzirEditor(e, { tipo: 'juntarArtigo', linha: linha(2), repetir: true });
  e = reduzirEditor(e, {
    tipo: 'juntar',
    lista: 'pagamentos',
    linha: { modo: 'NU', moeda: 'AOA', valor: '1' },
  });
  return reduzirEditor(e, { tipo: 'mudar', campo: 'serie', valor: 'A' });
}

const contexto = (t: TipoDocumento): ContextoEditor => ({
  tipo: t,
  forma: formaDoTipo(t),
  comIva: false,
  moedas: [],
  retencoes: [],
  vendedores: [],
});

describe('the editor’s state', () => {
  it.each([
    // from, to, keeps the customer, keeps the lines
    ['an invoice to a pro-forma', FT, PP, true, true],
    ['an invoice to a credit note', FT, NC, true, false],
    ['an invoice to a purchase', FT, FC, false, false],
  ] as const)('a change of type from %s', (_, antes, depois, cliente, linhas) => {
    const e = reduzirEditor(preenchido(), { tipo: 'tipoMudou', antes, depois });
    expect(e.entidade !== null).toBe(cliente);
    expect(e.linhas.length).toBe(linhas ? 2 : 0);
    // What belongs to one type only never survives a change.
    expect([e.serie, e.pagamentos.length, e.manual]).toEqual(['', 0, false]);
  });

  it('adds the quantity to the article’s line when the type does not repeat lines, and a line when it does', () => {
    let e = preenchido();
    e = reduzirEditor(e, { tipo: 'juntarArtigo', linha: linha(1, '2,5'), repetir: false });
    expect(e.linhas.map((l) => l.quantidade)).toEqual(['3,5', '1']);
    e = reduzirEditor(e, { tipo: 'juntarArtigo', linha: linha(1), repetir: true });
    expect(e.linhas.map((l) => l.artigo_id)).toEqual([1, 2, 1]);
    expect(new Set(e.linhas.map((l) => l.chave)).size).toBe(3);
  });

  it('a row is changed and removed by its key, not by its place', () => {
    let e = preenchido();
    const [, segunda] = e.linhas;
    e = reduzirEditor(e, {
      tipo: 'mudarLinha',
      lista: 'linhas',
      chave: segunda.chave,
      m: { quantidade: '4' },
    });
    e = reduzirEditor(e, { tipo: 'retirar', lista: 'linhas', chave: e.linhas[0].chave });
    expect(e.linhas.map((l) => [l.artigo_id, l.quantidade])).toEqual([[2, '4']]);
  });

  it('a customer brings its usual seller and withholding; the next customer replaces them, not a seller chosen by hand', () => {
    const cliente = (id: number, vendedor: number | null, retencao: string | null) => ({
      tipo: 'entidade' as const,
      entidade: { id, nome: 'C' + id, nif: null },
      vendedor,
      retencao,
    });
    let e = reduzirEditor(preenchido(), cliente(8, 3, 'IRT'));
    expect([e.vendedor, e.retencoes.map((r) => r.codigo)]).toEqual([3, ['IRT']]);
    e = reduzirEditor(e, cliente(9, null, null));
    expect([e.vendedor, e.retencoes.length]).toEqual([null, 0]);
    e = reduzirEditor(e, { tipo: 'vendedor', vendedor: 5 });
    e = reduzirEditor(e, {
      tipo: 'juntar',
      lista: 'retencoes',
      linha: { codigo: 'IS', percentagem: '', valor: '' },
    });
    e = reduzirEditor(e, cliente(10, null, 'IRT'));
    expect([e.vendedor, e.retencoes.map((r) => r.codigo)]).toEqual([5, ['IS', 'IRT']]);
    e = reduzirEditor(e, cliente(11, 4, null));
    expect([e.vendedor, e.retencoes.map((r) => r.codigo)]).toEqual([4, ['IS']]);
    // The seller goes with the invoice; a purchase names none.
    const p = pedidoDeEmissao(e, contexto(FT), previa(e, contexto(FT)));
    expect(typeof p === 'object' && p.vendedor_id).toBe(4);
    expect(reduzirEditor(e, { tipo: 'tipoMudou', antes: FT, depois: FC }).vendedor).toBe(null);
  });

  it('choosing a credit note’s origin brings its customer only when none is chosen', () => {
    const origem = { id: 9, entidade_id: 3, entidade_nome: 'Origem', entidade_nif: '5000000003' };
    const vazio = reduzirEditor(estadoInicial('NC'), { tipo: 'origem', origem: origem as never });
    expect(vazio.entidade?.id).toBe(3);
    const comCliente = reduzirEditor(preenchido(), { tipo: 'origem', origem: origem as never });
    expect([comCliente.entidade?.id, comCliente.linhas.length]).toEqual([7, 0]);
  });
});

describe('the request to issue', () => {
  it.each([
    ['no lines', (e: EstadoEditor) => ({ ...e, linhas: [] }), FT, 'Junte pelo menos um artigo.'],
    [
      'a quantity that is no number',
      (e: EstadoEditor) => ({ ...e, linhas: [{ ...e.linhas[0], quantidade: 'x' }] }),
      FT,
      'Quantidade inválida em «Artigo 1».',
    ],
    ['a credit note without its origin', (e: EstadoEditor) => e, NC, 'Escolha o documento de origem.'],
    [
      'a manual document without its date',
      (e: EstadoEditor) => ({ ...e, manual: true, manualDados: { numero: 'M 1', data: '' } }),
      FT,
      'Indique o número e a data do documento manual.',
    ],
  ] as const)('says what is missing: %s', (_, mudar, t, mensagem) => {
    const e = mudar(preenchido());
    expect(pedidoDeEmissao(e, contexto(t), previa(e, contexto(t)))).toBe(mensagem);
  });

  it('sends only what the user changed, and the data of the type', () => {
    let e = preenchido();
    e = reduzirEditor(e, {
      tipo: 'mudarLinha',
      lista: 'linhas',
      chave: e.linhas[1].chave,
      m: { desconto: '10', descontoMudado: true },
    });
    e = reduzirEditor(e, { tipo: 'mudar', campo: 'prazo', valor: '30D' });
    const p = pedidoDeEmissao(e, contexto(FT), previa(e, contexto(FT)));
    expect(p).toEqual({
      tipo: 'FT',
      entidade_id: 7,
      serie: 'A',
      observacoes: null,
      referencia: null,
      linhas: [
        { artigo_id: 1, quantidade: 1 },
        { artigo_id: 2, quantidade: 1, desconto_pct: 10 },
      ],
      prazo: '30D',
      data_vencimento: null,
      endereco_entrega: null,
    });
  });

  it('money paid out leaves by the account chosen; a sale, a balance compensation and the mode’s own name none', () => {
    let e = preenchido();
    const [pago] = e.pagamentos;
    e = reduzirEditor(e, { tipo: 'mudarLinha', lista: 'pagamentos', chave: pago.chave, m: { conta: '3' } });
    e = reduzirEditor(e, {
      tipo: 'juntar',
      lista: 'pagamentos',
      linha: { modo: 'CS', moeda: 'AOA', valor: '2', conta: '3' },
    });
    e = reduzirEditor(e, {
      tipo: 'juntar',
      lista: 'pagamentos',
      linha: { modo: 'TB', moeda: 'AOA', valor: '3' },
    });
    const pagamentos = (t: TipoDocumento) => {
      const p = pedidoDeEmissao(e, contexto(t), previa(e, contexto(t)));
      return typeof p === 'string' ? p : p.pagamentos;
    };
    expect(pagamentos(VFR)).toEqual([
      { modo: 'NU', valor: 100, conta_id: 3 },
      { modo: 'CS', valor: 200 },
      { modo: 'TB', valor: 300 },
    ]);
    expect(pagamentos(FR)).toEqual([
      { modo: 'NU', valor: 100 },
      { modo: 'CS', valor: 200 },
      { modo: 'TB', valor: 300 },
    ]);
  });
});

const FR = tipo('FR', { stock: -1, pago_no_acto: 1 });
const pedido = (e: EstadoEditor, t: TipoDocumento) => pedidoDeEmissao(e, contexto(t), previa(e, contexto(t)));

describe('the lines of an article that keeps lots', () => {
  const ES = tipo('ES', { grupo: 'STOCK', classe: 'STOCK', entidade: null, assinado: 0 });
  const IN = tipo('IN', { grupo: 'STOCK', classe: 'STOCK', entidade: null, stock: 3, assinado: 0 });
  const comLote = (lote: string, validade = '') => ({ ...linha(3, '2'), comLote: true, lote, validade });

  it.each([
    ['a purchase', FC],
    ['a stock entry', ES],
    ['a count', IN],
  ] as const)('%s names the lot of an article that keeps lots, and refuses a line without it', (_, t) => {
    const e = { ...preenchido(), linhas: [{ ...comLote(' L7 ', '2027-03-31'), chave: 1 }] };
    const p = pedido(e, t);
    expect(typeof p === 'object' && p.linhas).toEqual([
      { artigo_id: 3, quantidade: 2, lote: 'L7', validade: '2027-03-31' },
    ]);
    expect(pedido({ ...e, linhas: [{ ...comLote('  '), chave: 1 }] }, t)).toBe(
      'Indique o lote de "Artigo 3" (artigo com controlo de lotes).',
    );
  });

  it('a sale or a credit note takes its lots by itself', () => {
    const e = { ...preenchido(), linhas: [{ ...comLote(''), chave: 1 }] };
    for (const t of [FR, NC]) {
      const p = pedido({ ...e, origem: { id: 4 } as never }, t);
      expect(typeof p === 'object' && p.linhas).toEqual([{ artigo_id: 3, quantidade: 2 }]);
    }
  });
});

describe('the due date', () => {
  it('the due date shown follows the term from the issue day until one is typed; only a typed one is sent', () => {
    const prazos = [
      { codigo: '15', descricao: '15 dias', dias: 15 },
      { codigo: '30', descricao: '30 dias', dias: 30 },
    ];
    let e = reduzirEditor(preenchido(), { tipo: 'mudar', campo: 'prazo', valor: '30' });
    expect(vencimentoMostrado(e, prazos, '2026-12-18')).toBe('2027-01-17');
    // A manual document falls due from its own date.
    const manual = { ...e, manual: true, manualDados: { numero: 'M 1', data: '2026-12-01' } };
    expect(vencimentoMostrado(manual, prazos, '2026-12-18')).toBe('2026-12-31');
    expect(typeof pedido(e, FT) === 'object' && (pedido(e, FT) as EmitirIn).data_vencimento).toBe(null);

    // A text being typed keeps the date shown; a whole date replaces it and stays whatever the term.
    e = reduzirEditor(e, { tipo: 'vencimento', valor: null, mostrado: '2027-01-17' });
    expect(vencimentoMostrado(e, prazos, '2026-12-18')).toBe('2027-01-17');
    e = reduzirEditor(e, { tipo: 'vencimento', valor: '2027-02-01', mostrado: '2027-01-17' });
    e = reduzirEditor(e, { tipo: 'mudar', campo: 'prazo', valor: '15' });
    expect(vencimentoMostrado(e, prazos, '2026-12-18')).toBe('2027-02-01');
    expect((pedido(e, FT) as EmitirIn).data_vencimento).toBe('2027-02-01');
    // Emptied, the term's date comes back.
    e = reduzirEditor(e, { tipo: 'vencimento', valor: '', mostrado: '2027-02-01' });
    expect(vencimentoMostrado(e, prazos, '2026-12-18')).toBe('2027-01-02');
    expect((pedido(e, FT) as EmitirIn).data_vencimento).toBe(null);
  });
});

describe('an invoice made from a pro-forma', () => {
  it('an invoice made from a pro-forma names it, keeps its prices while left alone, and stays so as an FR', () => {
    const pvp = { ...linha(5), daOrigem: { pvp_unitario: 5700, descricao: 'Caderno pautado' }, chave: 1 };
    const sem = {
      ...linha(6),
      desconto: '5',
      descontoMudado: true,
      daOrigem: { preco_unitario: 800, descricao: 'Caneta' },
      chave: 2,
    };
    const e = { ...preenchido(), origem: { id: 12, numero_doc: 'PP 2026/3' } as never, linhas: [pvp, sem] };
    const p = pedido(e, FT) as EmitirIn;
    expect(p.doc_origem_id).toBe(12);
    expect(p.linhas).toEqual([
      { artigo_id: 5, quantidade: 1, pvp_unitario: 5700, descricao: 'Caderno pautado' },
      { artigo_id: 6, quantidade: 1, preco_unitario: 800, descricao: 'Caneta', desconto_pct: 5 },
    ]);
    // A price typed over it wins.
    const mudado = { ...e, linhas: [{ ...pvp, preco: '60,00', precoMudado: true }] };
    expect((pedido(mudado, FT) as EmitirIn).linhas).toEqual([
      { artigo_id: 5, quantidade: 1, preco_unitario: 6000 },
    ]);
    // As an invoice-receipt it is still made from the pro-forma; as a purchase, not.
    expect(reduzirEditor(e, { tipo: 'tipoMudou', antes: FT, depois: FR }).origem).not.toBeNull();
    expect(reduzirEditor(e, { tipo: 'tipoMudou', antes: FT, depois: PP }).origem).toBeNull();
  });
});

describe('the work a document holds', () => {
  it('something typed is work to keep; a new form is not', () => {
    expect(temDados(estadoInicial('FT'))).toBe(false);
    expect(temDados({ ...estadoInicial('FC'), externo: { numero: 'FT 9', data: '', hash: '' } })).toBe(true);
    expect(temDados(preenchido())).toBe(true);
    expect(temDados(reduzirEditor(preenchido(), { tipo: 'limpar' }))).toBe(false);
  });
});

describe('a credit note of what is left', () => {
  // A shirt at 1 000,00 + 14 %: one at full price and ten at 50 % on one invoice, 6 840,00.
  const linhaFactura = (linha: number, quantidade: number, pct: number): LinhaDocumento => {
    const bruto = 100000 * quantidade;
    const liquido = bruto - (bruto * pct) / 100;
    return {
      linha,
      artigo_id: 4,
      referencia: 'CAM',
      descricao: 'Camisa',
      quantidade,
      unidade: 'UN',
      preco_unitario: 100000,
      pvp_unitario: null,
      desconto_pct: pct,
      valor_desconto: bruto - liquido,
      taxa_iva_pct: 14,
      motivo_isencao: null,
      valor_liquido: liquido,
      valor_iva: liquido * 0.14,
      total: liquido * 1.14,
    } as LinhaDocumento;
  };
  const factura = [linhaFactura(1, 1, 0), linhaFactura(2, 10, 50)];
  const artigo = (disponivel: number, valor: number) => ({
    artigo_id: 4,
    descricao: 'Camisa',
    facturado: 11,
    creditado: 11 - disponivel,
    disponivel,
    valor_facturado: 684000,
    valor_creditado: 684000 - valor,
    valor_disponivel: valor,
  });
  const nota = (l: Omit<LinhaEditor, 'chave'>) => {
    let e = reduzirEditor(estadoInicial('NC'), {
      tipo: 'origem',
      origem: { id: 9, entidade_id: 3, entidade_nome: 'C', entidade_nif: null } as never,
    });
    e = reduzirEditor(e, { tipo: 'creditar', linhas: [l] });
    return e;
  };

  it.each([
    // what is left (units, value), units credited, the total shown
    ['every unit', 11, 684000, '11', 684000],
    ['five of the eleven', 11, 684000, '5', 310909],
    ['the six left after five at 50 %', 6, 399000, '6', 399000],
  ] as const)(
    '%s comes to what the customer paid, and asks the back end for no price',
    (_, disponivel, valor, quantidade, total) => {
      const l = linhaACreditar(artigo(disponivel, valor), factura, false);
      expect([l.preco, l.quantidade]).toEqual(['1 000,00', String(disponivel)]);
      let e = nota(l);
      e = reduzirEditor(e, {
        tipo: 'mudarLinha',
        lista: 'linhas',
        chave: e.linhas[0].chave,
        m: { quantidade },
      });
      const p = previa(e, contexto(NC));
      expect(p.totais.total).toBe(total);
      const pedido = pedidoDeEmissao(e, contexto(NC), p);
      expect(typeof pedido === 'object' && pedido.linhas).toEqual([
        { artigo_id: 4, quantidade: Number(quantidade) },
      ]);
    },
  );

  it('shows the discount the customer had on average; one typed takes the line back to price and discount', () => {
    const l = linhaACreditar(artigo(11, 684000), factura, false);
    expect(l.desconto).toBe('45,4545');
    let e = nota(l);
    e = reduzirEditor(e, {
      tipo: 'mudarLinha',
      lista: 'linhas',
      chave: e.linhas[0].chave,
      m: { quantidade: '5', desconto: '50', descontoMudado: true },
    });
    expect(previa(e, contexto(NC)).totais.total).toBe(285000);
  });

  it('lines of the article at different prices give their average price', () => {
    // One more at 1 200,00, its price changed at the till.
    const outra: LinhaDocumento = {
      ...linhaFactura(2, 1, 0),
      preco_unitario: 120000,
      valor_liquido: 120000,
      valor_iva: 16800,
      total: 136800,
    };
    const l = linhaACreditar(
      { ...artigo(2, 250800), facturado: 2, valor_facturado: 250800, valor_creditado: 0 },
      [linhaFactura(1, 1, 0), outra],
      true,
    );
    expect([l.precoBase, l.preco, l.desconto]).toEqual([125400, '1 254,00', '']);
  });
});
