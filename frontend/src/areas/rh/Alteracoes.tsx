// The monthly changes of payroll: what each employee receives or has deducted in one month besides the fixed
// pay (absences, overtime, allowances, bonuses, advance instalments, commissions), entered and deleted while
// the month is not processed; and the salary advance, repaid in monthly instalments that become changes.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CampoArea,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  Tabela,
  Vazio,
  formatarNumero,
  kwanzas,
  useAvisos,
  useConfirmar,
  valorNumero,
  type Coluna,
} from '../../ui';
import { EscolhaMes, OPCOES_MESES, centimos, nomeMes, useMesAno, useOpcoesFuncionarios } from './comum';
import type { Alteracao } from './metodos';

/** What the quantity of a rubric counts, for the field's help. */
export function ajudaQuantidade(rubrica: string): string {
  if (rubrica === '101') return 'Dias de falta.';
  if (rubrica === '006') return 'Horas extraordinárias.';
  if (rubrica === '004' || rubrica === '005')
    return 'Percentagem do salário base; vazio com valor vazio aplica a percentagem habitual.';
  return 'Ou escreva o valor.';
}

export function Alteracoes() {
  const m = useMesAno();
  const lista = useCarga('rh.alteracoes', m.periodo);
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [nova, setNova] = useState(false);
  const [adiantamento, setAdiantamento] = useState(false);

  const colunas: Coluna<Alteracao>[] = [
    { chave: 'nome', titulo: 'Funcionário' },
    { chave: 'rubrica_desc', titulo: 'Rubrica', mostrar: (a) => `${a.rubrica} ${a.rubrica_desc}` },
    {
      chave: 'quantidade',
      titulo: 'Qtd.',
      numerica: true,
      mostrar: (a) => (a.quantidade ? formatarNumero(a.quantidade) : ''),
    },
    {
      chave: 'valor',
      titulo: 'Valor',
      numerica: true,
      mostrar: (a) => (a.valor ? (a.tipo === 'DESCONTO' ? '−' : '') + kwanzas(a.valor) : ''),
    },
    { chave: 'descricao', titulo: 'Descrição', prioridade: 2, valor: (a) => a.descricao ?? '' },
    {
      chave: 'processado',
      titulo: 'Estado',
      mostrar: (a) =>
        a.processado ? (
          <span className="chip ok">Processada</span>
        ) : (
          <span className="chip info">Por processar</span>
        ),
    },
  ];

  return (
    <>
      <Cartao titulo={'Alterações de ' + nomeMes(m.periodo.ano, m.periodo.mes)}>
        <EscolhaMes m={m} />
        <div className="linha-accoes">
          <Botao variante="primario" onClick={() => setNova(true)}>
            Nova alteração
          </Botao>
          <Botao onClick={() => setAdiantamento(true)}>Adiantamento salarial</Botao>
        </div>
      </Cartao>
      <Tabela
        rotulo="Alterações do mês"
        colunas={colunas}
        carga={lista}
        chave={(a) => a.id}
        vazio={<Vazio titulo="Não há alterações neste mês." />}
        accoes={(a) =>
          !a.processado && (
            <Botao
              tamanho="pequeno"
              variante="perigo"
              onClick={async () => {
                const ok = await confirmar({
                  titulo: 'Eliminar a alteração',
                  texto: `${a.rubrica_desc} de ${a.nome} deixa de entrar no processamento do mês.`,
                  confirmar: 'Eliminar',
                  perigo: true,
                });
                if (!ok) return;
                try {
                  await chamar('rh.alteracaoEliminar', { id: a.id });
                  avisos.sucesso('Alteração eliminada.');
                  await lista.recarregar();
                } catch (e) {
                  avisos.erro(mensagemDeErro(e));
                }
              }}
            >
              Eliminar
            </Botao>
          )
        }
      />
      {nova && (
        <DialogoAlteracao
          periodo={m.periodo}
          aoFechar={() => setNova(false)}
          aoGuardar={async () => {
            setNova(false);
            avisos.sucesso('Alteração registada.');
            await lista.recarregar();
          }}
        />
      )}
      {adiantamento && (
        <DialogoAdiantamento
          periodo={m.periodo}
          aoFechar={() => setAdiantamento(false)}
          aoGuardar={async () => {
            setAdiantamento(false);
            avisos.sucesso('Adiantamento registado; as prestações entram nos meses seguintes.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoAlteracao({
  periodo,
  aoFechar,
  aoGuardar,
}: {
  periodo: { ano: number; mes: number };
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const funcionarios = useOpcoesFuncionarios();
  const tabelas = useCarga('rh.tabelas');
  const rubricas = (tabelas.dados?.rubricas ?? []).filter((r) => r.codigo !== '001');
  const [funcionario, setFuncionario] = useState('');
  const [rubrica, setRubrica] = useState('');
  const [quantidade, setQuantidade] = useState('');
  const [valor, setValor] = useState('');
  const [descricao, setDescricao] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const funcionarioEscolhido = funcionario || funcionarios[0]?.valor || '';
  const rubricaEscolhida = rubrica || rubricas[0]?.codigo || '';
  return (
    <Dialogo
      titulo={'Nova alteração — ' + nomeMes(periodo.ano, periodo.mes)}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        const q = quantidade.trim() === '' ? 0 : valorNumero(quantidade, { decimais: 3 });
        const v = centimos(valor);
        if (q === null || v === null) return setErro('Escreva a quantidade e o valor em números.');
        setAEnviar(true);
        chamar('rh.alteracaoGuardar', {
          ...periodo,
          funcionario_id: Number(funcionarioEscolhido),
          rubrica: rubricaEscolhida,
          quantidade: q,
          valor: v,
          descricao: descricao.trim() || null,
        })
          .then(aoGuardar)
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit" aTrabalhar={aEnviar}>
            Registar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro ?? tabelas.erro} />
      <CampoSelecao
        rotulo="Funcionário"
        name="funcionario"
        value={funcionarioEscolhido}
        aoMudar={setFuncionario}
        opcoes={funcionarios}
      />
      <CampoSelecao
        rotulo="Rubrica"
        name="rubrica"
        value={rubricaEscolhida}
        aoMudar={setRubrica}
        opcoes={rubricas.map((r) => ({
          valor: r.codigo,
          rotulo: `${r.codigo} ${r.descricao}${r.tipo === 'DESCONTO' ? ' (desconto)' : ''}`,
        }))}
      />
      <div className="grelha-2">
        <CampoNumero
          rotulo="Quantidade"
          name="quantidade"
          valor={quantidade}
          aoMudar={setQuantidade}
          decimais={3}
          ajuda={ajudaQuantidade(rubricaEscolhida)}
        />
        <CampoDinheiro rotulo="Valor (Kz)" name="valor" valor={valor} aoMudar={setValor} />
      </div>
      <CampoTexto rotulo="Descrição" name="descricao" value={descricao} aoMudar={setDescricao} />
    </Dialogo>
  );
}

function DialogoAdiantamento({
  periodo,
  aoFechar,
  aoGuardar,
}: {
  periodo: { ano: number; mes: number };
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const funcionarios = useOpcoesFuncionarios();
  const contas = useCarga('tesouraria.contas');
  const [funcionario, setFuncionario] = useState('');
  const [valor, setValor] = useState('');
  const [parcelas, setParcelas] = useState('1');
  const [mes, setMes] = useState(String(periodo.mes));
  const [ano, setAno] = useState(String(periodo.ano));
  const [conta, setConta] = useState('');
  const [descricao, setDescricao] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const funcionarioEscolhido = funcionario || funcionarios[0]?.valor || '';
  const v = centimos(valor) ?? 0;
  const n = valorNumero(parcelas, { decimais: 0 }) ?? 0;
  return (
    <Dialogo
      titulo="Adiantamento salarial"
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        setAEnviar(true);
        chamar('rh.adiantamento', {
          funcionario_id: Number(funcionarioEscolhido),
          valor: v,
          parcelas: n,
          ano: valorNumero(ano, { decimais: 0 }) ?? periodo.ano,
          mes: Number(mes),
          descricao: descricao.trim() || null,
          conta_id: conta ? Number(conta) : null,
        })
          .then(aoGuardar)
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit" aTrabalhar={aEnviar}>
            Registar o adiantamento
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <CampoSelecao
        rotulo="Funcionário"
        name="funcionario"
        value={funcionarioEscolhido}
        aoMudar={setFuncionario}
        opcoes={funcionarios}
      />
      <div className="grelha-2">
        <CampoDinheiro rotulo="Valor (Kz)" name="valor" valor={valor} aoMudar={setValor} minimo={0} />
        <CampoNumero
          rotulo="Prestações"
          name="parcelas"
          valor={parcelas}
          aoMudar={setParcelas}
          minimo={1}
          maximo={24}
          ajuda={n >= 1 && v > 0 ? `${n} × cerca de ${kwanzas(Math.floor(v / n))}` : 'De 1 a 24 meses.'}
        />
        <CampoSelecao rotulo="Primeira prestação em" value={mes} aoMudar={setMes} opcoes={OPCOES_MESES} />
        <CampoNumero rotulo="Ano" valor={ano} aoMudar={setAno} />
      </div>
      <CampoSelecao
        rotulo="Conta de onde sai o dinheiro"
        name="conta"
        value={conta}
        aoMudar={setConta}
        ajuda="Com uma conta, a saída fica registada na tesouraria."
        opcoes={[
          { valor: '', rotulo: 'Nenhuma (já pago por fora)' },
          ...(contas.dados ?? []).map((c) => ({ valor: String(c.id), rotulo: c.descricao })),
        ]}
      />
      <CampoArea rotulo="Descrição" value={descricao} aoMudar={setDescricao} rows={2} />
    </Dialogo>
  );
}
