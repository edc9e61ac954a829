// The two texts that a printed document shares with the point of sale's receipt: the certification line
// (the control characters of the signature and the program's certificate number) and the address of the
// tax authority's page that verifies an electronic invoice, which the QR code carries.

export const BASE_CONSULTA_FE = 'https://portaldocontribuinte.minfin.gov.ao';

interface DadosDocumento {
  documento?: { hash_controlo?: unknown; importado?: unknown } | null;
  empresa?: { certificado?: unknown; certificado_anterior?: unknown } | null;
}

const texto = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The certification line, or null when the document carries no control characters. */
export function rodapeCertificacao(d: DadosDocumento): string | null {
  const hash = texto(d.documento?.hash_controlo);
  if (!hash) return null;
  const importado = d.documento?.importado;
  if (typeof importado === 'number' && Number.isInteger(importado) && importado === 1) {
    const cert = texto(d.empresa?.certificado_anterior) || '(SARDUP)';
    return hash + '-Processado por programa válido n.º ' + cert;
  }
  const cert = texto(d.empresa?.certificado) || '(por certificar)';
  return hash + '-Processado por programa válido n.º ' + cert + '/AGT';
}

/** The verification address of an e-invoice: the issuer's tax number as it is, blanks of the number as %20. */
export function urlConsultaFe(emissor: string, numero: string): string {
  return (
    BASE_CONSULTA_FE +
    '/facturacao-eletronica/consultar-fe?emissor=' +
    emissor +
    '&document=' +
    numero.split(' ').join('%20')
  );
}
