// The warning about a company NIF that breaks the rule (one stored before the rule applied, or brought by an
// import), on the home screen of whoever may correct the company's data: the back end's own text, the one
// the SAF-T export refuses with, and the way to the screen where it is corrected.
import { useCarga } from '../../estado/useCarga';

export function AvisoNifEmpresa() {
  const empresa = useCarga('empresa.obter');
  const aviso = empresa.dados?.aviso_nif;
  if (!aviso) return null;
  return (
    <div className="alerta atencao" role="alert" data-aviso-nif>
      <span>{aviso}</span> <a href="#/empresa">Abrir os dados da empresa</a>
    </div>
  );
}
