import { describe, expect, it } from 'vitest';
import {
  estadoInicial,
  pedidoDeEmissao,
  previa,
  reduzirEditor,
  type ContextoEditor,
  type EstadoEditor,
  type LinhaEditor,
} from './editorEstado';
import type { TipoDocumento } from './metodos';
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
const FR = tipo('FR', { pago_no_acto: 1 });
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
