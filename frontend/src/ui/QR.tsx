// A QR code drawn in the page itself (SVG), without asking the network for anything.
import { useMemo } from 'react';
import qrcode from 'qrcode-generator';

export function QR({ texto, tamanho = 200, rotulo }: { texto: string; tamanho?: number; rotulo: string }) {
  const { n, caminho } = useMemo(() => {
    const q = qrcode(0, 'M');
    q.addData(texto, 'Byte');
    q.make();
    const n = q.getModuleCount();
    let d = '';
    for (let y = 0; y < n; y++) for (let x = 0; x < n; x++) if (q.isDark(y, x)) d += `M${x} ${y}h1v1h-1z`;
    return { n, caminho: d };
  }, [texto]);
  return (
    <span className="qr">
      <svg
        role="img"
        aria-label={rotulo}
        width={tamanho}
        height={tamanho}
        viewBox={`-2 -2 ${n + 4} ${n + 4}`}
        shapeRendering="crispEdges"
        data-qr={texto}
      >
        <rect x={-2} y={-2} width={n + 4} height={n + 4} fill="#fff" />
        <path d={caminho} fill="#000" />
      </svg>
    </span>
  );
}
