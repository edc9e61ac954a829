// A refusal to issue a document, shown at the top of the editor or of the till's payment.
import { mensagemDeEmissao, faltaDeStock, COMO_ENTRAR_STOCK } from './mensagens';

export function ErroEmissao({ mensagem }: { mensagem: string | null | undefined }) {
  if (!mensagem) return null;
  return (
    <div className="alerta erro" role="alert">
      {mensagemDeEmissao(mensagem)}
      {faltaDeStock(mensagem) && <div data-como-entrar-stock>{COMO_ENTRAR_STOCK}</div>}
    </div>
  );
}
