// The back end asks for a supervisor's PIN (a price changed, a discount above the user's limit, a sale above
// the customer's credit limit) with messages that all end with the same words; the editor then asks for the
// PIN and sends the document again with it.
export const PEDE_PIN = 'autorização de um supervisor (PIN).';

export function pedePin(mensagem: string): boolean {
  return mensagem.endsWith(PEDE_PIN);
}
