// The employees' absences and families: holidays booked, taken or cancelled; social benefits (maternity,
// illness, work accident) that suspend the payroll in their period or are only recorded; and the list of
// every employee's family members.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  Caixa,
  CampoArea,
  CampoData,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  RodapeGuardar,
  Tabela,
  Vazio,
  formatarKz,
  kwanzas,
  useAvisos,
  useConfirmar,
  valorNumero,
  contagem,
  type Coluna,
} from '../../ui';
import { EscolhaMes, centimos, dataPt, useMesAno, useOpcoesFuncionarios } from './comum';
import type { Agregado, Ferias as LinhaFerias, Prestacao } from './metodos';

const ESTADOS_FERIAS = [
  { valor: 'MARCADA', rotulo: 'Marcadas' },
  { valor: 'GOZADA', rotulo: 'Gozadas' },
  { valor: 'ANULADA', rotulo: 'Anuladas' },
];

/** Calendar days from one ISO date to another, both included; null when unreadable or reversed. */
export function diasCorridos(de: string, ate: string): number | null {
  const a = Date.parse(de + 'T00:00:00Z');
  const b = Date.parse(ate + 'T00:00:00Z');
  if (Number.isNaN(a) || Number.isNaN(b) || b < a) return null;
  return Math.round((b - a) / 86400000) + 1;
}

export function Ferias() {
  const m = useMesAno();
  const lista = useCarga('rh.ferias', { ano: m.periodo.ano });
  const avisos = useAvisos();
  const [editar, setEditar] = useState<LinhaFerias | 'nova' | null>(null);
  const colunas: Coluna<LinhaFerias>[] = [
    { chave: 'nome', titulo: 'Funcionário' },
    { chave: 'data_inicio', titulo: 'De', mostrar: (f) => dataPt(f.data_inicio) },
    { chave: 'data_fim', titulo: 'Até', mostrar: (f) => dataPt(f.data_fim) },
    { chave: 'dias', titulo: 'Dias', numerica: true },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (f) => (
        <span className={'chip ' + (f.estado === 'GOZADA' ? 'ok' : f.estado === 'ANULADA' ? 'mau' : 'info')}>
          {ESTADOS_FERIAS.find((e) => e.valor === f.estado)?.rotulo ?? f.estado}
        </span>
      ),
    },
    { chave: 'observacoes', titulo: 'Observações', prioridade: 3, valor: (f) => f.observacoes ?? '' },
  ];
  return (
    <>
      <Cartao titulo={'Férias de ' + m.periodo.ano}>
        <EscolhaMes m={m} soAno />
        <div className="linha-accoes">
          <Botao variante="primario" onClick={() => setEditar('nova')}>
            Marcar férias
          </Botao>
        </div>
      </Cartao>
      <Tabela
        rotulo="Férias"
        colunas={colunas}
        carga={lista}
        chave={(f) => f.id}
        aoAbrir={setEditar}
        vazio={<Vazio titulo="Não há férias marcadas neste ano." />}
      />
      {editar && (
        <DialogoFerias
          f={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Férias guardadas.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoFerias({
  f,
  aoFechar,
  aoGuardar,
}: {
  f: LinhaFerias | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const funcionarios = useOpcoesFuncionarios();
  const [funcionario, setFuncionario] = useState(f ? String(f.funcionario_id) : '');
  const [inicio, setInicio] = useState(f?.data_inicio ?? '');
  const [fim, setFim] = useState(f?.data_fim ?? '');
  const [dias, setDias] = useState(f ? String(f.dias) : '');
  const [estado, setEstado] = useState(f?.estado ?? 'MARCADA');
  const [obs, setObs] = useState(f?.observacoes ?? '');
  const [erro, setErro] = useState<string | null>(null);
  const escolhido = funcionario || funcionarios[0]?.valor || '';
  const corridos = inicio && fim ? diasCorridos(inicio, fim) : null;
  return (
    <Dialogo
      titulo={f ? 'Férias de ' + f.nome : 'Marcar férias'}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        chamar('rh.feriasGuardar', {
          id: f?.id ?? null,
          funcionario_id: Number(escolhido),
          data_inicio: inicio,
          data_fim: fim,
          dias: valorNumero(dias, { decimais: 0 }) ?? 0,
          estado,
          observacoes: obs.trim() || null,
        })
          .then(aoGuardar)
          .catch((e) => setErro(mensagemDeErro(e)));
      }}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={false} />}
    >
      <ErroFormulario mensagem={erro} />
      <CampoSelecao rotulo="Funcionário" value={escolhido} aoMudar={setFuncionario} opcoes={funcionarios} />
      <div className="grelha-2">
        <CampoData rotulo="Primeiro dia" valor={inicio} aoMudar={(v) => setInicio(v ?? '')} />
        <CampoData rotulo="Último dia" valor={fim} aoMudar={(v) => setFim(v ?? '')} />
        <CampoNumero
          rotulo="Dias de férias"
          valor={dias}
          aoMudar={setDias}
          minimo={1}
          ajuda={
            corridos
              ? `${contagem(corridos, 'dia', 'dias')} de calendário no período.`
              : 'Os dias que o período conta.'
          }
        />
        <CampoSelecao rotulo="Estado" value={estado} aoMudar={setEstado} opcoes={ESTADOS_FERIAS} />
      </div>
      <CampoArea rotulo="Observações" value={obs} aoMudar={setObs} rows={2} />
    </Dialogo>
  );
}

const TIPOS_PRESTACAO = ['Maternidade', 'Doença', 'Acidente de trabalho'];

export function Prestacoes() {
  const m = useMesAno();
  const lista = useCarga('rh.prestacoes', { ano: m.periodo.ano });
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [editar, setEditar] = useState<Prestacao | 'nova' | null>(null);
  const colunas: Coluna<Prestacao>[] = [
    { chave: 'nome', titulo: 'Funcionário' },
    { chave: 'tipo', titulo: 'Tipo' },
    { chave: 'data_inicio', titulo: 'De', mostrar: (p) => dataPt(p.data_inicio) },
    { chave: 'data_fim', titulo: 'Até', mostrar: (p) => dataPt(p.data_fim) },
    {
      chave: 'liquido_mensal',
      titulo: 'Mensal',
      numerica: true,
      prioridade: 2,
      mostrar: (p) => kwanzas(p.liquido_mensal),
    },
    {
      chave: 'suspensao',
      titulo: 'Salário',
      mostrar: (p) =>
        p.suspensao ? (
          <span className="chip atencao">Suspenso</span>
        ) : (
          <span className="chip info">Mantido</span>
        ),
    },
  ];
  return (
    <>
      <Cartao titulo={'Prestações sociais de ' + m.periodo.ano}>
        <EscolhaMes m={m} soAno />
        <p className="suave">
          Durante uma prestação que suspende o salário, o funcionário não entra no processamento desses meses.
        </p>
        <div className="linha-accoes">
          <Botao variante="primario" onClick={() => setEditar('nova')}>
            Nova prestação
          </Botao>
        </div>
      </Cartao>
      <Tabela
        rotulo="Prestações sociais"
        colunas={colunas}
        carga={lista}
        chave={(p) => p.id}
        aoAbrir={setEditar}
        vazio={<Vazio titulo="Não há prestações neste ano." />}
        accoes={(p) => (
          <Botao
            tamanho="pequeno"
            variante="perigo"
            onClick={async () => {
              const ok = await confirmar({
                titulo: 'Eliminar a prestação',
                texto: `${p.tipo} de ${p.nome}, de ${dataPt(p.data_inicio)} a ${dataPt(p.data_fim)}.`,
                confirmar: 'Eliminar',
                perigo: true,
              });
              if (!ok) return;
              try {
                await chamar('rh.prestacaoEliminar', { id: p.id });
                avisos.sucesso('Prestação eliminada.');
                await lista.recarregar();
              } catch (e) {
                avisos.erro(mensagemDeErro(e));
              }
            }}
          >
            Eliminar
          </Botao>
        )}
      />
      {editar && (
        <DialogoPrestacao
          p={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Prestação guardada.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoPrestacao({
  p,
  aoFechar,
  aoGuardar,
}: {
  p: Prestacao | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const funcionarios = useOpcoesFuncionarios();
  const [funcionario, setFuncionario] = useState(p ? String(p.funcionario_id) : '');
  const [tipo, setTipo] = useState(p?.tipo ?? TIPOS_PRESTACAO[0]);
  const [inicio, setInicio] = useState(p?.data_inicio ?? '');
  const [fim, setFim] = useState(p?.data_fim ?? '');
  const [mensal, setMensal] = useState(p ? formatarKz(p.liquido_mensal) : '');
  const [meses, setMeses] = useState(String(p?.meses ?? 1));
  const [suspensao, setSuspensao] = useState(p ? !!p.suspensao : true);
  const [obs, setObs] = useState(p?.observacoes ?? '');
  const [erro, setErro] = useState<string | null>(null);
  const escolhido = funcionario || funcionarios[0]?.valor || '';
  return (
    <Dialogo
      titulo={p ? `${p.tipo} — ${p.nome}` : 'Nova prestação social'}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        const v = centimos(mensal);
        if (v === null) return setErro('Escreva o valor mensal em kwanzas.');
        chamar('rh.prestacaoGuardar', {
          id: p?.id ?? null,
          funcionario_id: Number(escolhido),
          tipo,
          data_inicio: inicio,
          data_fim: fim,
          liquido_mensal: v,
          meses: valorNumero(meses, { decimais: 0 }) ?? 1,
          suspensao,
          observacoes: obs.trim() || null,
        })
          .then(aoGuardar)
          .catch((e) => setErro(mensagemDeErro(e)));
      }}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={false} />}
    >
      <ErroFormulario mensagem={erro} />
      <CampoSelecao rotulo="Funcionário" value={escolhido} aoMudar={setFuncionario} opcoes={funcionarios} />
      <CampoTexto rotulo="Tipo" value={tipo} aoMudar={setTipo} list="tipos-prestacao" />
      <datalist id="tipos-prestacao">
        {TIPOS_PRESTACAO.map((t) => (
          <option key={t} value={t} />
        ))}
      </datalist>
      <div className="grelha-2">
        <CampoData rotulo="Início" valor={inicio} aoMudar={(v) => setInicio(v ?? '')} />
        <CampoData rotulo="Fim" valor={fim} aoMudar={(v) => setFim(v ?? '')} />
        <CampoDinheiro rotulo="Valor mensal (Kz)" valor={mensal} aoMudar={setMensal} minimo={0} />
        <CampoNumero rotulo="Meses" valor={meses} aoMudar={setMeses} minimo={1} />
      </div>
      <Caixa
        rotulo="Suspende o salário no período"
        ajuda="Sem esta opção a prestação fica só registada."
        marcada={suspensao}
        aoMudar={setSuspensao}
      />
      <CampoArea rotulo="Observações" value={obs} aoMudar={setObs} rows={2} />
    </Dialogo>
  );
}

export function Agregados() {
  const lista = useCarga('rh.agregados');
  const colunas: Coluna<Agregado>[] = [
    {
      chave: 'funcionario',
      titulo: 'Funcionário',
      mostrar: (a) => (a.numero ? `${a.numero} · ` : '') + a.funcionario,
    },
    { chave: 'nome', titulo: 'Nome' },
    { chave: 'parentesco', titulo: 'Parentesco', valor: (a) => a.parentesco ?? '' },
    { chave: 'data_nascimento', titulo: 'Nascimento', mostrar: (a) => dataPt(a.data_nascimento) },
    {
      chave: 'ativo',
      titulo: 'Funcionário activo',
      prioridade: 2,
      mostrar: (a) => (a.ativo ? 'Sim' : <span className="chip mau">Inactivo</span>),
    },
  ];
  return (
    <>
      <p className="suave">
        O agregado de cada funcionário edita-se na sua ficha; o número de dependentes conta-o.
      </p>
      <Tabela
        rotulo="Agregados familiares"
        colunas={colunas}
        carga={lista}
        chave={(a) => `${a.funcionario}|${a.nome}|${a.data_nascimento ?? ''}|${a.parentesco ?? ''}`}
        vazio={<Vazio titulo="Nenhum funcionário tem agregado registado." />}
      />
    </>
  );
}
