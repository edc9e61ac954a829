// The change of an amount handed over that is larger than both the amount due and 50 000,00 Kz (entregue.ts)
// is shown in large figures and paid only once the cashier confirms it. "Corrigir o valor" has the focus, so
// that an Enter pressed on by habit goes back to the amount rather than opening the drawer.
import { Botao, Dialogo, kwanzas } from '../../ui';

export function ConfirmarTroco({
  entregue,
  aPagar,
  troco,
  aEnviar,
  aoCorrigir,
  aoConfirmar,
}: {
  entregue: number;
  aPagar: number;
  troco: number;
  aEnviar: boolean;
  aoCorrigir: () => void;
  aoConfirmar: () => void;
}) {
  return (
    <Dialogo
      titulo="Confirmar o troco"
      aoFechar={aoCorrigir}
      guardaDados={false}
      rodape={
        <>
          <Botao autoFocus onClick={aoCorrigir}>
            Corrigir o valor
          </Botao>
          <Botao variante="primario" aTrabalhar={aEnviar} onClick={aoConfirmar}>
            Dar o troco
          </Botao>
        </>
      }
    >
      <p>
        Entregue {kwanzas(entregue)} para pagar {kwanzas(aPagar)}.
      </p>
      <p className="pos-troco-grande">
        Troco <strong data-troco-grande>{kwanzas(troco)}</strong>
      </p>
    </Dialogo>
  );
}
