// The refusals of "documentos.emitir" as the user reads them. The back end writes the amounts of a few of its
// messages as plain cêntimos text ("Falta 3001.00."); they are shown in the program's own form ("Falta
// 3 001,00 Kz."). A stock shortage also says where stock is entered, which a first sale often meets.
import { formatarKz } from '../../ui';

/** The messages whose amounts are money, by their beginning. */
const COM_DINHEIRO = [
  'Valor pago insuficiente.',
  'Crédito disponível insuficiente',
  'Limite de crédito excedido',
];

/** A back-end message with its amounts ("-12.50", "3001.00") written as "-12,50 Kz" and "3 001,00 Kz". */
export function mensagemDeEmissao(m: string): string {
  if (!COM_DINHEIRO.some((i) => m.startsWith(i))) return m;
  return m.replace(/(-?)(\d+)\.(\d{2})(?!\d)/g, (_, menos: string, kz: string, c: string) => {
    const centimos = Number(kz) * 100 + Number(c);
    return formatarKz(menos ? -centimos : centimos) + ' Kz';
  });
}

/** A refusal of the amounts paid: it no longer holds once the payments change. */
export function erroDosPagamentos(m: string | null): boolean {
  return !!m && (m.startsWith('Valor pago insuficiente') || m.startsWith('O troco só pode'));
}

/** The article the back end found short of stock, when that is the refusal. */
export function faltaDeStock(m: string): boolean {
  return m.startsWith('Stock insuficiente para ');
}

export const COMO_ENTRAR_STOCK =
  'Dê entrada do stock em Documentos › Novo documento, com o tipo «Documento de Stock (Entrada)». Um artigo ' +
  'que não precisa de stock (um serviço) vende-se sem ele: desmarque «Controla o stock» na sua ficha.';
