// The accounting export: the period's sales, receipts, purchases and supplier payments as double-entry journal
// lines on the business's accounts, with the trial balance per account, printed or exported for the
// accountant's own system; and the account plan, the account code of each of the twelve roles.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  Exportacao,
  Separadores,
  Tabela,
  Vazio,
  isoParaData,
  kwanzas,
  useAvisos,
  useFormulario,
  type Coluna,
} from '../../ui';
import { FiltroPeriodo, usePeriodoMes } from '../saft/FiltroPeriodo';
import type { ContaBalancete, Diario, LinhaDiario, PlanoContas } from './metodos';

/** The roles of the plan in the order the accountant reads them, with what each account receives. */
export const PAPEIS: Array<{ papel: string; rotulo: string }> = [
  { papel: 'clientes', rotulo: 'Clientes' },
  { papel: 'fornecedores', rotulo: 'Fornecedores' },
  { papel: 'caixa', rotulo: 'Caixa (pagamentos em numerário)' },
  { papel: 'bancos', rotulo: 'Bancos (os outros meios de pagamento)' },
  { papel: 'vendas_produtos', rotulo: 'Vendas de produtos' },
  { papel: 'vendas_servicos', rotulo: 'Prestações de serviços' },
  { papel: 'compras', rotulo: 'Compras' },
  { papel: 'iva_liquidado', rotulo: 'IVA liquidado' },
  { papel: 'iva_dedutivel', rotulo: 'IVA dedutível' },
  { papel: 'retencoes_clientes', rotulo: 'Retenções feitas pelos clientes' },
  { papel: 'retencoes_fornecedores', rotulo: 'Retenções feitas aos fornecedores' },
  { papel: 'fidelizacao', rotulo: 'Pagamentos com pontos de fidelização' },
];

export function Contabilidade() {
  const [separador, setSeparador] = useState('diario');
  return (
    <>
      <CabecalhoPagina
        titulo="Exportação para a contabilidade"
        descricao="Os lançamentos do período nas contas do plano, para o contabilista os levar ao seu programa."
      />
      <Separadores
        rotulo="Contabilidade"
        actual={separador}
        aoMudar={setSeparador}
        lista={[
          { chave: 'diario', titulo: 'Lançamentos' },
          { chave: 'plano', titulo: 'Plano de contas' },
        ]}
      />
      {separador === 'diario' ? <Lancamentos /> : <Plano />}
    </>
  );
}

function Lancamentos() {
  const p = usePeriodoMes(true);
  const carga = useCarga('contabilidade.lancamentos', { de: p.de, ate: p.ate });
  return (
    <>
      <FiltroPeriodo p={p} />
      <ComCarga carga={carga}>{(d) => <VistaDiario d={d} />}</ComCarga>
    </>
  );
}

const COL_LINHAS: Coluna<LinhaDiario>[] = [
  { chave: 'data', titulo: 'Data', semQuebra: true, mostrar: (l) => isoParaData(l.data) },
  { chave: 'documento', titulo: 'Documento', semQuebra: true },
  { chave: 'diario', titulo: 'Diário', prioridade: 3 },
  { chave: 'conta', titulo: 'Conta', semQuebra: true, largura: 'estreita' },
  { chave: 'descricao', titulo: 'Descrição', valor: (l) => l.descricao ?? '' },
  { chave: 'nif', titulo: 'NIF', prioridade: 3, valor: (l) => l.nif ?? '' },
  { chave: 'debito', titulo: 'Débito', numerica: true, mostrar: (l) => (l.debito ? kwanzas(l.debito) : '') },
  {
    chave: 'credito',
    titulo: 'Crédito',
    numerica: true,
    mostrar: (l) => (l.credito ? kwanzas(l.credito) : ''),
  },
];

const COL_BALANCETE: Coluna<ContaBalancete>[] = [
  { chave: 'conta', titulo: 'Conta' },
  { chave: 'debito', titulo: 'Débito', numerica: true, mostrar: (c) => kwanzas(c.debito) },
  { chave: 'credito', titulo: 'Crédito', numerica: true, mostrar: (c) => kwanzas(c.credito) },
  { chave: 'saldo', titulo: 'Saldo', numerica: true, mostrar: (c) => kwanzas(c.saldo) },
];

function VistaDiario({ d }: { d: Diario }) {
  return (
    <>
      <div className="numeros-resumo" aria-label="Totais do diário">
        <div className="numero-resumo">
          <small>Débito</small>
          <strong>{kwanzas(d.debito)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Crédito</small>
          <strong>{kwanzas(d.credito)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Lançamentos</small>
          <strong data-equilibrado={d.equilibrado}>
            {d.equilibrado ? (
              <span className="chip ok">Equilibrados</span>
            ) : (
              <span className="chip mau">Débito e crédito diferem</span>
            )}
          </strong>
        </div>
      </div>
      <Exportacao
        titulo="Lançamentos contabilísticos"
        subtitulo={`De ${isoParaData(d.de)} a ${isoParaData(d.ate)}`}
        seccoes={[
          {
            titulo: 'Lançamentos',
            colunas: [
              { titulo: 'Data', valor: (l: LinhaDiario) => isoParaData(l.data) },
              { titulo: 'Documento', valor: (l: LinhaDiario) => l.documento },
              { titulo: 'Diário', valor: (l: LinhaDiario) => l.diario },
              { titulo: 'Conta', valor: (l: LinhaDiario) => l.conta },
              { titulo: 'Descrição', valor: (l: LinhaDiario) => l.descricao },
              { titulo: 'NIF', valor: (l: LinhaDiario) => l.nif },
              { titulo: 'Débito', valor: (l: LinhaDiario) => l.debito, dinheiro: true },
              { titulo: 'Crédito', valor: (l: LinhaDiario) => l.credito, dinheiro: true },
            ],
            linhas: d.linhas,
          },
          {
            titulo: 'Balancete',
            colunas: [
              { titulo: 'Conta', valor: (c: ContaBalancete) => c.conta },
              { titulo: 'Débito', valor: (c: ContaBalancete) => c.debito, dinheiro: true },
              { titulo: 'Crédito', valor: (c: ContaBalancete) => c.credito, dinheiro: true },
              { titulo: 'Saldo', valor: (c: ContaBalancete) => c.saldo, dinheiro: true },
            ],
            linhas: d.balancete,
          },
        ]}
      />
      <Cartao titulo="Lançamentos">
        <Tabela
          rotulo="Lançamentos contabilísticos"
          colunas={COL_LINHAS}
          linhas={d.linhas}
          chave={(l) => `${l.documento}|${l.conta}|${l.debito}|${l.credito}|${l.descricao ?? ''}`}
          vazio={<Vazio titulo="Sem documentos a lançar no período." />}
        />
      </Cartao>
      <Cartao titulo="Balancete">
        <Tabela
          rotulo="Balancete"
          colunas={COL_BALANCETE}
          linhas={d.balancete}
          chave={(c) => c.conta}
          pesquisa={false}
          vazio={<Vazio titulo="Sem movimentos." />}
        />
      </Cartao>
    </>
  );
}

function Plano() {
  const carga = useCarga('contabilidade.contas');
  return (
    <ComCarga carga={carga}>
      {(p) => <FormularioPlano contas={p.contas} padrao={p.padrao} aoGuardar={carga.definir} />}
    </ComCarga>
  );
}

function FormularioPlano({
  contas,
  padrao,
  aoGuardar,
}: {
  contas: PlanoContas;
  padrao: PlanoContas;
  aoGuardar: (p: { contas: PlanoContas; padrao: PlanoContas }) => void;
}) {
  const { tem } = useSessao();
  const avisos = useAvisos();
  const pode = tem('sistema.configuracoes');
  // A role shown with its default code is stored as empty, so that it follows the default.
  const f = useFormulario(
    Object.fromEntries(
      PAPEIS.map(({ papel }) => [papel, contas[papel] === padrao[papel] ? '' : (contas[papel] ?? '')]),
    ),
  );
  return (
    <Cartao titulo="Conta de cada papel">
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (v) => {
            const plano = Object.fromEntries(
              PAPEIS.map(({ papel }) => [papel, String(v[papel] ?? '').trim()]).filter(([, c]) => c),
            );
            aoGuardar(await chamar('contabilidade.contasGuardar', plano));
            avisos.sucesso('Plano de contas guardado.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <p className="suave">Um campo vazio usa a conta habitual, indicada por baixo dele.</p>
        <div className="grelha-2">
          {PAPEIS.map(({ papel, rotulo }) => (
            <CampoTexto
              key={papel}
              rotulo={rotulo}
              name={papel}
              value={String(f.valores[papel] ?? '')}
              placeholder={padrao[papel]}
              disabled={!pode}
              aoMudar={(x) => f.mudar(papel, x)}
              ajuda={`Habitual: ${padrao[papel] ?? '—'}; em vigor: ${contas[papel] ?? '—'}`}
            />
          ))}
        </div>
        {pode && (
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Guardar
          </Botao>
        )}
      </form>
    </Cartao>
  );
}
