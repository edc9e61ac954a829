import { useSessao } from '../../estado/sessao';
import { CabecalhoPagina, Cartao, useAvisos } from '../../ui';
import { FormularioSenha } from '../auth/MudarSenha';

export function MinhaSenha() {
  const { definirSessao } = useSessao();
  const avisos = useAvisos();
  return (
    <>
      <CabecalhoPagina
        titulo="Alterar a senha"
        descricao="As suas sessões nos outros aparelhos terminam quando a senha muda."
      />
      <Cartao>
        <div className="estreito">
          <FormularioSenha
            aoMudar={(s) => {
              definirSessao(s);
              avisos.sucesso('Senha alterada.');
            }}
          />
        </div>
      </Cartao>
    </>
  );
}
