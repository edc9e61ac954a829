// A period of days chosen with two dates or, in one click, this month or the month before (the statements of
// commissions and of the accounting journal).
import { useState } from 'react';
import { Botao, CampoData, Cartao, soDatas } from '../../ui';
import { mesDe } from './periodo';

export interface Periodo {
  de: string;
  ate: string;
  definir: (p: { de: string; ate: string }) => void;
}

/** A period that starts as this month, or as the month before. */
export function usePeriodoMes(anterior = false): Periodo {
  const [p, setP] = useState(() => mesDe(new Date(), anterior));
  return { ...p, definir: setP };
}

export function FiltroPeriodo({ p }: { p: Periodo }) {
  return (
    <Cartao>
      <div className="grelha-filtros">
        <CampoData
          rotulo="De"
          name="de"
          valor={p.de}
          aoMudar={soDatas((x) => p.definir({ de: x, ate: p.ate }))}
        />
        <CampoData
          rotulo="Até"
          name="ate"
          valor={p.ate}
          aoMudar={soDatas((x) => p.definir({ de: p.de, ate: x }))}
        />
      </div>
      <div className="linha-accoes">
        <Botao tamanho="pequeno" onClick={() => p.definir(mesDe(new Date()))}>
          Este mês
        </Botao>
        <Botao tamanho="pequeno" onClick={() => p.definir(mesDe(new Date(), true))}>
          Mês anterior
        </Botao>
      </div>
    </Cartao>
  );
}
