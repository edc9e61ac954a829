// School years and classes: the year chosen at the top (new, edit), and its classes with their monthly tuition
// and number of pupils (new, edit, deactivate, delete when it has no enrolments).
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  Caixa,
  CampoDinheiro,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  Tabela,
  Vazio,
  diaIso,
  kwanzas,
  useAvisos,
  useConfirmar,
  contagem,
  type Coluna,
} from '../../ui';
import { EscolhaAno, useAnoEscolhido } from './comum';
import {
  errosAno,
  errosTurma,
  formAno,
  formTurma,
  lerMes,
  nomeTurma,
  paramsTurma,
  rotuloMes,
  type FormAno,
  type FormTurma,
} from './dados';
import type { AnoLectivo, Turma } from './metodos';

export function Turmas() {
  const { anos, ano, setAno, escolhido } = useAnoEscolhido();
  const turmas = useCarga(ano === null ? null : 'escola.turmas', { ano_lectivo_id: ano });
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [editarAno, setEditarAno] = useState<AnoLectivo | 'novo' | null>(null);
  const [editarTurma, setEditarTurma] = useState<Turma | 'nova' | null>(null);

  const apagar = async (t: Turma) => {
    if (!(await confirmar({ titulo: 'Apagar a turma', texto: `Apagar ${nomeTurma(t)}?`, perigo: true })))
      return;
    try {
      await chamar('escola.turmaApagar', { id: t.id });
      avisos.sucesso('Turma apagada.');
      await turmas.recarregar();
    } catch (e) {
      avisos.erro(mensagemDeErro(e));
    }
  };

  const colunas: Coluna<Turma>[] = [
    { chave: 'classe', titulo: 'Classe' },
    { chave: 'turma', titulo: 'Turma', largura: 'estreita' },
    {
      chave: 'propina',
      titulo: 'Propina mensal (sem IVA)',
      numerica: true,
      semQuebra: true,
      mostrar: (t) => (t.propina ? kwanzas(t.propina) : <small>a do artigo PROP</small>),
    },
    { chave: 'alunos', titulo: 'Alunos', numerica: true },
    {
      chave: 'ativo',
      titulo: 'Estado',
      valor: (t) => (t.ativo === 1 ? 'activa' : 'inactiva'),
      mostrar: (t) =>
        t.ativo === 1 ? <span className="chip ok">Activa</span> : <span className="chip">Inactiva</span>,
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Anos e turmas"
        descricao="Os anos lectivos com os meses de propina, e as turmas de cada ano com a sua propina mensal."
        accoes={
          <>
            <Botao onClick={() => setEditarAno('novo')}>Novo ano lectivo</Botao>
            {escolhido && (
              <Botao variante="primario" onClick={() => setEditarTurma('nova')}>
                Nova turma
              </Botao>
            )}
          </>
        }
      />
      {anos.dados && anos.dados.length === 0 ? (
        <Vazio titulo="Ainda não há anos lectivos">
          <p>Crie o ano lectivo, depois as suas turmas; as matrículas fazem-se no ecrã das propinas.</p>
        </Vazio>
      ) : (
        <>
          <div className="grelha-filtros">
            <EscolhaAno anos={anos.dados ?? []} ano={ano} aoMudar={setAno} />
            {escolhido && (
              <p className="nota">
                Propinas de {rotuloMes(escolhido.inicio)} a {rotuloMes(escolhido.fim)} ·{' '}
                {contagem(escolhido.alunos, 'aluno', 'alunos')}{' '}
                <Botao tamanho="pequeno" variante="discreto" onClick={() => setEditarAno(escolhido)}>
                  Alterar o ano
                </Botao>
              </p>
            )}
          </div>
          {ano !== null && (
            <Tabela
              rotulo="Turmas"
              colunas={colunas}
              carga={turmas}
              chave={(t) => t.id}
              aoAbrir={(t) => setEditarTurma(t)}
              accoes={(t) =>
                t.alunos === 0 ? (
                  <Botao tamanho="pequeno" variante="perigo" onClick={() => void apagar(t)}>
                    Apagar
                  </Botao>
                ) : null
              }
              vazio={<p className="nota">Este ano ainda não tem turmas.</p>}
            />
          )}
        </>
      )}
      {editarAno && (
        <EditorAno
          ano={editarAno === 'novo' ? null : editarAno}
          aoFechar={() => setEditarAno(null)}
          aoGuardar={(id) => {
            setEditarAno(null);
            void anos.recarregar().then(() => setAno(id));
          }}
        />
      )}
      {editarTurma && ano !== null && (
        <EditorTurma
          ano={ano}
          turma={editarTurma === 'nova' ? null : editarTurma}
          aoFechar={() => setEditarTurma(null)}
          aoGuardar={() => {
            setEditarTurma(null);
            void turmas.recarregar();
          }}
        />
      )}
    </>
  );
}

function EditorAno({
  ano,
  aoFechar,
  aoGuardar,
}: {
  ano: AnoLectivo | null;
  aoFechar: () => void;
  aoGuardar: (id: number) => void;
}) {
  const avisos = useAvisos();
  const [f, setF] = useState<FormAno>(() => formAno(ano, diaIso()));
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const mudar = (x: Partial<FormAno>) =>
    setF((a) => {
      const n = { ...a, ...x };
      if (Object.keys(erros).length) setErros(errosAno(n));
      return n;
    });

  const guardar = async () => {
    const e = errosAno(f);
    setErros(e);
    setErro(null);
    if (Object.keys(e).length) return;
    setAEnviar(true);
    try {
      const r = await chamar('escola.anoGuardar', {
        id: ano?.id ?? null,
        designacao: f.designacao.trim(),
        inicio: lerMes(f.inicio)!,
        fim: lerMes(f.fim)!,
        corrente: f.corrente,
      });
      avisos.sucesso('Ano lectivo guardado.');
      aoGuardar(r.id);
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Dialogo
      titulo={ano ? 'Ano lectivo ' + ano.designacao : 'Novo ano lectivo'}
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Guardar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <CampoTexto
        rotulo="Ano lectivo"
        name="designacao"
        value={f.designacao}
        aoMudar={(v) => mudar({ designacao: v })}
        erro={erros.designacao}
        ajuda="Por exemplo: 2026/2027."
      />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Primeiro mês de propina"
          name="inicio"
          value={f.inicio}
          aoMudar={(v) => mudar({ inicio: v })}
          erro={erros.inicio}
          ajuda="mm/aaaa"
        />
        <CampoTexto
          rotulo="Último mês de propina"
          name="fim"
          value={f.fim}
          aoMudar={(v) => mudar({ fim: v })}
          erro={erros.fim}
          ajuda="mm/aaaa"
        />
      </div>
      <Caixa
        rotulo="Ano corrente"
        name="corrente"
        marcada={f.corrente}
        aoMudar={(v) => mudar({ corrente: v })}
        ajuda="O ano que os ecrãs da escola mostram primeiro."
      />
    </Dialogo>
  );
}

function EditorTurma({
  ano,
  turma,
  aoFechar,
  aoGuardar,
}: {
  ano: number;
  turma: Turma | null;
  aoFechar: () => void;
  aoGuardar: () => void;
}) {
  const avisos = useAvisos();
  const [f, setF] = useState<FormTurma>(() => formTurma(turma));
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const mudar = (x: Partial<FormTurma>) =>
    setF((a) => {
      const n = { ...a, ...x };
      if (Object.keys(erros).length) setErros(errosTurma(n));
      return n;
    });

  const guardar = async () => {
    const e = errosTurma(f);
    setErros(e);
    setErro(null);
    if (Object.keys(e).length) return;
    setAEnviar(true);
    try {
      const r = await chamar('escola.turmaGuardar', paramsTurma(turma?.id ?? null, ano, f));
      avisos.sucesso(
        r.matriculas_actualizadas > 0
          ? `Turma guardada; a propina de ${contagem(r.matriculas_actualizadas, 'aluno', 'alunos')} foi actualizada.`
          : 'Turma guardada.',
      );
      aoGuardar();
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Dialogo
      titulo={turma ? 'Turma ' + nomeTurma(turma) : 'Nova turma'}
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Guardar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Classe"
          name="classe"
          value={f.classe}
          aoMudar={(v) => mudar({ classe: v })}
          erro={erros.classe}
          ajuda="Por exemplo: 7.ª classe."
        />
        <CampoTexto
          rotulo="Turma"
          name="turma"
          value={f.turma}
          aoMudar={(v) => mudar({ turma: v })}
          ajuda="Em branco: A."
        />
      </div>
      <CampoDinheiro
        rotulo="Propina mensal sem IVA (Kz)"
        name="propina"
        minimo={0}
        valor={f.propina}
        aoMudar={(v) => mudar({ propina: v })}
        erro={erros.propina}
        placeholder="a do artigo PROP"
        ajuda="Em branco: o preço do artigo da propina (referência PROP). Muda também a dos alunos já matriculados."
      />
      <Caixa rotulo="Activa" name="ativo" marcada={f.ativo} aoMudar={(v) => mudar({ ativo: v })} />
    </Dialogo>
  );
}
