// The catalogue's lookup tables (families, subfamilies, units, warehouses, VAT rates), the currencies and the
// VAT exemption reasons, one tab each. A row opens to be renamed; VAT rates are only created (a rate in use
// never changes); the exemption reasons are the tax authority's list, shown as they are.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { pode } from '../../estado/menu';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  Separadores,
  Tabela,
  formatarNumero,
  numeroValido,
  obrigatorio,
  useAvisos,
  useFormulario,
  valorNumero,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import type { Moeda, Motivo, NomeTabela } from './metodos';
import { useTabelas } from './useTabelas';

interface Linha {
  id: number;
  descricao: string;
  abreviatura?: string;
  familia_id?: number;
  codigo?: string;
  percentagem?: number;
}

const SEPARADORES: Array<{ chave: NomeTabela | 'moedas' | 'motivos'; titulo: string }> = [
  { chave: 'familias', titulo: 'Famílias' },
  { chave: 'subfamilias', titulo: 'Subfamílias' },
  { chave: 'unidades', titulo: 'Unidades' },
  { chave: 'armazens', titulo: 'Armazéns' },
  { chave: 'taxas', titulo: 'Taxas de IVA' },
  { chave: 'moedas', titulo: 'Moedas' },
  { chave: 'motivos', titulo: 'Motivos de isenção' },
];

const PERCENTAGEM = { decimais: 2, minimo: 0, maximo: 99.99 };
const CAMBIO = { decimais: 6, minimo: 0 };

export function Tabelas() {
  const [actual, setActual] = useState<string>('familias');
  return (
    <>
      <CabecalhoPagina
        titulo="Tabelas"
        descricao="As listas que os artigos usam: famílias, unidades, armazéns, taxas de IVA, moedas e motivos de isenção."
      />
      <Separadores lista={SEPARADORES} actual={actual} aoMudar={setActual} rotulo="Tabelas" />
      {actual === 'moedas' ? (
        <Moedas />
      ) : actual === 'motivos' ? (
        <Motivos />
      ) : (
        <TabelaSimples tabela={actual as NomeTabela} />
      )}
    </>
  );
}

function TabelaSimples({ tabela }: { tabela: NomeTabela }) {
  const t = useTabelas();
  const avisos = useAvisos();
  const [editar, setEditar] = useState<Linha | 'nova' | null>(null);
  const familias = t.familias ?? [];
  const linhas: Linha[] | undefined =
    t.familias === undefined
      ? undefined
      : tabela === 'armazens'
        ? (t.armazens ?? []).map((a) => ({ id: a.id, descricao: a.nome ?? a.descricao ?? '' }))
        : ((t[tabela] ?? []) as Linha[]);
  const colunas: Coluna<Linha>[] = [
    { chave: 'descricao', titulo: 'Descrição' },
    ...(tabela === 'unidades' ? [{ chave: 'abreviatura', titulo: 'Abreviatura' }] : []),
    ...(tabela === 'subfamilias'
      ? [
          {
            chave: 'familia',
            titulo: 'Família',
            valor: (l: Linha) => familias.find((f) => f.id === l.familia_id)?.descricao ?? '—',
          },
        ]
      : []),
    ...(tabela === 'taxas'
      ? [
          { chave: 'codigo', titulo: 'Código', largura: 'estreita' as const },
          {
            chave: 'percentagem',
            titulo: 'Percentagem',
            numerica: true,
            mostrar: (l: Linha) => formatarNumero(l.percentagem ?? 0) + ' %',
          },
        ]
      : []),
  ];
  const titulo = SEPARADORES.find((s) => s.chave === tabela)!.titulo;
  return (
    <>
      <div className="linha-accoes topo fim">
        <Botao variante="primario" onClick={() => setEditar('nova')}>
          Nova linha
        </Botao>
      </div>
      <Tabela
        rotulo={titulo}
        colunas={colunas}
        linhas={linhas}
        chave={(l) => l.id}
        aoAbrir={tabela === 'taxas' ? undefined : (l) => setEditar(l)}
      />
      {editar && (
        <DialogoLinha
          tabela={tabela}
          titulo={titulo}
          linha={editar === 'nova' ? null : editar}
          familias={familias}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Tabela guardada.');
            await t.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoLinha({
  tabela,
  titulo,
  linha,
  familias,
  aoFechar,
  aoGuardar,
}: {
  tabela: NomeTabela;
  titulo: string;
  linha: Linha | null;
  familias: Array<{ id: number; descricao: string }>;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const f = useFormulario(
    {
      descricao: linha?.descricao ?? '',
      abreviatura: linha?.abreviatura ?? '',
      familia_id: linha?.familia_id ? String(linha.familia_id) : String(familias[0]?.id ?? ''),
      codigo: 'NOR',
      percentagem: '',
    },
    {
      regras: {
        descricao: [obrigatorio('Escreva a descrição.')],
        ...(tabela === 'taxas' ? { percentagem: [numeroValido(PERCENTAGEM)] } : {}),
        ...(tabela === 'unidades' ? { abreviatura: [obrigatorio('Escreva a abreviatura.')] } : {}),
      },
    },
  );
  const v = f.valores;
  const guardar = () =>
    f.enviar(async (x) => {
      await chamar('tabela.guardar', {
        tabela,
        id: linha?.id ?? null,
        descricao: x.descricao,
        abreviatura: tabela === 'unidades' ? x.abreviatura : null,
        familia_id: tabela === 'subfamilias' ? Number(x.familia_id) : null,
        codigo: tabela === 'taxas' ? x.codigo : null,
        percentagem: tabela === 'taxas' ? valorNumero(x.percentagem, PERCENTAGEM) : null,
      });
      await aoGuardar();
    });
  return (
    <Dialogo
      titulo={(linha ? 'Alterar — ' : 'Nova linha — ') + titulo}
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoTexto
        rotulo="Descrição"
        name="descricao"
        value={v.descricao}
        aoMudar={(x) => f.mudar('descricao', x)}
        erro={f.erros.descricao}
      />
      {tabela === 'unidades' && (
        <CampoTexto
          rotulo="Abreviatura"
          name="abreviatura"
          value={v.abreviatura}
          aoMudar={(x) => f.mudar('abreviatura', x)}
          erro={f.erros.abreviatura}
        />
      )}
      {tabela === 'subfamilias' && (
        <CampoSelecao
          rotulo="Família"
          name="familia_id"
          value={v.familia_id}
          aoMudar={(x) => f.mudar('familia_id', x)}
          opcoes={familias.map((x) => ({ valor: String(x.id), rotulo: x.descricao }))}
        />
      )}
      {tabela === 'taxas' && (
        <div className="grelha-2">
          <CampoSelecao
            rotulo="Código SAF-T"
            name="codigo"
            value={v.codigo}
            aoMudar={(x) => f.mudar('codigo', x)}
            opcoes={[
              { valor: 'NOR', rotulo: 'NOR — normal' },
              { valor: 'INT', rotulo: 'INT — intermédia' },
              { valor: 'RED', rotulo: 'RED — reduzida' },
              { valor: 'ISE', rotulo: 'ISE — isenta' },
              { valor: 'OUT', rotulo: 'OUT — outra' },
            ]}
          />
          <CampoNumero
            rotulo="Percentagem"
            name="percentagem"
            {...PERCENTAGEM}
            valor={v.percentagem}
            aoMudar={(x) => f.mudar('percentagem', x)}
            erro={f.erros.percentagem}
          />
        </div>
      )}
    </Dialogo>
  );
}

/** The exemption reasons a 0 % line may carry, as the tax authority publishes them: read only. */
function Motivos() {
  const t = useTabelas();
  const colunas: Coluna<Motivo>[] = [
    { chave: 'codigo', titulo: 'Código', largura: 'estreita' },
    { chave: 'descricao', titulo: 'Motivo' },
    { chave: 'lei', titulo: 'Lei', valor: (m) => m.lei || '—' },
  ];
  return (
    <Tabela
      rotulo="Motivos de isenção"
      colunas={colunas}
      linhas={t.familias === undefined ? undefined : (t.motivos ?? [])}
      chave={(m) => m.codigo}
      porPagina={50}
    />
  );
}

function Moedas() {
  const lista = useCarga('moedas.listar');
  const { sessao } = useSessao();
  const podeGuardar = pode(sessao?.permissoes ?? [], 'compras.fatura');
  const avisos = useAvisos();
  const [editar, setEditar] = useState<Moeda | 'nova' | null>(null);
  const colunas: Coluna<Moeda>[] = [
    { chave: 'codigo', titulo: 'Código', largura: 'estreita' },
    { chave: 'descricao', titulo: 'Descrição' },
    { chave: 'simbolo', titulo: 'Símbolo', largura: 'estreita' },
    {
      chave: 'cambio',
      titulo: 'Câmbio (Kz)',
      numerica: true,
      mostrar: (m) => (m.codigo === 'AOA' ? '—' : formatarNumero(m.cambio)),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      valor: (m) => (m.ativo ? 'Activa' : 'Inactiva'),
      mostrar: (m) => (
        <>
          {m.ativo ? <span className="chip ok">Activa</span> : <span className="chip">Inactiva</span>}
          {m.pos ? <span className="chip info ao-lado">Ponto de venda</span> : null}
        </>
      ),
    },
  ];
  return (
    <>
      {podeGuardar && (
        <div className="linha-accoes topo fim">
          <Botao variante="primario" onClick={() => setEditar('nova')}>
            Nova moeda
          </Botao>
        </div>
      )}
      <Tabela
        rotulo="Moedas"
        colunas={colunas}
        carga={lista}
        chave={(m) => m.codigo}
        aoAbrir={podeGuardar ? (m) => setEditar(m) : undefined}
      />
      {editar && (
        <DialogoMoeda
          moeda={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Moeda guardada.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoMoeda({
  moeda,
  aoFechar,
  aoGuardar,
}: {
  moeda: Moeda | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const f = useFormulario(
    {
      codigo: moeda?.codigo ?? '',
      descricao: moeda?.descricao ?? '',
      simbolo: moeda?.simbolo ?? '',
      cambio: moeda ? formatarNumero(moeda.cambio) : '',
      ativo: moeda ? moeda.ativo === 1 : true,
      pos: moeda ? moeda.pos === 1 : false,
    },
    {
      regras: {
        codigo: [obrigatorio('Escreva o código (por exemplo USD).')],
        descricao: [obrigatorio('Escreva a descrição.')],
        cambio: [numeroValido(CAMBIO)],
      },
    },
  );
  const v = f.valores;
  const guardar = () =>
    f.enviar(async (x) => {
      await chamar('moedas.guardar', {
        codigo: x.codigo.trim().toUpperCase(),
        descricao: x.descricao,
        simbolo: x.simbolo,
        cambio: valorNumero(x.cambio, CAMBIO) ?? 0,
        ativo: x.ativo,
        pos: x.pos,
      });
      await aoGuardar();
    });
  return (
    <Dialogo
      titulo={moeda ? moeda.descricao : 'Nova moeda'}
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Código"
          name="codigo"
          maxLength={3}
          disabled={moeda !== null}
          value={v.codigo}
          aoMudar={(x) => f.mudar('codigo', x)}
          erro={f.erros.codigo}
        />
        <CampoTexto
          rotulo="Símbolo"
          name="simbolo"
          value={v.simbolo}
          aoMudar={(x) => f.mudar('simbolo', x)}
        />
        <CampoTexto
          rotulo="Descrição"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          erro={f.erros.descricao}
        />
        <CampoNumero
          rotulo="Câmbio (Kz por unidade)"
          name="cambio"
          {...CAMBIO}
          valor={v.cambio}
          aoMudar={(x) => f.mudar('cambio', x)}
          erro={f.erros.cambio}
        />
      </div>
      <Caixa rotulo="Activa" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
      <Caixa rotulo="Aceite no ponto de venda" marcada={v.pos} aoMudar={(x) => f.mudar('pos', x)} />
    </Dialogo>
  );
}
