// The installation's business sector and management mode.
import { chamar } from '../../estado/api';
import { MODOS, RAMOS } from '../../estado/constantes';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoSelecao,
  Cartao,
  ComCarga,
  ErroFormulario,
  useAvisos,
  useConfirmar,
  useFormulario,
} from '../../ui';

export function Actividade() {
  const ramo = useCarga('ramo.obter');
  const modo = useCarga('modo.obter');
  return (
    <>
      <CabecalhoPagina
        titulo="Ramo e tipo de gestão"
        descricao="O ramo diz que dados dos artigos interessam; o tipo de gestão diz que ecrãs o programa mostra."
      />
      <ComCarga carga={ramo}>{(r) => <FormularioRamo ramo={r.ramo} />}</ComCarga>
      <ComCarga carga={modo}>{(m) => <FormularioModo modo={m.modo} />}</ComCarga>
    </>
  );
}

function FormularioRamo({ ramo }: { ramo: string }) {
  const avisos = useAvisos();
  const { actividade, definirActividade } = useSessao();
  const f = useFormulario({ ramo });
  return (
    <Cartao titulo="Ramo de actividade">
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (v) => {
            const r = await chamar('ramo.definir', { ramo: v.ramo });
            if (actividade) definirActividade({ ...actividade, ramo: r.ramo });
            avisos.sucesso('Ramo de actividade guardado.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <div className="estreito">
          <CampoSelecao
            rotulo="Ramo"
            name="ramo"
            value={f.valores.ramo}
            aoMudar={(x) => f.mudar('ramo', x)}
            opcoes={RAMOS.map((r) => ({ valor: r.codigo, rotulo: r.rotulo }))}
          />
        </div>
        <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
          Guardar
        </Botao>
      </form>
    </Cartao>
  );
}

function FormularioModo({ modo }: { modo: string }) {
  const avisos = useAvisos();
  const { actividade, definirActividade } = useSessao();
  const confirmar = useConfirmar();
  const f = useFormulario({ modo });
  return (
    <Cartao titulo="Tipo de gestão">
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (v) => {
            if (
              v.modo !== modo &&
              !(await confirmar({
                titulo: 'Mudar o tipo de gestão',
                texto: 'Os menus e os ecrãs mudam para o novo tipo de gestão. Continuar?',
                confirmar: 'Mudar',
              }))
            )
              return;
            const r = await chamar('modo.definir', { modo: v.modo });
            if (actividade) definirActividade({ ...actividade, modo: r.modo });
            avisos.sucesso('Tipo de gestão guardado.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        {MODOS.map((m) => (
          <label key={m.codigo} className="caixa">
            <input
              type="radio"
              name="modo"
              checked={f.valores.modo === m.codigo}
              onChange={() => f.mudar('modo', m.codigo)}
            />
            <span>
              {m.rotulo}
              <small>{m.ajuda}</small>
            </span>
          </label>
        ))}
        <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
          Guardar
        </Botao>
      </form>
    </Cartao>
  );
}
