// The webhooks screen's data, apart from the drawing.
import type { EstadoEntrega, TesteWebhook } from './metodos';

/** An "http://" address: the notices and their signature travel unciphered. */
export function enderecoSemCifra(url: string): boolean {
  return /^http:\/\//i.test(url.trim());
}

export const ESTADOS_ENTREGA: Record<EstadoEntrega, { texto: string; classe: string }> = {
  PENDENTE: { texto: 'Por entregar', classe: 'info' },
  ENTREGUE: { texto: 'Entregue', classe: 'ok' },
  FALHADA: { texto: 'Falhou', classe: 'mau' },
};

/** A test's outcome as one sentence. */
export function textoTeste(t: TesteWebhook): string {
  if (t.aceite) return `Aceite pelo destino (HTTP ${t.codigo_http ?? '—'}).`;
  const partes = [t.codigo_http ? `HTTP ${t.codigo_http}` : null, t.erro].filter(Boolean);
  return 'Não foi aceite' + (partes.length ? ': ' + partes.join(' — ') : '.');
}
