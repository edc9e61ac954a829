// The tuition grid of a school year: one row per enrolment and one cell per month, each month in one of eight
// states (coloured, with a legend), the row's and the year's totals; the tuition that is due is billed in one
// run; a pupil is enrolled here, and a row opens the enrolment (change of class, cancellation).
import { useMemo, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  ComCarga,
  Dialogo,
  EmCurso,
  ErroFormulario,
  Vazio,
  kwanzas,
  useAvisos,
  useConfirmar,
  contagem,
} from '../../ui';
import { ResultadoFacturacao, type FacturacaoAvencas } from '../avencas/ResultadoFacturacao';
import { EscolhaAno, useAnoEscolhido, useOpcoesTurmas } from './comum';
import {
  ESTADOS_CELULA,
  errosMatricula,
  infoEstado,
  novaMatricula,
  paramsMatricula,
  rotuloMes,
  type FormMatricula,
} from './dados';
import type { GrelhaPropinas, LinhaPropinas } from './metodos';

export function Propinas() {
  const { anos, ano, setAno, escolhido } = useAnoEscolhido();
  const [turma, setTurma] = useState('');
  const { opcoes } = useOpcoesTurmas(ano, 'Todas as turmas');
  const filtro = { ano_lectivo_id: ano, turma_id: turma ? Number(turma) : null };
  const grelha = useCarga(ano === null ? null : 'escola.propinas', filtro);
  const [matricular, setMatricular] = useState(false);
  const [aberta, setAberta] = useState<LinhaPropinas | null>(null);
  const [facturar, setFacturar] = useState<number[] | null>(null);
  const porFacturar = grelha.dados?.avencas_por_facturar ?? [];

  return (
    <>
      <CabecalhoPagina
        titulo="Propinas"
        descricao="Os meses de propina de cada aluno: pagos, em dívida e por facturar."
        accoes={
          <>
            <Botao disabled={porFacturar.length === 0} onClick={() => setFacturar(porFacturar)}>
              {porFacturar.length
                ? `Facturar propinas (${grelha.dados?.totais?.meses_por_facturar ?? 0} mês/meses)`
                : 'Nada por facturar'}
            </Botao>
            {escolhido && (
              <Botao variante="primario" onClick={() => setMatricular(true)}>
                Matricular
              </Botao>
            )}
          </>
        }
      />
      {anos.dados && anos.dados.length === 0 ? (
        <Vazio titulo="Ainda não há anos lectivos">
          <p>
            Crie o ano lectivo e as turmas em <a href="#/escola/turmas">Anos e turmas</a>.
          </p>
        </Vazio>
      ) : (
        <>
          <div className="grelha-filtros">
            <EscolhaAno anos={anos.dados ?? []} ano={ano} aoMudar={setAno} />
            <CampoSelecao rotulo="Turma" name="turma" value={turma} opcoes={opcoes} aoMudar={setTurma} />
          </div>
          <Legenda />
          {ano !== null && <ComCarga carga={grelha}>{(g) => <Grelha g={g} aoAbrir={setAberta} />}</ComCarga>}
        </>
      )}
      {matricular && escolhido && (
        <DialogoMatricula
          ano={escolhido.id}
          turma={turma}
          aoFechar={() => setMatricular(false)}
          aoGuardar={() => {
            setMatricular(false);
            void grelha.recarregar();
            void anos.recarregar();
          }}
        />
      )}
      {aberta && (
        <DialogoAluno
          linha={aberta}
          ano={ano}
          aoFechar={() => setAberta(null)}
          aoMudar={() => {
            setAberta(null);
            void grelha.recarregar();
          }}
        />
      )}
      {facturar && (
        <DialogoFacturarPropinas
          ids={facturar}
          aoFechar={() => {
            setFacturar(null);
            void grelha.recarregar();
          }}
        />
      )}
    </>
  );
}

export function Legenda() {
  return (
    <ul className="legenda-propinas" aria-label="Legenda">
      {ESTADOS_CELULA.map((e) => {
        const i = infoEstado(e.estado);
        return (
          <li key={e.estado}>
            <span className={'celula-propina ' + i.classe} aria-hidden="true">
              {i.curto}
            </span>
            {i.rotulo}
          </li>
        );
      })}
    </ul>
  );
}

function Grelha({ g, aoAbrir }: { g: GrelhaPropinas; aoAbrir: (l: LinhaPropinas) => void }) {
  if (g.linhas.length === 0)
    return (
      <Vazio titulo="Sem alunos">
        <p>Ainda não há matrículas neste ano (ou nesta turma).</p>
      </Vazio>
    );
  return (
    <>
      <div className="grelha-propinas-rolo">
        <table className="tabela grelha-propinas" aria-label="Grelha de propinas">
          <thead>
            <tr>
              <th scope="col">Aluno</th>
              <th scope="col">Turma</th>
              {g.meses.map((m) => (
                <th scope="col" key={m} className="mes">
                  {rotuloMes(m)}
                </th>
              ))}
              <th scope="col" className="num">
                Pago
              </th>
              <th scope="col" className="num">
                Em dívida
              </th>
            </tr>
          </thead>
          <tbody>
            {g.linhas.map((l) => (
              <tr key={l.matricula_id} className={l.estado !== 'ACTIVA' ? 'anulada' : undefined}>
                <th scope="row">
                  <button type="button" className="botao-ligacao" onClick={() => aoAbrir(l)}>
                    {l.nome}
                  </button>
                  {l.estado !== 'ACTIVA' && <small> (matrícula anulada)</small>}
                  {l.desconto > 0 && l.desconto < 100 && <small> · bolsa {l.desconto}%</small>}
                </th>
                <td>{l.turma}</td>
                {l.celulas.map((c) => {
                  const i = infoEstado(c.estado);
                  const titulo =
                    `${rotuloMes(c.mes)}: ${i.rotulo}` +
                    (c.numero_doc ? ` — ${c.numero_doc}` : '') +
                    (c.total ? ` — ${kwanzas(c.total)}` : '') +
                    (c.pendente ? `, em falta ${kwanzas(c.pendente)}` : '');
                  return (
                    <td key={c.mes} className="mes">
                      <span className={'celula-propina ' + i.classe} title={titulo} aria-label={titulo}>
                        {i.curto}
                      </span>
                    </td>
                  );
                })}
                <td className="num">{kwanzas(l.pago)}</td>
                <td className="num">{l.em_divida ? <strong>{kwanzas(l.em_divida)}</strong> : kwanzas(0)}</td>
              </tr>
            ))}
          </tbody>
          {g.totais && (
            <tfoot>
              <tr>
                <th scope="row" colSpan={2 + g.meses.length}>
                  Totais · {contagem(g.linhas.length, 'aluno', 'alunos')} ·{' '}
                  {contagem(g.totais.meses_por_facturar, 'mês', 'meses')} por facturar
                </th>
                <td className="num">{kwanzas(g.totais.pago)}</td>
                <td className="num">
                  <strong>{kwanzas(g.totais.em_divida)}</strong>
                </td>
              </tr>
            </tfoot>
          )}
        </table>
      </div>
    </>
  );
}

function DialogoMatricula({
  ano,
  turma,
  aoFechar,
  aoGuardar,
}: {
  ano: number;
  turma: string;
  aoFechar: () => void;
  aoGuardar: () => void;
}) {
  const avisos = useAvisos();
  const { opcoes } = useOpcoesTurmas(ano);
  const clientes = useCarga('entidades.listar', { tipo: 'C' });
  const [f, setF] = useState<FormMatricula>(() => novaMatricula(turma));
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const opcoesClientes = useMemo(
    () => [
      { valor: '', rotulo: clientes.carregando ? 'A carregar…' : 'Escolha o aluno' },
      ...(clientes.dados ?? [])
        .filter((c) => c.id !== 1)
        .map((c) => ({ valor: String(c.id), rotulo: c.nome + (c.nif ? ` (${c.nif})` : '') })),
    ],
    [clientes.dados, clientes.carregando],
  );
  const mudar = (x: Partial<FormMatricula>) =>
    setF((a) => {
      const n = { ...a, ...x };
      if (Object.keys(erros).length) setErros(errosMatricula(n));
      return n;
    });

  const guardar = async () => {
    const e = errosMatricula(f);
    setErros(e);
    setErro(null);
    if (Object.keys(e).length) return;
    setAEnviar(true);
    try {
      const r = await chamar('escola.matricular', paramsMatricula(f));
      avisos.sucesso(r.avenca_id ? 'Aluno matriculado.' : 'Aluno matriculado com bolsa integral.');
      aoGuardar();
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Dialogo
      titulo="Matricular"
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Matricular
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <CampoSelecao
        rotulo="Aluno"
        name="quem"
        value={f.quem}
        opcoes={[
          { valor: 'novo', rotulo: 'Aluno novo' },
          { valor: 'cliente', rotulo: 'Cliente já registado' },
        ]}
        aoMudar={(v) => mudar({ quem: v as FormMatricula['quem'] })}
      />
      {f.quem === 'cliente' ? (
        <CampoSelecao
          rotulo="Cliente"
          name="entidade_id"
          value={f.entidade_id}
          opcoes={opcoesClientes}
          aoMudar={(v) => mudar({ entidade_id: v })}
          erro={erros.entidade_id}
        />
      ) : (
        <>
          <CampoTexto
            rotulo="Nome do aluno"
            name="nome"
            value={f.nome}
            aoMudar={(v) => mudar({ nome: v })}
            erro={erros.nome}
          />
          <div className="grelha-2">
            <CampoTexto
              rotulo="NIF (opcional)"
              name="nif"
              value={f.nif}
              aoMudar={(v) => mudar({ nif: v })}
              ajuda="Do encarregado que paga; em branco: consumidor final."
            />
            <CampoTexto
              rotulo="Telefone (opcional)"
              name="telefone"
              value={f.telefone}
              aoMudar={(v) => mudar({ telefone: v })}
            />
          </div>
        </>
      )}
      <CampoSelecao
        rotulo="Turma"
        name="turma_id"
        value={f.turma_id}
        opcoes={[{ valor: '', rotulo: 'Escolha a turma' }, ...opcoes]}
        aoMudar={(v) => mudar({ turma_id: v })}
        erro={erros.turma_id}
      />
      <div className="grelha-2">
        <CampoNumero
          rotulo="Bolsa ou desconto %"
          name="desconto"
          decimais={2}
          minimo={0}
          maximo={100}
          valor={f.desconto}
          aoMudar={(v) => mudar({ desconto: v })}
          erro={erros.desconto}
          ajuda="100 %: bolsa integral, sem propina."
        />
        <CampoTexto
          rotulo="Primeiro mês de propina (opcional)"
          name="primeiro_mes"
          value={f.primeiro_mes}
          aoMudar={(v) => mudar({ primeiro_mes: v })}
          erro={erros.primeiro_mes}
          ajuda="mm/aaaa; em branco: este mês."
        />
      </div>
    </Dialogo>
  );
}

function DialogoAluno({
  linha,
  ano,
  aoFechar,
  aoMudar,
}: {
  linha: LinhaPropinas;
  ano: number | null;
  aoFechar: () => void;
  aoMudar: () => void;
}) {
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const { opcoes } = useOpcoesTurmas(ano);
  const [turma, setTurma] = useState(String(linha.turma_id));
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const activa = linha.estado === 'ACTIVA';

  const mudarTurma = async () => {
    setErro(null);
    setAEnviar(true);
    try {
      await chamar('escola.mudarTurma', { id: linha.matricula_id, turma_id: Number(turma) });
      avisos.sucesso('Turma mudada.');
      aoMudar();
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };
  const anular = async () => {
    const ok = await confirmar({
      titulo: 'Anular a matrícula',
      texto: `Anular a matrícula de ${linha.nome}? A propina deixa de ser facturada; as facturas já emitidas ficam.`,
      confirmar: 'Anular',
      perigo: true,
    });
    if (!ok) return;
    try {
      await chamar('escola.matriculaAnular', { id: linha.matricula_id });
      avisos.sucesso('Matrícula anulada.');
      aoMudar();
    } catch (x) {
      setErro(mensagemDeErro(x));
    }
  };

  return (
    <Dialogo
      titulo={linha.nome}
      aoFechar={aoFechar}
      aoEnviar={activa ? () => void mudarTurma() : undefined}
      rodape={
        activa ? (
          <>
            <Botao variante="perigo" onClick={() => void anular()}>
              Anular a matrícula
            </Botao>
            <Botao onClick={aoFechar}>Fechar</Botao>
            <Botao
              type="submit"
              variante="primario"
              aTrabalhar={aEnviar}
              disabled={turma === String(linha.turma_id)}
            >
              Mudar de turma
            </Botao>
          </>
        ) : (
          <Botao onClick={aoFechar}>Fechar</Botao>
        )
      }
    >
      <ErroFormulario mensagem={erro} />
      <dl className="definicoes">
        <dt>Turma</dt>
        <dd>{linha.turma}</dd>
        <dt>Propina mensal</dt>
        <dd>{linha.avenca_id ? kwanzas(linha.valor_mes) : 'Bolsa integral'}</dd>
        {linha.telefone && (
          <>
            <dt>Telefone</dt>
            <dd>{linha.telefone}</dd>
          </>
        )}
        <dt>Em dívida</dt>
        <dd>
          {kwanzas(linha.em_divida)}
          {linha.divida_desde && ` desde ${rotuloMes(linha.divida_desde)}`}
        </dd>
      </dl>
      {activa ? (
        <CampoSelecao
          rotulo="Turma nova"
          name="turma_nova"
          value={turma}
          opcoes={opcoes}
          aoMudar={setTurma}
          ajuda="Do mesmo ano lectivo; a propina passa a ser a da turma nova."
        />
      ) : (
        <p className="nota">Esta matrícula está anulada.</p>
      )}
    </Dialogo>
  );
}

function DialogoFacturarPropinas({ ids, aoFechar }: { ids: number[]; aoFechar: () => void }) {
  const [aCorrer, setACorrer] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const [r, setR] = useState<FacturacaoAvencas | null>(null);

  const correr = async () => {
    setACorrer(true);
    setErro(null);
    try {
      setR(await chamar('avencas.emitir', { ids }));
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setACorrer(false);
    }
  };

  return (
    <Dialogo
      titulo="Facturar propinas"
      largo
      aoFechar={() => !aCorrer && aoFechar()}
      aoEnviar={r || aCorrer ? undefined : () => void correr()}
      rodape={
        r ? (
          <Botao variante="primario" onClick={aoFechar}>
            Fechar
          </Botao>
        ) : (
          <>
            <Botao onClick={aoFechar} disabled={aCorrer}>
              Cancelar
            </Botao>
            <Botao type="submit" variante="primario" aTrabalhar={aCorrer}>
              Facturar
            </Botao>
          </>
        )
      }
    >
      <ErroFormulario mensagem={erro} />
      {!r && (
        <>
          <p>
            Emite uma factura por cada mês de propina já vencido e por facturar, de{' '}
            {contagem(ids.length, 'aluno', 'alunos')}.
          </p>
          {aCorrer && <EmCurso texto="A emitir as facturas…" />}
        </>
      )}
      {r && (
        <ResultadoFacturacao r={r} contrato="Propina" periodo="Mês" nada="Não havia meses por facturar." />
      )}
    </Dialogo>
  );
}
