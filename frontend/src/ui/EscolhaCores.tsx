// Palette picker: the seven named palettes and the custom one with its two colours; a radio group that the
// arrow keys move through.
import type { KeyboardEvent } from 'react';
import { JOGOS, type Cores } from './paletas';
import { CampoTexto } from './Campos';

export function EscolhaCores({
  valor,
  aoMudar,
  erro,
}: {
  valor: Cores;
  aoMudar: (c: Cores) => void;
  erro?: string | null;
}) {
  const opcoes = [
    ...JOGOS.map((j) => ({ nome: j.nome, rotulo: j.rotulo, marca: j.marca, destaque: j.destaque })),
    {
      nome: 'personalizada',
      rotulo: 'Personalizado',
      marca: valor.marca ?? '#0b433e',
      destaque: valor.destaque ?? '#d8912b',
    },
  ];
  const escolher = (nome: string) => {
    if (nome === 'personalizada')
      aoMudar({
        paleta: 'personalizada',
        marca: valor.marca ?? '#0b433e',
        destaque: valor.destaque ?? '#d8912b',
      });
    else aoMudar({ paleta: nome });
  };
  const tecla = (e: KeyboardEvent<HTMLDivElement>) => {
    const i = opcoes.findIndex((o) => o.nome === valor.paleta);
    let j = -1;
    if (e.key === 'ArrowRight' || e.key === 'ArrowDown') j = (i + 1) % opcoes.length;
    if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') j = (i - 1 + opcoes.length) % opcoes.length;
    if (j < 0) return;
    e.preventDefault();
    escolher(opcoes[j].nome);
    (e.currentTarget.querySelectorAll('[role=radio]')[j] as HTMLElement | undefined)?.focus();
  };
  return (
    <div>
      <div className="jogos" role="radiogroup" aria-label="Jogo de cores" onKeyDown={tecla}>
        {opcoes.map((o) => {
          const sel = valor.paleta === o.nome;
          return (
            <button
              key={o.nome}
              type="button"
              role="radio"
              aria-checked={sel}
              tabIndex={
                sel || (!opcoes.some((x) => x.nome === valor.paleta) && o.nome === 'petroleo') ? 0 : -1
              }
              className="jogo"
              onClick={() => escolher(o.nome)}
            >
              <span className="amostra" aria-hidden="true">
                <span style={{ background: o.marca }} />
                <span style={{ background: o.destaque }} />
              </span>
              {o.rotulo}
            </button>
          );
        })}
      </div>
      {valor.paleta === 'personalizada' && (
        <div className="grelha-2">
          <div className="campo-cor">
            <input
              type="color"
              aria-label="Escolher a cor principal"
              value={/^#[0-9a-f]{6}$/i.test(valor.marca ?? '') ? valor.marca : '#0b433e'}
              onChange={(e) => aoMudar({ ...valor, marca: e.target.value })}
              className="amostra-cor"
            />
            <CampoTexto
              rotulo="Cor principal"
              name="marca"
              value={valor.marca ?? ''}
              aoMudar={(v) => aoMudar({ ...valor, marca: v })}
            />
          </div>
          <div className="campo-cor">
            <input
              type="color"
              aria-label="Escolher a cor de destaque"
              value={/^#[0-9a-f]{6}$/i.test(valor.destaque ?? '') ? valor.destaque : '#d8912b'}
              onChange={(e) => aoMudar({ ...valor, destaque: e.target.value })}
              className="amostra-cor"
            />
            <CampoTexto
              rotulo="Cor de destaque"
              name="destaque"
              value={valor.destaque ?? ''}
              aoMudar={(v) => aoMudar({ ...valor, destaque: v })}
            />
          </div>
        </div>
      )}
      {erro && (
        <div className="alerta erro" role="alert">
          {erro}
        </div>
      )}
    </div>
  );
}
