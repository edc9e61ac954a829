// The network settings' data, apart from the drawing.

/** Letters and digits that cannot be taken for one another when a key is typed at another station. */
export const ALFABETO_CHAVE = 'ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789';

/**
 * A new network key of `n` characters drawn from the secure random source (`aleatorio` fills the bytes).
 * Bytes beyond the alphabet's largest multiple are drawn again, so that every character is equally likely.
 */
export function gerarChave(
  n = 20,
  aleatorio: (b: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b),
): string {
  const limite = 256 - (256 % ALFABETO_CHAVE.length);
  let chave = '';
  while (chave.length < n) {
    for (const b of aleatorio(new Uint8Array(n * 2))) {
      if (b < limite && chave.length < n) chave += ALFABETO_CHAVE[b % ALFABETO_CHAVE.length];
    }
  }
  return chave;
}
