// An article's photo, scaled in the page before it is sent: a thumbnail of at most 160 px for the lists and
// the till, and a picture of at most 800 px, each as a data URL (WebP where the browser writes it, else
// JPEG), made smaller in quality until it fits what the back end accepts (60 KB and 600 KB).

export const LADO_MINIATURA = 160;
export const LADO_IMAGEM = 800;
const LIMITE_MINIATURA = 60 * 1024;
const LIMITE_IMAGEM = 600 * 1024;

/** The size of a picture of `largura` x `altura` fitted inside a square of `lado` (never enlarged). */
export function medidas(largura: number, altura: number, lado: number): { largura: number; altura: number } {
  const f = Math.min(1, lado / Math.max(largura, altura, 1));
  return { largura: Math.max(1, Math.round(largura * f)), altura: Math.max(1, Math.round(altura * f)) };
}

/** Bytes a base64 data URL carries (what the back end measures). */
export function bytesDe(dataUrl: string): number {
  const b64 = dataUrl.slice(dataUrl.indexOf(',') + 1);
  const resto = b64.endsWith('==') ? 2 : b64.endsWith('=') ? 1 : 0;
  return Math.floor((b64.length * 3) / 4) - resto;
}

function carregar(ficheiro: File): Promise<HTMLImageElement> {
  return new Promise((resolver, rejeitar) => {
    const url = URL.createObjectURL(ficheiro);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolver(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      rejeitar(new Error('Não foi possível ler esta imagem. Escolha um ficheiro JPEG, PNG ou WebP.'));
    };
    img.src = url;
  });
}

function reduzir(img: HTMLImageElement, lado: number, limite: number): string {
  const m = medidas(img.naturalWidth, img.naturalHeight, lado);
  const tela = document.createElement('canvas');
  tela.width = m.largura;
  tela.height = m.altura;
  const ctx = tela.getContext('2d');
  if (!ctx) throw new Error('Este navegador não consegue preparar a imagem.');
  ctx.fillStyle = '#ffffff'; // a transparent PNG keeps a white background in JPEG
  ctx.fillRect(0, 0, m.largura, m.altura);
  ctx.drawImage(img, 0, 0, m.largura, m.altura);
  const webp = tela.toDataURL('image/webp', 0.9).startsWith('data:image/webp');
  const tipo = webp ? 'image/webp' : 'image/jpeg';
  let ultima = '';
  for (const q of [0.9, 0.8, 0.7, 0.55, 0.4, 0.25]) {
    ultima = tela.toDataURL(tipo, q);
    if (bytesDe(ultima) <= limite) return ultima;
  }
  return ultima; // still too large: the back end's message says so
}

/** The thumbnail and the picture of a chosen file. */
export async function prepararFoto(ficheiro: File): Promise<{ miniatura: string; imagem: string }> {
  const img = await carregar(ficheiro);
  return {
    miniatura: reduzir(img, LADO_MINIATURA, LIMITE_MINIATURA),
    imagem: reduzir(img, LADO_IMAGEM, LIMITE_IMAGEM),
  };
}
