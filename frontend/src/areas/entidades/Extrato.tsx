// The current account of one customer or supplier: the statement of a period with its running balance, the
// open documents (the overdue marked), the unused credits with their refund in money, and the settlements
// with their annulment.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { pode } from '../../estado/menu';
import { navegar } from '../../rotas';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoArea,
  CampoData,
  CampoDinheiro,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  Separadores,
  Tabela,
  dinheiroValido,
  isoParaData,
  kwanzas,
  obrigatorio,
  useAvisos,
  useFormulario,
  valorDinheiro,
  type Coluna,
} from '../../ui';
import {
  ERROS_DE_CAMPO,
  type Credito,
  type DocumentoPendente,
  type MovimentoExtrato,
  type Regularizacao,
} from './metodos';
import type { Lado } from './Entidades';

const ORIGENS: Record<string, string> = {
  DOCUMENTO: 'Documento',
  COMPENSACAO: 'Compensação',
  DEVOLUCAO: 'Devolução',
  REGULARIZACAO: 'Regularização',
};

export function ExtratoEntidade({ id, lado }: { id: number; lado: Lado }) {
  const [de, setDe] = useState('');
  const [ate, setAte] = useState('');
  const [grupo, setGrupo] = useState(lado.tipo === 'F' ? 'COMPRAS' : 'VENDAS');
  const [separador, setSeparador] = useState('extrato');
  const extrato = useCarga('contas.extrato', { entidade_id: id, de: de || null, ate: ate || null, grupo });
  const nome = extrato.dados?.entidade.nome ?? '';

  return (
    <>
      <CabecalhoPagina
        titulo={nome ? `Conta corrente — ${nome}` : 'Conta corrente'}
        descricao={extrato.dados?.entidade.nif ? `NIF ${extrato.dados.entidade.nif}` : undefined}
        accoes={<Botao onClick={() => navegar(lado.rota)}>Voltar a {lado.titulo.toLowerCase()}</Botao>}
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoData rotulo="De" name="de" valor={de} aoMudar={(x) => x !== null && setDe(x)} />
          <CampoData rotulo="Até" name="ate" valor={ate} aoMudar={(x) => x !== null && setAte(x)} />
          <CampoSelecao
            rotulo="Conta"
            name="grupo"
            value={grupo}
            aoMudar={setGrupo}
            opcoes={[
              { valor: 'VENDAS', rotulo: 'Vendas (cliente)' },
              { valor: 'COMPRAS', rotulo: 'Compras (fornecedor)' },
            ]}
          />
        </div>
      </Cartao>
      <ComCarga carga={extrato}>
        {(x) => (
          <div className="numeros-resumo" aria-label="Resumo da conta">
            <div className="numero-resumo">
              <small>Saldo do período</small>
              <strong data-saldo>{kwanzas(x.saldo)}</strong>
            </div>
            <div className="numero-resumo">
              <small>Por pagar em documentos</small>
              <strong>{kwanzas(x.pendente)}</strong>
            </div>
            <div className="numero-resumo">
              <small>Crédito disponível</small>
              <strong>{kwanzas(x.credito)}</strong>
            </div>
          </div>
        )}
      </ComCarga>
      <Separadores
        rotulo="Conta corrente"
        actual={separador}
        aoMudar={setSeparador}
        lista={[
          { chave: 'extrato', titulo: 'Extracto' },
          { chave: 'abertos', titulo: 'Documentos em aberto' },
          { chave: 'creditos', titulo: 'Créditos' },
          { chave: 'regularizacoes', titulo: 'Regularizações' },
        ]}
      />
      {separador === 'extrato' && (
        <Tabela
          rotulo="Extracto"
          colunas={COLUNAS_EXTRATO}
          linhas={extrato.dados?.movimentos}
          carregando={extrato.carregando}
          chave={(m) => m.origem + m.id + m.numero_doc + m.saldo}
          pesquisa={false}
          porPagina={50}
          vazio={<p className="estado-vazio">Sem movimentos no período.</p>}
        />
      )}
      {separador === 'abertos' && <Abertos id={id} lado={lado} />}
      {separador === 'creditos' && (
        <Creditos id={id} grupo={grupo} aoMudar={() => void extrato.recarregar()} />
      )}
      {separador === 'regularizacoes' && (
        <Regularizacoes id={id} grupo={grupo} lado={lado} aoMudar={() => void extrato.recarregar()} />
      )}
    </>
  );
}

const COLUNAS_EXTRATO: Coluna<MovimentoExtrato>[] = [
  { chave: 'data_emissao', titulo: 'Data', semQuebra: true, mostrar: (m) => isoParaData(m.data_emissao) },
  { chave: 'numero_doc', titulo: 'Documento', semQuebra: true },
  {
    chave: 'tipo_desc',
    titulo: 'Descrição',
    mostrar: (m) => (
      <>
        {m.tipo_desc}
        {m.origem !== 'DOCUMENTO' && <span className="chip ao-lado">{ORIGENS[m.origem] ?? m.origem}</span>}
      </>
    ),
  },
  { chave: 'debito', titulo: 'Débito', numerica: true, semQuebra: true, mostrar: (m) => dinheiro(m.debito) },
  {
    chave: 'credito',
    titulo: 'Crédito',
    numerica: true,
    semQuebra: true,
    mostrar: (m) => dinheiro(m.credito),
  },
  { chave: 'saldo', titulo: 'Saldo', numerica: true, semQuebra: true, mostrar: (m) => kwanzas(m.saldo) },
];

function dinheiro(c: number): string {
  return c ? kwanzas(c) : '';
}

function Abertos({ id, lado }: { id: number; lado: Lado }) {
  const pendentes = useCarga('contas.pendentes', { tipo: lado.tipo, entidade_id: id });
  const colunas: Coluna<DocumentoPendente>[] = [
    { chave: 'numero_doc', titulo: 'Documento', semQuebra: true },
    { chave: 'tipo_desc', titulo: 'Tipo', prioridade: 2 },
    { chave: 'data_emissao', titulo: 'Data', semQuebra: true, mostrar: (d) => isoParaData(d.data_emissao) },
    {
      chave: 'data_vencimento',
      titulo: 'Vencimento',
      semQuebra: true,
      mostrar: (d) => (
        <>
          {isoParaData(d.data_vencimento ?? d.data_emissao)}
          {d.dias_atraso > 0 && (
            <span className="chip mau ao-lado">
              Vencido há {d.dias_atraso} {d.dias_atraso === 1 ? 'dia' : 'dias'}
            </span>
          )}
        </>
      ),
    },
    { chave: 'total', titulo: 'Total', numerica: true, semQuebra: true, mostrar: (d) => kwanzas(d.total) },
    {
      chave: 'valor_pendente',
      titulo: 'Por pagar',
      numerica: true,
      semQuebra: true,
      mostrar: (d) => kwanzas(d.valor_pendente),
    },
  ];
  return (
    <Tabela
      rotulo="Documentos em aberto"
      colunas={colunas}
      linhas={pendentes.dados?.documentos}
      carregando={pendentes.carregando}
      chave={(d) => d.id}
      pesquisa={false}
      vazio={<p className="estado-vazio">Nenhum documento por pagar.</p>}
    />
  );
}

function Creditos({ id, grupo, aoMudar }: { id: number; grupo: string; aoMudar: () => void }) {
  const creditos = useCarga('contas.creditos', { entidade_id: id, grupo });
  const { sessao } = useSessao();
  const podeDevolver = pode(
    sessao?.permissoes ?? [],
    grupo === 'COMPRAS' ? 'tesouraria.pagamento' : 'tesouraria.recibo',
  );
  const avisos = useAvisos();
  const [devolver, setDevolver] = useState<Credito | null>(null);
  const colunas: Coluna<Credito>[] = [
    { chave: 'numero_doc', titulo: 'Documento', semQuebra: true },
    { chave: 'tipo_desc', titulo: 'Tipo' },
    { chave: 'data_emissao', titulo: 'Data', semQuebra: true, mostrar: (c) => isoParaData(c.data_emissao) },
    { chave: 'total', titulo: 'Total', numerica: true, mostrar: (c) => kwanzas(c.total) },
    {
      chave: 'credito_disponivel',
      titulo: 'Disponível',
      numerica: true,
      mostrar: (c) => kwanzas(c.credito_disponivel),
    },
  ];
  return (
    <>
      <Tabela
        rotulo="Créditos"
        colunas={colunas}
        linhas={creditos.dados}
        carregando={creditos.carregando}
        chave={(c) => c.id}
        pesquisa={false}
        accoes={
          podeDevolver
            ? (c) => (
                <Botao tamanho="pequeno" onClick={() => setDevolver(c)}>
                  Devolver em dinheiro
                </Botao>
              )
            : undefined
        }
        vazio={<p className="estado-vazio">Sem créditos por usar.</p>}
      />
      {devolver && (
        <DialogoDevolver
          credito={devolver}
          aoFechar={() => setDevolver(null)}
          aoFeito={async () => {
            setDevolver(null);
            avisos.sucesso('Devolução registada na tesouraria.');
            await creditos.recarregar();
            aoMudar();
          }}
        />
      )}
    </>
  );
}

function DialogoDevolver({
  credito,
  aoFechar,
  aoFeito,
}: {
  credito: Credito;
  aoFechar: () => void;
  aoFeito: () => Promise<void>;
}) {
  const contas = useCarga('tesouraria.contas');
  const activas = (contas.dados ?? []).filter((c) => c.ativo);
  const f = useFormulario(
    { valor: '', conta_id: '', descricao: '' },
    {
      regras: { valor: [dinheiroValido({ minimo: 0.01 })], conta_id: [obrigatorio('Escolha a conta.')] },
      errosDoServidor: ERROS_DE_CAMPO['contas.devolver'],
    },
  );
  const v = f.valores;
  const conta = v.conta_id || (activas[0] ? String(activas[0].id) : '');
  return (
    <Dialogo
      titulo={'Devolver crédito — ' + credito.numero_doc}
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(
          async (x) => {
            await chamar('contas.devolver', {
              credito_id: credito.id,
              valor: valorDinheiro(x.valor) ?? 0,
              conta_id: Number(conta),
              descricao: x.descricao.trim() || null,
              centro_custo_id: null,
            });
            await aoFeito();
          },
          { ...f.valores, conta_id: conta },
        )
      }
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Devolver
          </Botao>
        </>
      }
    >
      <p>Crédito disponível: {kwanzas(credito.credito_disponivel)}.</p>
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoDinheiro
        rotulo="Valor a devolver (Kz)"
        name="valor"
        minimo={0}
        valor={v.valor}
        aoMudar={(x) => f.mudar('valor', x)}
        erro={f.erros.valor}
      />
      <CampoSelecao
        rotulo="Conta de tesouraria"
        name="conta_id"
        value={conta}
        aoMudar={(x) => f.mudar('conta_id', x)}
        erro={f.erros.conta_id}
        opcoes={activas.map((c) => ({ valor: String(c.id), rotulo: c.descricao }))}
      />
      <CampoTexto
        rotulo="Descrição (opcional)"
        name="descricao"
        value={v.descricao}
        aoMudar={(x) => f.mudar('descricao', x)}
      />
    </Dialogo>
  );
}

function Regularizacoes({
  id,
  grupo,
  lado,
  aoMudar,
}: {
  id: number;
  grupo: string;
  lado: Lado;
  aoMudar: () => void;
}) {
  const lista = useCarga('contas.regularizacoes', { entidade_id: id });
  const { sessao } = useSessao();
  const podeRegularizar = pode(sessao?.permissoes ?? [], 'tesouraria.regularizar');
  const avisos = useAvisos();
  const [nova, setNova] = useState(false);
  const [anular, setAnular] = useState<Regularizacao | null>(null);
  const colunas: Coluna<Regularizacao>[] = [
    { chave: 'data', titulo: 'Data', semQuebra: true, mostrar: (r) => isoParaData(r.data) },
    {
      chave: 'tipo',
      titulo: 'Tipo',
      valor: (r) => (r.tipo === 'CREDITO' ? 'Baixa do que deve' : 'Uso do crédito'),
    },
    { chave: 'grupo', titulo: 'Conta', valor: (r) => (r.grupo === 'COMPRAS' ? 'Compras' : 'Vendas') },
    { chave: 'valor', titulo: 'Valor', numerica: true, mostrar: (r) => kwanzas(r.valor) },
    {
      chave: 'justificacao',
      titulo: 'Justificação',
      mostrar: (r) => (
        <>
          {r.justificacao}
          {r.anulado ? <span className="chip mau ao-lado">Anulada</span> : null}
        </>
      ),
    },
    { chave: 'utilizador', titulo: 'Utilizador', prioridade: 3 },
  ];
  return (
    <>
      {podeRegularizar && (
        <div className="linha-accoes topo fim">
          <Botao variante="primario" onClick={() => setNova(true)}>
            Nova regularização
          </Botao>
        </div>
      )}
      <Tabela
        rotulo="Regularizações"
        colunas={colunas}
        carga={lista}
        chave={(r) => r.id}
        pesquisa={false}
        accoes={
          podeRegularizar
            ? (r) =>
                r.anulado ? null : (
                  <Botao tamanho="pequeno" variante="perigo" onClick={() => setAnular(r)}>
                    Anular
                  </Botao>
                )
            : undefined
        }
        vazio={<p className="estado-vazio">Sem regularizações.</p>}
      />
      {nova && (
        <DialogoRegularizar
          id={id}
          grupo={grupo}
          lado={lado}
          aoFechar={() => setNova(false)}
          aoFeito={async () => {
            setNova(false);
            avisos.sucesso('Regularização registada.');
            await lista.recarregar();
            aoMudar();
          }}
        />
      )}
      {anular && (
        <DialogoMotivo
          titulo="Anular a regularização"
          texto={`A regularização de ${kwanzas(anular.valor)} deixa de contar e os documentos voltam aos saldos que tinham.`}
          aoFechar={() => setAnular(null)}
          aoConfirmar={async (motivo) => {
            await chamar('contas.regularizacaoAnular', { id: anular.id, motivo });
            setAnular(null);
            avisos.sucesso('Regularização anulada.');
            await lista.recarregar();
            aoMudar();
          }}
        />
      )}
    </>
  );
}

function DialogoRegularizar({
  id,
  grupo,
  lado,
  aoFechar,
  aoFeito,
}: {
  id: number;
  grupo: string;
  lado: Lado;
  aoFechar: () => void;
  aoFeito: () => Promise<void>;
}) {
  const f = useFormulario(
    { tipo: 'CREDITO', valor: '', justificacao: '' },
    {
      regras: { valor: [dinheiroValido({ minimo: 0.01 })] },
      errosDoServidor: ERROS_DE_CAMPO['contas.regularizar'],
    },
  );
  const v = f.valores;
  return (
    <Dialogo
      titulo="Nova regularização"
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(async (x) => {
          await chamar('contas.regularizar', {
            entidade_id: id,
            grupo,
            tipo: x.tipo as 'CREDITO',
            valor: valorDinheiro(x.valor) ?? 0,
            justificacao: x.justificacao,
          });
          await aoFeito();
        })
      }
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Registar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoSelecao
        rotulo="Tipo"
        name="tipo"
        value={v.tipo}
        aoMudar={(x) => f.mudar('tipo', x)}
        opcoes={[
          {
            valor: 'CREDITO',
            rotulo: lado.tipo === 'F' ? 'Baixar o que devemos' : 'Baixar o que o cliente deve',
          },
          { valor: 'DEBITO', rotulo: 'Consumir crédito disponível' },
        ]}
      />
      <CampoDinheiro
        rotulo="Valor (Kz)"
        name="valor"
        minimo={0}
        valor={v.valor}
        aoMudar={(x) => f.mudar('valor', x)}
        erro={f.erros.valor}
      />
      <CampoArea
        rotulo="Justificação"
        name="justificacao"
        rows={2}
        value={v.justificacao}
        aoMudar={(x) => f.mudar('justificacao', x)}
        erro={f.erros.justificacao}
      />
    </Dialogo>
  );
}

/** Asks the reason of an annulment and runs it; the back end's refusal shows in the dialog. */
export function DialogoMotivo({
  titulo,
  texto,
  aoFechar,
  aoConfirmar,
}: {
  titulo: string;
  texto: string;
  aoFechar: () => void;
  aoConfirmar: (motivo: string) => Promise<void>;
}) {
  const f = useFormulario({ motivo: '' });
  return (
    <Dialogo
      titulo={titulo}
      aoFechar={aoFechar}
      aoEnviar={() => void f.enviar((x) => aoConfirmar(x.motivo))}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="perigo-cheio" aTrabalhar={f.aEnviar}>
            Anular
          </Botao>
        </>
      }
    >
      <p>{texto}</p>
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoTexto
        rotulo="Motivo"
        name="motivo"
        value={f.valores.motivo}
        aoMudar={(x) => f.mudar('motivo', x)}
      />
    </Dialogo>
  );
}
