// Permission check boxes, grouped as the catalogue groups the codes (by the code's prefix).
import { gruposPermissoes, ordenarPermissoes } from '../estado/permissoes';

export function EscolhaPermissoes({
  valor,
  aoMudar,
  soLeitura,
}: {
  valor: string[];
  aoMudar: (v: string[]) => void;
  soLeitura?: boolean;
}) {
  const escolhidas = new Set(valor);
  const trocar = (codigos: string[], ligar: boolean) => {
    const s = new Set(escolhidas);
    for (const c of codigos) ligar ? s.add(c) : s.delete(c);
    aoMudar(ordenarPermissoes(s));
  };
  return (
    <div className="permissoes-grupos">
      {gruposPermissoes().map((g) => {
        const codigos = g.permissoes.map((p) => p.codigo);
        const todas = codigos.every((c) => escolhidas.has(c));
        return (
          <fieldset key={g.grupo} className="permissoes-grupo" disabled={soLeitura}>
            <legend>{g.titulo}</legend>
            {codigos.length > 1 && (
              <label className="caixa">
                <input type="checkbox" checked={todas} onChange={(e) => trocar(codigos, e.target.checked)} />
                <span>
                  <em>Todas</em>
                </span>
              </label>
            )}
            {g.permissoes.map((p) => (
              <label key={p.codigo} className="caixa" title={p.codigo}>
                <input
                  type="checkbox"
                  name={'perm-' + p.codigo}
                  checked={escolhidas.has(p.codigo)}
                  onChange={(e) => trocar([p.codigo], e.target.checked)}
                />
                <span>{p.rotulo}</span>
              </label>
            ))}
          </fieldset>
        );
      })}
    </div>
  );
}
