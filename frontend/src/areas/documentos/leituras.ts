// Codes read by a scanner or typed into an article box, apart from the drawing. A scanner types a code's
// characters a few milliseconds apart and ends it with Enter; the next code may follow at once, before the
// article of the first is known. Each Enter closes one code, which waits its turn in a queue: the codes are
// looked up one at a time, in the order they were read, so that none is glued to the next, lost or taken
// out of order.

/**
 * The queue of codes: `ler` takes a code at once and returns; `tratar` runs for one code at a time, in the
 * order they came. A failure of one code does not stop the others. `parar` drops what is still waiting (the
 * screen is gone).
 */
export class FilaDeLeituras {
  private espera: string[] = [];
  private aCorrer = false;
  private _parada = false;

  constructor(private readonly tratar: (codigo: string) => Promise<void>) {}

  /** Whether the queue was stopped (the screen went away). */
  get parada(): boolean {
    return this._parada;
  }

  ler(codigo: string): void {
    if (this._parada) return;
    this.espera.push(codigo);
    void this.correr();
  }

  /** How many codes are read and not yet dealt with (the one being looked up included). */
  get pendentes(): number {
    return this.espera.length + (this.aCorrer ? 1 : 0);
  }

  parar(): void {
    this._parada = true;
    this.espera = [];
  }

  private async correr(): Promise<void> {
    if (this.aCorrer) return;
    this.aCorrer = true;
    try {
      while (this.espera.length > 0 && !this._parada) {
        const codigo = this.espera.shift() as string;
        try {
          await this.tratar(codigo);
        } catch {
          // `tratar` reports its own failures; the queue goes on with the next code.
        }
      }
    } finally {
      this.aCorrer = false;
    }
  }
}
