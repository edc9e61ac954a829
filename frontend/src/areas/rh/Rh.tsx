// Payroll: the employees (list, record and family) and the monthly run: simulate, process, the payslips and
// the payroll map (both printed through the shell), payment from a treasury account and cancellation with a
// reason; then, each on its tab, the monthly changes and advances, the self-employed fees, holidays, social
// benefits, the families, and the lookup tables and parameters.
import { Fragment, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import {
  Botao,
  Caixa,
  CabecalhoPagina,
  CampoData,
  CampoDinheiro,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  RodapeGuardar,
  Separadores,
  Tabela,
  Vazio,
  formatarKz,
  formatarNumero,
  kwanzas,
  lerDinheiro,
  useAdiado,
  useAvisos,
  contagem,
  type Coluna,
} from '../../ui';
import { Alteracoes } from './Alteracoes';
import { DialogoAnularComMotivo, DialogoPagarDeConta, EscolhaMes, nomeMes, useMesAno } from './comum';
import { Honorarios } from './Honorarios';
import type { Funcionario, MembroAgregado, Processamento, Recibo } from './metodos';
import type { FichaEmpresa } from '../empresa/metodos';
import { Parametros } from './Parametros';
import { Agregados, Ferias, Prestacoes } from './Pessoal';
import { colunasDoMapa } from './mapa';

export { nomeMes };

export function Rh() {
  const { tem } = useSessao();
  const processamento = tem('rh.processamento');
  const funcionarios = tem('rh.funcionarios');
  const lista = [
    ...(processamento ? [{ chave: 'processamento', titulo: 'Processamento' }] : []),
    ...(processamento ? [{ chave: 'alteracoes', titulo: 'Alterações do mês' }] : []),
    ...(funcionarios ? [{ chave: 'funcionarios', titulo: 'Funcionários' }] : []),
    ...(processamento ? [{ chave: 'honorarios', titulo: 'Honorários' }] : []),
    ...(funcionarios ? [{ chave: 'ferias', titulo: 'Férias' }] : []),
    ...(funcionarios ? [{ chave: 'prestacoes', titulo: 'Prestações sociais' }] : []),
    ...(funcionarios ? [{ chave: 'agregados', titulo: 'Agregados' }] : []),
    ...(funcionarios || tem('rh.configuracao')
      ? [{ chave: 'parametros', titulo: 'Tabelas e parâmetros' }]
      : []),
  ];
  const [separador, setSeparador] = useState(lista[0]?.chave ?? 'funcionarios');
  const ecras: Record<string, () => JSX.Element> = {
    processamento: () => <Processamentos />,
    alteracoes: () => <Alteracoes />,
    funcionarios: () => <Funcionarios />,
    honorarios: () => <Honorarios />,
    ferias: () => <Ferias />,
    prestacoes: () => <Prestacoes />,
    agregados: () => <Agregados />,
    parametros: () => <Parametros />,
  };
  return (
    <>
      <CabecalhoPagina
        titulo="Salários"
        descricao="Funcionários, processamento mensal e as suas alterações, recibos e mapa, férias, prestações e honorários."
      />
      <Separadores rotulo="Salários" actual={separador} aoMudar={setSeparador} lista={lista} />
      {(ecras[separador] ?? ecras.funcionarios)()}
    </>
  );
}

function Funcionarios() {
  const [q, setQ] = useState('');
  const adiado = useAdiado(q.trim());
  const lista = useCarga('rh.funcionarios', { q: adiado || null });
  const [editar, setEditar] = useState<Funcionario | 'novo' | null>(null);
  const avisos = useAvisos();
  const colunas: Coluna<Funcionario>[] = [
    { chave: 'numero', titulo: 'N.º', largura: 'estreita', valor: (f) => f.numero ?? '' },
    { chave: 'nome', titulo: 'Nome' },
    { chave: 'funcao', titulo: 'Função', prioridade: 2, valor: (f) => f.funcao ?? '—' },
    { chave: 'nif', titulo: 'NIF', prioridade: 3, valor: (f) => f.nif ?? '—' },
    {
      chave: 'salario_base',
      titulo: 'Salário base',
      numerica: true,
      mostrar: (f) => kwanzas(f.salario_base),
    },
  ];
  return (
    <>
      <div className="linha-accoes topo separadas">
        <CampoTexto rotulo="Procurar" value={q} aoMudar={setQ} placeholder="Nome, número ou NIF" />
        <Botao variante="primario" onClick={() => setEditar('novo')}>
          Novo funcionário
        </Botao>
      </div>
      <Tabela
        rotulo="Funcionários"
        colunas={colunas}
        carga={lista}
        chave={(f) => f.id}
        pesquisa={false}
        aoAbrir={setEditar}
        vazio={<Vazio titulo="Ainda não há funcionários." />}
      />
      {editar && (
        <DialogoFuncionario
          f={editar === 'novo' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Funcionário guardado.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

const CONTRATOS = [
  { valor: 'INDETERMINADO', rotulo: 'Sem termo' },
  { valor: 'DETERMINADO', rotulo: 'A termo' },
  { valor: 'PRESTACAO', rotulo: 'Prestação de serviços' },
];

const TIPOS_HONORARIO = [
  { valor: 'MENSAL', rotulo: 'Por mês' },
  { valor: 'DIA', rotulo: 'Por dia' },
  { valor: 'HORA', rotulo: 'Por hora' },
];

type Membro = MembroAgregado & { chave: number };
let proximoMembro = 1;

function DialogoFuncionario({
  f,
  aoFechar,
  aoGuardar,
}: {
  f: Funcionario | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const tabelas = useCarga('rh.tabelas');
  const ficha = useCarga(f ? 'rh.funcionario' : null, f ? { id: f.id } : undefined);
  const [v, setV] = useState({
    numero: f?.numero ?? '',
    nome: f?.nome ?? '',
    nif: f?.nif ?? '',
    inss_numero: f?.inss_numero ?? '',
    salario_base: f ? formatarKz(f.salario_base) : '',
    sub_alimentacao: f ? formatarKz(f.sub_alimentacao ?? 0) : '',
    sub_transporte: f ? formatarKz(f.sub_transporte ?? 0) : '',
    banco: f?.banco ?? '',
    iban: f?.iban ?? '',
    departamento_id: f?.departamento_id ? String(f.departamento_id) : '',
    funcao_id: f?.funcao_id ? String(f.funcao_id) : '',
    categoria_id: f?.categoria_id ? String(f.categoria_id) : '',
    tipo_contrato: (f?.tipo_contrato as string | undefined) ?? 'INDETERMINADO',
    data_admissao: f?.data_admissao ?? '',
    honorario: f ? formatarKz(Number(f.honorario ?? 0)) : '',
    tipo_honorario: (f?.tipo_honorario as string | undefined) ?? 'MENSAL',
  });
  const [independente, setIndependente] = useState(!!f?.independente);
  const [ativo, setAtivo] = useState(f ? f.ativo !== 0 : true);
  // The family, once the record has been read (a new employee starts without one).
  const [membros, setMembros] = useState<Membro[] | null>(f ? null : []);
  const familia =
    membros ?? (ficha.dados ? ficha.dados.agregado.map((m) => ({ ...m, chave: proximoMembro++ })) : null);
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const mudar = (k: keyof typeof v) => (x: string) => setV((a) => ({ ...a, [k]: x }));
  const mudarMembro = (chave: number, m: Partial<Membro>) =>
    setMembros((familia ?? []).map((x) => (x.chave === chave ? { ...x, ...m } : x)));
  const dinheiro = (t: string) => {
    const r = lerDinheiro(t);
    return 'valor' in r ? (r.valor ?? 0) : 0;
  };
  const opcoesTabela = (k: 'departamentos' | 'funcoes' | 'categorias') => [
    { valor: '', rotulo: '—' },
    ...(tabelas.dados?.[k] ?? []).map((l) => ({ valor: String(l.id), rotulo: l.descricao })),
  ];
  return (
    <Dialogo
      titulo={f ? f.nome : 'Novo funcionário'}
      aoFechar={aoFechar}
      largo
      aoEnviar={() => {
        setErro(null);
        setAEnviar(true);
        const opc = (t: string) => (t.trim() === '' ? null : t.trim());
        const id = (t: string) => (t === '' ? null : Number(t));
        chamar('rh.funcionarioGuardar', {
          ...(f ?? {}),
          id: f?.id ?? null,
          numero: opc(v.numero),
          nome: v.nome,
          nif: opc(v.nif),
          inss_numero: opc(v.inss_numero),
          salario_base: dinheiro(v.salario_base),
          sub_alimentacao: dinheiro(v.sub_alimentacao),
          sub_transporte: dinheiro(v.sub_transporte),
          banco: opc(v.banco),
          iban: opc(v.iban),
          departamento_id: id(v.departamento_id),
          funcao_id: id(v.funcao_id),
          categoria_id: id(v.categoria_id),
          tipo_contrato: v.tipo_contrato,
          data_admissao: opc(v.data_admissao),
          independente,
          honorario: independente ? dinheiro(v.honorario) : Number(f?.honorario ?? 0),
          tipo_honorario: v.tipo_honorario,
          ativo,
          // The family is sent only once it has been read, so that a save never drops it unseen.
          ...(familia
            ? {
                agregado: familia.map((m) => ({
                  nome: m.nome,
                  parentesco: m.parentesco || null,
                  data_nascimento: m.data_nascimento || null,
                })),
              }
            : {}),
        })
          .then(aoGuardar)
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={aEnviar} />}
    >
      <ErroFormulario mensagem={erro ?? ficha.erro} />
      <div className="grelha-2">
        <CampoTexto rotulo="Nome" name="nome" value={v.nome} aoMudar={mudar('nome')} />
        <CampoTexto rotulo="N.º de funcionário" name="numero" value={v.numero} aoMudar={mudar('numero')} />
        <CampoTexto rotulo="NIF" value={v.nif} aoMudar={mudar('nif')} />
        <CampoTexto rotulo="N.º da segurança social" value={v.inss_numero} aoMudar={mudar('inss_numero')} />
        <CampoSelecao
          rotulo="Departamento"
          value={v.departamento_id}
          aoMudar={mudar('departamento_id')}
          opcoes={opcoesTabela('departamentos')}
        />
        <CampoSelecao
          rotulo="Função"
          value={v.funcao_id}
          aoMudar={mudar('funcao_id')}
          opcoes={opcoesTabela('funcoes')}
        />
        <CampoSelecao
          rotulo="Categoria"
          value={v.categoria_id}
          aoMudar={mudar('categoria_id')}
          opcoes={opcoesTabela('categorias')}
        />
        <CampoSelecao
          rotulo="Contrato"
          value={v.tipo_contrato}
          aoMudar={mudar('tipo_contrato')}
          opcoes={CONTRATOS}
        />
        <CampoData
          rotulo="Data de admissão"
          valor={v.data_admissao}
          aoMudar={(x) => mudar('data_admissao')(x ?? '')}
        />
        <CampoDinheiro
          rotulo="Salário base (Kz)"
          valor={v.salario_base}
          aoMudar={mudar('salario_base')}
          minimo={0}
        />
        <CampoDinheiro
          rotulo="Subsídio de alimentação (Kz)"
          valor={v.sub_alimentacao}
          aoMudar={mudar('sub_alimentacao')}
          minimo={0}
        />
        <CampoDinheiro
          rotulo="Subsídio de transporte (Kz)"
          valor={v.sub_transporte}
          aoMudar={mudar('sub_transporte')}
          minimo={0}
        />
        <CampoTexto rotulo="Banco" value={v.banco} aoMudar={mudar('banco')} />
        <CampoTexto rotulo="IBAN" value={v.iban} aoMudar={mudar('iban')} />
      </div>
      <Caixa
        rotulo="Trabalhador por conta própria"
        ajuda="Recebe honorários com retenção de IRT e não entra no processamento de salários."
        marcada={independente}
        aoMudar={setIndependente}
      />
      {independente && (
        <div className="grelha-2">
          <CampoDinheiro
            rotulo="Honorário (Kz)"
            valor={v.honorario}
            aoMudar={mudar('honorario')}
            minimo={0}
          />
          <CampoSelecao
            rotulo="Honorário"
            value={v.tipo_honorario}
            aoMudar={mudar('tipo_honorario')}
            opcoes={TIPOS_HONORARIO}
          />
        </div>
      )}
      <Caixa rotulo="Activo" marcada={ativo} aoMudar={setAtivo} />
      <fieldset className="sem-moldura">
        <legend>Agregado familiar</legend>
        {familia === null ? (
          <p className="suave">A carregar…</p>
        ) : (
          <>
            {familia.map((m) => (
              <div key={m.chave} className="linha-lista">
                <CampoTexto
                  rotulo="Nome do familiar"
                  value={m.nome}
                  aoMudar={(x) => mudarMembro(m.chave, { nome: x })}
                />
                <CampoTexto
                  rotulo="Parentesco"
                  value={m.parentesco ?? ''}
                  aoMudar={(x) => mudarMembro(m.chave, { parentesco: x })}
                />
                <CampoData
                  rotulo="Nascimento"
                  valor={m.data_nascimento ?? ''}
                  aoMudar={(x) => mudarMembro(m.chave, { data_nascimento: x })}
                />
                <Botao
                  tamanho="pequeno"
                  variante="discreto"
                  aria-label={'Retirar ' + (m.nome || 'o familiar')}
                  onClick={() => setMembros(familia.filter((x) => x.chave !== m.chave))}
                >
                  ✕
                </Botao>
              </div>
            ))}
            <Botao
              tamanho="pequeno"
              onClick={() =>
                setMembros([
                  ...familia,
                  { chave: proximoMembro++, nome: '', parentesco: '', data_nascimento: null },
                ])
              }
            >
              Juntar familiar
            </Botao>
          </>
        )}
      </fieldset>
    </Dialogo>
  );
}

function Processamentos() {
  const m = useMesAno();
  const periodo = m.periodo;
  const lista = useCarga('rh.processamentos');
  const avisos = useAvisos();
  const [simulacao, setSimulacao] = useState<Recibo[] | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [aProcessar, setAProcessar] = useState(false);
  const [ver, setVer] = useState<{ id: number; o: 'recibos' | 'mapa' } | null>(null);
  const [pagar, setPagar] = useState<Processamento | null>(null);
  const [anular, setAnular] = useState<Processamento | null>(null);

  const correr = async (simular: boolean) => {
    setErro(null);
    setAProcessar(true);
    try {
      if (simular) setSimulacao(await chamar('rh.simular', periodo));
      else {
        const r = await chamar('rh.processar', periodo);
        setSimulacao(null);
        avisos.sucesso(
          `${nomeMes(periodo.ano, periodo.mes)} processado: ${contagem(r.funcionarios, 'recibo', 'recibos')}, ${kwanzas(r.total_liquido)}.`,
        );
        await lista.recarregar();
        setVer({ id: r.id, o: 'recibos' });
      }
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAProcessar(false);
    }
  };

  const colunas: Coluna<Processamento>[] = [
    { chave: 'mes', titulo: 'Mês', valor: (p) => p.ano * 100 + p.mes, mostrar: (p) => nomeMes(p.ano, p.mes) },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (p) =>
        p.estado === 'ANULADO' ? (
          <span className="chip mau">Anulado</span>
        ) : p.pago ? (
          <span className="chip ok">Pago</span>
        ) : (
          <span className="chip info">Processado</span>
        ),
    },
    { chave: 'recibos', titulo: 'Recibos', numerica: true },
    {
      chave: 'total_irt',
      titulo: 'IRT',
      numerica: true,
      prioridade: 2,
      mostrar: (p) => kwanzas(p.total_irt),
    },
    {
      chave: 'total_inss',
      titulo: 'INSS',
      numerica: true,
      prioridade: 2,
      mostrar: (p) => kwanzas(p.total_inss),
    },
    { chave: 'total_liquido', titulo: 'Líquido', numerica: true, mostrar: (p) => kwanzas(p.total_liquido) },
  ];

  return (
    <>
      <Cartao titulo="Processar um mês">
        <ErroFormulario mensagem={erro} />
        <EscolhaMes m={m} />
        <div className="linha-accoes">
          <Botao aTrabalhar={aProcessar} onClick={() => void correr(true)}>
            Simular
          </Botao>
          <Botao variante="primario" aTrabalhar={aProcessar} onClick={() => void correr(false)}>
            Processar {nomeMes(periodo.ano, periodo.mes)}
          </Botao>
        </div>
        {simulacao && (
          <table className="tabela" aria-label="Simulação do mês">
            <thead>
              <tr>
                <th>Funcionário</th>
                <th className="num">Remunerações</th>
                <th className="num">INSS</th>
                <th className="num">IRT</th>
                <th className="num">Líquido</th>
              </tr>
            </thead>
            <tbody>
              {simulacao.map((r) => (
                <tr key={r.funcionario_id}>
                  <td>{r.nome}</td>
                  <td className="num">{kwanzas(r.total_remuneracoes)}</td>
                  <td className="num">{kwanzas(r.inss_trabalhador)}</td>
                  <td className="num">{kwanzas(r.irt)}</td>
                  <td className="num">{kwanzas(r.liquido)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Cartao>
      <Tabela
        rotulo="Processamentos"
        colunas={colunas}
        carga={lista}
        chave={(p) => p.id}
        aoAbrir={(p) => setVer({ id: p.id, o: 'recibos' })}
        vazio={<Vazio titulo="Ainda não houve processamentos." />}
        accoes={(p) => (
          <span className="linha-accoes-tabela">
            <Botao tamanho="pequeno" onClick={() => setVer({ id: p.id, o: 'recibos' })}>
              Recibos
            </Botao>
            <Botao tamanho="pequeno" onClick={() => setVer({ id: p.id, o: 'mapa' })}>
              Mapa
            </Botao>
            {p.estado === 'PROCESSADO' && !p.pago && (
              <>
                <Botao tamanho="pequeno" onClick={() => setPagar(p)}>
                  Pagar
                </Botao>
                <Botao tamanho="pequeno" variante="perigo" onClick={() => setAnular(p)}>
                  Anular
                </Botao>
              </>
            )}
          </span>
        )}
      />
      {ver?.o === 'recibos' && <DialogoRecibos id={ver.id} aoFechar={() => setVer(null)} />}
      {ver?.o === 'mapa' && <DialogoMapa id={ver.id} aoFechar={() => setVer(null)} />}
      {pagar && (
        <DialogoPagarDeConta
          titulo={'Pagar ' + nomeMes(pagar.ano, pagar.mes)}
          valor={pagar.total_liquido}
          pagar={(conta_id) => chamar('rh.pagar', { id: pagar.id, conta_id })}
          aoFechar={() => setPagar(null)}
          aoPago={async () => {
            setPagar(null);
            avisos.sucesso('Salários pagos.');
            await lista.recarregar();
          }}
        />
      )}
      {anular && (
        <DialogoAnularComMotivo
          titulo={'Anular ' + nomeMes(anular.ano, anular.mes)}
          anular={(motivo) => chamar('rh.anular', { id: anular.id, motivo })}
          aoFechar={() => setAnular(null)}
          aoAnulado={async () => {
            setAnular(null);
            avisos.sucesso('Processamento anulado.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoRecibos({ id, aoFechar }: { id: number; aoFechar: () => void }) {
  const carga = useCarga('rh.recibos', { id });
  const empresa = useCarga('empresa.obter');
  return (
    <Dialogo
      titulo="Recibos de salário"
      largo
      aoFechar={aoFechar}
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          <Botao variante="primario" onClick={() => imprimir()}>
            Imprimir
          </Botao>
        </>
      }
    >
      <ComCarga carga={carga}>
        {(r) => (
          <div className="relatorio-impressao" aria-label="Recibos">
            {r.recibos.map((x) => (
              <ReciboSalario
                key={x.id ?? x.funcionario_id}
                r={x}
                p={r.processamento}
                empresa={empresa.dados ?? null}
              />
            ))}
          </div>
        )}
      </ComCarga>
    </Dialogo>
  );
}

/** One payslip: the employer (name and tax number) over the employee, the month's lines and the totals. */
function ReciboSalario({
  r,
  p,
  empresa,
}: {
  r: Recibo;
  p: Processamento;
  empresa: Pick<FichaEmpresa, 'nome' | 'nif' | 'endereco'> | null;
}) {
  return (
    <article className="recibo-salario" aria-label={'Recibo de ' + r.nome}>
      <header>
        {empresa && (
          <div className="recibo-entidade-patronal" data-entidade-patronal>
            <strong>{empresa.nome}</strong> · NIF {empresa.nif}
            {empresa.endereco ? ` · ${empresa.endereco}` : ''}
          </div>
        )}
        <strong>Recibo de salário — {nomeMes(p.ano, p.mes)}</strong>
        <div>
          {r.nome}
          {r.funcao ? ` · ${r.funcao}` : ''} · NIF {r.nif || '—'} · INSS {r.inss_numero || '—'}
        </div>
      </header>
      <table className="folha-tabela">
        <thead>
          <tr>
            <th>Rubrica</th>
            <th className="num">Qtd.</th>
            <th className="num">Abonos</th>
            <th className="num">Descontos</th>
          </tr>
        </thead>
        <tbody>
          {r.linhas.map((l, i) => (
            <tr key={i}>
              <td>{l.descricao}</td>
              <td className="num">{l.quantidade === null ? '' : formatarNumero(l.quantidade)}</td>
              <td className="num">{l.tipo === 'DESCONTO' ? '' : kwanzas(l.valor)}</td>
              <td className="num">{l.tipo === 'DESCONTO' ? kwanzas(l.valor) : ''}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <dl className="totais">
        <dt>Remunerações</dt>
        <dd>{kwanzas(r.total_remuneracoes)}</dd>
        <dt>Segurança social</dt>
        <dd>{kwanzas(r.inss_trabalhador)}</dd>
        <dt>IRT</dt>
        <dd>{kwanzas(r.irt)}</dd>
        <dt className="total">Líquido a receber</dt>
        <dd className="total" data-liquido>
          {kwanzas(r.liquido)}
        </dd>
      </dl>
    </article>
  );
}

function DialogoMapa({ id, aoFechar }: { id: number; aoFechar: () => void }) {
  const carga = useCarga('rh.mapa', { id });
  return (
    <Dialogo
      titulo="Mapa de salários"
      largo
      aoFechar={aoFechar}
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          <Botao variante="primario" onClick={() => imprimir()}>
            Imprimir
          </Botao>
        </>
      }
    >
      <ComCarga carga={carga}>
        {(m) => {
          const colunas = colunasDoMapa(m.linhas.flatMap((l) => Object.keys(l.colunas)));
          return (
            <div className="relatorio-impressao tabela-envolta">
              <p>
                <strong>{nomeMes(m.processamento.ano, m.processamento.mes)}</strong>
              </p>
              <table className="folha-tabela" aria-label="Mapa de salários">
                <thead>
                  <tr>
                    <th>Nome</th>
                    <th>NIF</th>
                    {colunas.map((c) => (
                      <th key={c.chave} className="num">
                        {c.titulo}
                      </th>
                    ))}
                    <th className="num">Ilíquido</th>
                    <th className="num">INSS</th>
                    <th className="num">IRT</th>
                    <th className="num">Líquido</th>
                  </tr>
                </thead>
                <tbody>
                  {m.linhas.map((l, i) => (
                    <Fragment key={i}>
                      <tr>
                        <td>{l.nome}</td>
                        <td>{l.nif ?? ''}</td>
                        {colunas.map(({ chave: c }) => (
                          <td key={c} className="num">
                            {l.colunas[c] === undefined ? '' : kwanzas(l.colunas[c])}
                          </td>
                        ))}
                        <td className="num">{kwanzas(l.salario_iliquido)}</td>
                        <td className="num">{kwanzas(l.inss)}</td>
                        <td className="num">{kwanzas(l.irt)}</td>
                        <td className="num">{kwanzas(l.liquido)}</td>
                      </tr>
                    </Fragment>
                  ))}
                </tbody>
              </table>
            </div>
          );
        }}
      </ComCarga>
    </Dialogo>
  );
}
