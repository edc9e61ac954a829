// The station protocol as the browser speaks it: the key derived from the network key and the server's salt
// (PBKDF2-HMAC-SHA256, 100000 iterations, 32 bytes), and the sealed envelope {"v", "n", "c"} (AES-256-GCM with
// the direction's label as associated data). The labels are the program's own and may never change.
//
// Web Crypto does the work where the page has it (a secure context: https or this computer); a page opened
// from a shop address over plain http has no crypto.subtle, and the same is done in script (@noble).
import { gcm } from '@noble/ciphers/aes';
import { pbkdf2Async } from '@noble/hashes/pbkdf2';
import { sha256 } from '@noble/hashes/sha2';

export const ROTULO_CHAVE = 'vormali-rede:';
export const ROTULO_PEDIDO = 'vormali-rede/pedido/v2';
export const ROTULO_RESPOSTA = 'vormali-rede/resposta/v2';
export const ITERACOES = 100000;
const TAMANHO_NONCE = 12;
const TAMANHO_TAG = 16;

export interface Envelope {
  v: 2;
  n: string;
  c: string;
}

/** A derived key ready to seal and open; `guardavel` is what the page keeps of it (never the typed key). */
export interface Cifra {
  selar(rotulo: string, claro: string, nonce?: Uint8Array): Promise<Envelope>;
  abrir(rotulo: string, envelope: unknown): Promise<string | null>;
  /** A non-extractable Web Crypto key, or the 32 bytes when the page has no Web Crypto. */
  guardavel: CryptoKey | Uint8Array;
}

const utf8 = new TextEncoder();

// Web Crypto's types want bytes over a plain ArrayBuffer, which these always are.
const fonte = (u: Uint8Array) => u as Uint8Array<ArrayBuffer>;

/** The page's Web Crypto, or none outside a secure context. */
export function subtilDaPagina(): SubtleCrypto | null {
  return typeof crypto !== 'undefined' && crypto.subtle ? crypto.subtle : null;
}

export function bytesAleatorios(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}

export function paraBase64(b: Uint8Array): string {
  let s = '';
  for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
  return btoa(s);
}

/** Strict standard Base64 (canonical padding, no stray characters); null for anything else. */
export function deBase64(t: unknown): Uint8Array | null {
  if (typeof t !== 'string' || t.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(t)) return null;
  let bin: string;
  try {
    bin = atob(t);
  } catch {
    return null;
  }
  const b = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) b[i] = bin.charCodeAt(i);
  // Zero trailing bits only: the canonical text of these bytes must be the text given.
  return paraBase64(b) === t ? b : null;
}

/** URL-safe Base64's 64 characters in ASCII order. */
const ORDEM_ID = '-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz';

/**
 * A request id: 22 characters of URL-safe Base64's alphabet, the first 8 the milliseconds of `agora` in that
 * alphabet's ASCII order, the other 14 random (84 bits). The ids a page makes sort in the order it made them, so
 * that the server's records, kept by id, grow at their end rather than in every page of them.
 */
export function novoIdPedido(agora: number = Date.now()): string {
  let id = '';
  let ms = Math.max(0, Math.floor(agora));
  for (let i = 0; i < 8; i++) {
    id = ORDEM_ID[ms % 64] + id;
    ms = Math.floor(ms / 64);
  }
  for (const b of bytesAleatorios(14)) id += ORDEM_ID[b & 63];
  return id;
}

function saltDe(sal: string): Uint8Array {
  return utf8.encode(ROTULO_CHAVE + sal);
}

/** The network key's bytes: surrounding white space removed, as every station does. */
function senhaDe(chave: string): Uint8Array {
  return utf8.encode(chave.trim());
}

/** The derived key of a network key and a salt text (as the server gives it, not decoded). */
export async function derivarCifra(
  chave: string,
  sal: string,
  subtil: SubtleCrypto | null = subtilDaPagina(),
): Promise<Cifra> {
  if (subtil) {
    const base = await subtil.importKey('raw', fonte(senhaDe(chave)), 'PBKDF2', false, ['deriveKey']);
    const k = await subtil.deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt: fonte(saltDe(sal)), iterations: ITERACOES },
      base,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt', 'decrypt'],
    );
    return cifraDe(k, subtil);
  }
  return cifraDe(await pbkdf2Async(sha256, senhaDe(chave), saltDe(sal), { c: ITERACOES, dkLen: 32 }));
}

/** The 32 derived bytes, for the known-answer checks; only the script path can give them. */
export async function bytesDerivados(chave: string, sal: string): Promise<Uint8Array> {
  return pbkdf2Async(sha256, senhaDe(chave), saltDe(sal), { c: ITERACOES, dkLen: 32 });
}

/** A cipher from a kept key: a Web Crypto key needs Web Crypto; 32 bytes work everywhere. */
export function cifraDe(k: CryptoKey | Uint8Array, subtil: SubtleCrypto | null = subtilDaPagina()): Cifra {
  if (k instanceof Uint8Array) {
    return {
      guardavel: k,
      async selar(rotulo, claro, nonce = bytesAleatorios(TAMANHO_NONCE)) {
        const c = gcm(k, nonce, utf8.encode(rotulo)).encrypt(utf8.encode(claro));
        return { v: 2, n: paraBase64(nonce), c: paraBase64(c) };
      },
      async abrir(rotulo, envelope) {
        const partes = partesEnvelope(envelope);
        if (!partes) return null;
        try {
          return new TextDecoder().decode(gcm(k, partes.n, utf8.encode(rotulo)).decrypt(partes.c));
        } catch {
          return null;
        }
      },
    };
  }
  if (!subtil) throw new Error('Este browser não tem a cifra necessária para a chave guardada.');
  return {
    guardavel: k,
    async selar(rotulo, claro, nonce = bytesAleatorios(TAMANHO_NONCE)) {
      const c = await subtil.encrypt(
        { name: 'AES-GCM', iv: fonte(nonce), additionalData: fonte(utf8.encode(rotulo)), tagLength: 128 },
        k,
        fonte(utf8.encode(claro)),
      );
      return { v: 2, n: paraBase64(nonce), c: paraBase64(new Uint8Array(c)) };
    },
    async abrir(rotulo, envelope) {
      const partes = partesEnvelope(envelope);
      if (!partes) return null;
      try {
        const claro = await subtil.decrypt(
          {
            name: 'AES-GCM',
            iv: fonte(partes.n),
            additionalData: fonte(utf8.encode(rotulo)),
            tagLength: 128,
          },
          k,
          fonte(partes.c),
        );
        return new TextDecoder().decode(claro);
      } catch {
        return null;
      }
    },
  };
}

/** The nonce and the ciphertext with its tag of an envelope, or null when it cannot be one. */
function partesEnvelope(e: unknown): { n: Uint8Array; c: Uint8Array } | null {
  if (!e || typeof e !== 'object' || Array.isArray(e)) return null;
  const o = e as Record<string, unknown>;
  const n = deBase64(o.n);
  const c = deBase64(o.c);
  if (!n || n.length !== TAMANHO_NONCE || !c || c.length < TAMANHO_TAG) return null;
  return { n, c };
}
