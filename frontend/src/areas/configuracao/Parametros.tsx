// Document and payment parameters: the shared print options, each document type, and the account and state of
// each payment method.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoSelecao,
  CampoNumero,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  Separadores,
  Tabela,
  numeroValido,
  valorNumero,
  obrigatorio,
  useAvisos,
  useFormulario,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import { ERROS_DE_CAMPO, type Conta, type Modo, type Opcoes, type Tipo } from './metodos';

const ROTULOS_OPCOES: Array<[keyof Opcoes, string, string]> = [
  ['mostrar_bancos', 'Mostrar as contas bancárias da empresa', 'Nos documentos impressos.'],
  ['valor_extenso', 'Escrever o total por extenso', ''],
  ['assinaturas', 'Linhas para assinaturas', ''],
  ['mostrar_operador', 'Mostrar o nome do operador', ''],
  ['precos_com_iva', 'Preços de venda com IVA incluído', 'Os preços escrevem-se e calculam-se já com IVA.'],
];

export function Parametros() {
  const carga = useCarga('parametros.obter');
  const [separador, setSeparador] = useState('opcoes');
  return (
    <>
      <CabecalhoPagina
        titulo="Documentos e pagamentos"
        descricao="Como se imprimem os documentos e para que conta vai o dinheiro de cada modo de pagamento."
      />
      <Separadores
        rotulo="Parâmetros"
        lista={[
          { chave: 'opcoes', titulo: 'Opções de impressão' },
          { chave: 'tipos', titulo: 'Tipos de documento' },
          { chave: 'modos', titulo: 'Modos de pagamento' },
        ]}
        actual={separador}
        aoMudar={setSeparador}
      />
      <ComCarga carga={carga}>
        {(d) =>
          separador === 'opcoes' ? (
            <OpcoesImpressao opcoes={d.opcoes} aoGuardar={() => void carga.recarregar()} />
          ) : separador === 'tipos' ? (
            <Tipos tipos={d.tipos} aoGuardar={() => void carga.recarregar()} />
          ) : (
            <Modos modos={d.modos} contas={d.contas} aoGuardar={() => void carga.recarregar()} />
          )
        }
      </ComCarga>
    </>
  );
}

function OpcoesImpressao({ opcoes, aoGuardar }: { opcoes: Opcoes; aoGuardar: () => void }) {
  const avisos = useAvisos();
  const f = useFormulario({ ...opcoes });
  return (
    <Cartao>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (v) => {
            await chamar('parametros.opcoesGuardar', v);
            avisos.sucesso('Opções guardadas.');
            aoGuardar();
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        {ROTULOS_OPCOES.map(([k, r, a]) => (
          <Caixa
            key={k}
            name={k}
            rotulo={r}
            ajuda={a || undefined}
            marcada={f.valores[k]}
            aoMudar={(x) => f.mudar(k, x)}
          />
        ))}
        <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
          Guardar
        </Botao>
      </form>
    </Cartao>
  );
}

function Tipos({ tipos, aoGuardar }: { tipos: Tipo[]; aoGuardar: () => void }) {
  const avisos = useAvisos();
  const [editar, setEditar] = useState<Tipo | null>(null);
  const colunas: Coluna<Tipo>[] = [
    { chave: 'codigo', titulo: 'Código', mostrar: (t) => <span className="mono">{t.codigo}</span> },
    { chave: 'descricao', titulo: 'Documento' },
    { chave: 'grupo', titulo: 'Grupo' },
    { chave: 'vias', titulo: 'Vias', numerica: true },
    { chave: 'formato', titulo: 'Formato' },
    { chave: 'validade_dias', titulo: 'Validade (dias)', numerica: true },
  ];
  return (
    <>
      <Tabela
        rotulo="Tipos de documento"
        colunas={colunas}
        linhas={tipos}
        chave={(t) => t.codigo}
        aoAbrir={setEditar}
        porPagina={50}
      />
      {editar && (
        <FormularioTipo
          tipo={editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={() => {
            setEditar(null);
            avisos.sucesso('Tipo de documento guardado.');
            aoGuardar();
          }}
        />
      )}
    </>
  );
}

function FormularioTipo({
  tipo,
  aoFechar,
  aoGuardar,
}: {
  tipo: Tipo;
  aoFechar: () => void;
  aoGuardar: () => void;
}) {
  const f = useFormulario(
    {
      descricao: tipo.descricao,
      vias: String(tipo.vias),
      validade_dias: String(tipo.validade_dias ?? 0),
      repetir_linhas: tipo.repetir_linhas !== 0,
      prefixo_extenso: tipo.prefixo_extenso ?? '',
      texto_rodape: tipo.texto_rodape ?? '',
      formato: tipo.formato || 'A4',
    },
    {
      regras: {
        descricao: [obrigatorio('A descrição do documento é obrigatória.')],
        vias: [numeroValido({ decimais: 0, minimo: 1, maximo: 4 })],
        validade_dias: [numeroValido({ decimais: 0, minimo: 0, maximo: 3650 })],
      },
      errosDoServidor: ERROS_DE_CAMPO['parametros.tipoGuardar'],
    },
  );
  const v = f.valores;
  const guardar = () =>
    f.enviar(async (x) => {
      await chamar('parametros.tipoGuardar', {
        codigo: tipo.codigo,
        descricao: x.descricao,
        vias: valorNumero(x.vias)!,
        validade_dias: valorNumero(x.validade_dias)!,
        repetir_linhas: x.repetir_linhas,
        prefixo_extenso: x.prefixo_extenso.trim() || null,
        texto_rodape: x.texto_rodape.trim() || null,
        formato: x.formato,
      });
      aoGuardar();
    });
  return (
    <Dialogo
      titulo={`${tipo.codigo} — ${tipo.descricao}`}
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
      <div className="grelha-3">
        <CampoNumero
          rotulo="Vias"
          name="vias"
          minimo={1}
          maximo={4}
          valor={v.vias}
          aoMudar={(x) => f.mudar('vias', x)}
          erro={f.erros.vias}
        />
        <CampoNumero
          rotulo="Validade (dias)"
          name="validade_dias"
          minimo={0}
          maximo={3650}
          valor={v.validade_dias}
          aoMudar={(x) => f.mudar('validade_dias', x)}
          erro={f.erros.validade_dias}
        />
        <CampoSelecao
          rotulo="Formato"
          name="formato"
          value={v.formato}
          aoMudar={(x) => f.mudar('formato', x)}
          erro={f.erros.formato}
          opcoes={[
            { valor: 'A4', rotulo: 'A4' },
            { valor: 'A5', rotulo: 'A5' },
          ]}
        />
      </div>
      <CampoTexto
        rotulo="Texto antes do total por extenso"
        name="prefixo_extenso"
        value={v.prefixo_extenso}
        aoMudar={(x) => f.mudar('prefixo_extenso', x)}
      />
      <CampoTexto
        rotulo="Rodapé próprio"
        name="texto_rodape"
        value={v.texto_rodape}
        aoMudar={(x) => f.mudar('texto_rodape', x)}
      />
      <Caixa
        rotulo="O mesmo artigo outra vez faz uma linha nova"
        ajuda="Sem esta opção, soma-se a quantidade à linha que já existe."
        marcada={v.repetir_linhas}
        aoMudar={(x) => f.mudar('repetir_linhas', x)}
      />
    </Dialogo>
  );
}

function Modos({ modos, contas, aoGuardar }: { modos: Modo[]; contas: Conta[]; aoGuardar: () => void }) {
  const avisos = useAvisos();
  const [editar, setEditar] = useState<Modo | null>(null);
  const colunas: Coluna<Modo>[] = [
    { chave: 'codigo', titulo: 'Código', mostrar: (m) => <span className="mono">{m.codigo}</span> },
    { chave: 'descricao', titulo: 'Modo de pagamento' },
    { chave: 'conta', titulo: 'Conta', valor: (m) => m.conta ?? '—' },
    {
      chave: 'ativo',
      titulo: 'Estado',
      valor: (m) => (m.ativo ? 'Activo' : 'Inactivo'),
      mostrar: (m) =>
        m.ativo ? <span className="chip ok">Activo</span> : <span className="chip">Inactivo</span>,
    },
  ];
  return (
    <>
      <Tabela
        rotulo="Modos de pagamento"
        colunas={colunas}
        linhas={modos}
        chave={(m) => m.codigo}
        aoAbrir={setEditar}
        pesquisa={false}
      />
      {editar && (
        <FormularioModo
          modo={editar}
          contas={contas}
          aoFechar={() => setEditar(null)}
          aoGuardar={() => {
            setEditar(null);
            avisos.sucesso('Modo de pagamento guardado.');
            aoGuardar();
          }}
        />
      )}
    </>
  );
}

function FormularioModo({
  modo,
  contas,
  aoFechar,
  aoGuardar,
}: {
  modo: Modo;
  contas: Conta[];
  aoFechar: () => void;
  aoGuardar: () => void;
}) {
  const f = useFormulario(
    { conta_id: modo.conta_id != null ? String(modo.conta_id) : '', ativo: modo.ativo !== 0 },
    {
      regras: { conta_id: [obrigatorio('Escolha a conta.')] },
      errosDoServidor: ERROS_DE_CAMPO['parametros.modoGuardar'],
    },
  );
  const v = f.valores;
  return (
    <Dialogo
      titulo={modo.descricao}
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(async (x) => {
          await chamar('parametros.modoGuardar', {
            codigo: modo.codigo,
            conta_id: Number(x.conta_id),
            ativo: x.ativo,
          });
          aoGuardar();
        })
      }
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoSelecao
        rotulo="Conta de tesouraria"
        name="conta_id"
        value={v.conta_id}
        aoMudar={(x) => f.mudar('conta_id', x)}
        erro={f.erros.conta_id}
        opcoes={[
          { valor: '', rotulo: 'Escolha…' },
          ...contas.map((c) => ({ valor: String(c.id), rotulo: c.descricao })),
        ]}
      />
      <Caixa
        rotulo="Oferecer este modo de pagamento"
        marcada={v.ativo}
        disabled={modo.codigo === 'NU'}
        ajuda={modo.codigo === 'NU' ? 'O numerário não pode ser desactivado.' : undefined}
        aoMudar={(x) => f.mudar('ativo', x)}
      />
      {f.erros.ativo && (
        <span className="erro-campo" role="alert">
          {f.erros.ativo}
        </span>
      )}
    </Dialogo>
  );
}
