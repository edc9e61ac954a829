// Document series: every series with its type, station, validity, last number and use; a new series or a
// change, blocking and unblocking, making one the default of its type, and deleting one never used.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoData,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  RodapeGuardar,
  Tabela,
  isoParaData,
  obrigatorio,
  useAvisos,
  useConfirmar,
  useFormulario,
  type Coluna,
} from '../../ui';
import { useTabelas } from '../artigos/useTabelas';
import { ERROS_DE_CAMPO, type Serie } from './metodos';

export function Series() {
  const tabelas = useTabelas();
  const [tipo, setTipo] = useState('');
  const lista = useCarga('series.listar', { tipo: tipo || null });
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [editar, setEditar] = useState<Serie | 'nova' | null>(null);

  const accao = async (f: () => Promise<unknown>, texto: string) => {
    try {
      await f();
      avisos.sucesso(texto);
    } catch (e) {
      avisos.erro(e instanceof Error ? e.message : String(e));
    }
    await lista.recarregar();
  };

  const colunas: Coluna<Serie>[] = [
    {
      chave: 'serie',
      titulo: 'Série',
      semQuebra: true,
      mostrar: (s) => (
        <>
          <strong className="mono">{s.serie}</strong>
          {s.padrao === 1 && <span className="chip ao-lado">Por omissão</span>}
          {s.ativa !== 1 && <span className="chip mau ao-lado">Bloqueada</span>}
          {s.manual === 1 && <span className="chip ao-lado">Manual</span>}
          {s.fe_agt === 1 && <span className="chip ao-lado">AGT</span>}
        </>
      ),
    },
    { chave: 'tipo_desc', titulo: 'Tipo de documento', valor: (s) => `${s.tipo_desc} (${s.tipo_codigo})` },
    { chave: 'descricao', titulo: 'Descrição', prioridade: 3 },
    { chave: 'posto', titulo: 'Posto', prioridade: 2, valor: (s) => s.posto ?? 'Todos' },
    {
      chave: 'validade',
      titulo: 'Em vigor',
      prioridade: 3,
      valor: (s) =>
        s.data_inicio || s.data_fim
          ? `${s.data_inicio ? isoParaData(s.data_inicio) : '…'} a ${s.data_fim ? isoParaData(s.data_fim) : '…'}`
          : 'Sempre',
    },
    { chave: 'ultimo_numero', titulo: 'Último n.º', numerica: true },
    { chave: 'documentos', titulo: 'Documentos', numerica: true, prioridade: 2 },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Séries"
        descricao="As séries numeram os documentos de cada tipo; cada posto usa a série por omissão do tipo."
        accoes={
          <Botao variante="primario" onClick={() => setEditar('nova')}>
            Nova série
          </Botao>
        }
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Tipo de documento"
            value={tipo}
            aoMudar={setTipo}
            opcoes={[
              { valor: '', rotulo: 'Todos' },
              ...(tabelas.tipos_documento ?? []).map((t) => ({ valor: t.codigo, rotulo: t.descricao })),
            ]}
          />
        </div>
      </Cartao>
      <Tabela
        rotulo="Séries"
        colunas={colunas}
        carga={lista}
        chave={(s) => s.id}
        aoAbrir={(s) => setEditar(s)}
        accoes={(s) => (
          <span className="linha-accoes-tabela">
            {s.padrao !== 1 && s.manual !== 1 && (
              <Botao
                tamanho="pequeno"
                onClick={() =>
                  void accao(
                    () => chamar('series.estado', { id: s.id, padrao: true }),
                    `Série ${s.serie} por omissão.`,
                  )
                }
              >
                Por omissão
              </Botao>
            )}
            <Botao
              tamanho="pequeno"
              onClick={() =>
                void accao(
                  () => chamar('series.estado', { id: s.id, ativa: s.ativa !== 1 }),
                  s.ativa === 1 ? `Série ${s.serie} bloqueada.` : `Série ${s.serie} desbloqueada.`,
                )
              }
            >
              {s.ativa === 1 ? 'Bloquear' : 'Desbloquear'}
            </Botao>
            {s.documentos === 0 && (
              <Botao
                tamanho="pequeno"
                variante="perigo"
                onClick={async () => {
                  const ok = await confirmar({
                    titulo: 'Eliminar a série ' + s.serie,
                    texto: 'A série nunca foi usada e deixa de existir.',
                    confirmar: 'Eliminar',
                    perigo: true,
                  });
                  if (ok)
                    await accao(() => chamar('series.eliminar', { id: s.id }), `Série ${s.serie} eliminada.`);
                }}
              >
                Eliminar
              </Botao>
            )}
          </span>
        )}
      />
      {editar && (
        <DialogoSerie
          serie={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async (codigo) => {
            setEditar(null);
            avisos.sucesso(`Série ${codigo} guardada.`);
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoSerie({
  serie,
  aoFechar,
  aoGuardar,
}: {
  serie: Serie | null;
  aoFechar: () => void;
  aoGuardar: (codigo: string) => Promise<void>;
}) {
  const tabelas = useTabelas();
  const postos = useCarga('posto.obter');
  const f = useFormulario(
    {
      tipo_codigo: serie?.tipo_codigo ?? 'FR',
      serie: serie?.serie ?? '',
      descricao: serie?.descricao ?? '',
      data_inicio: serie?.data_inicio ?? '',
      data_fim: serie?.data_fim ?? '',
      padrao: serie ? serie.padrao === 1 : false,
      manual: serie ? serie.manual === 1 : false,
      posto_id: serie?.posto_id ? String(serie.posto_id) : '',
      ativa: serie ? serie.ativa === 1 : true,
    },
    {
      regras: { serie: [obrigatorio('Escreva o código da série.')] },
      errosDoServidor: ERROS_DE_CAMPO['series.guardar'],
    },
  );
  const v = f.valores;
  const usada = (serie?.documentos ?? 0) > 0;
  return (
    <Dialogo
      titulo={serie ? 'Série ' + serie.serie : 'Nova série'}
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(async (x) => {
          const r = await chamar('series.guardar', {
            id: serie?.id ?? null,
            tipo_codigo: x.tipo_codigo,
            serie: x.serie,
            descricao: x.descricao.trim() || null,
            data_inicio: x.data_inicio || null,
            data_fim: x.data_fim || null,
            padrao: x.padrao,
            manual: x.manual,
            posto_id: x.posto_id ? Number(x.posto_id) : null,
            ativa: x.ativa,
          });
          await aoGuardar(r.serie);
        })
      }
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      {usada && <p className="suave">A série já tem documentos: o código e o tipo não mudam.</p>}
      <div className="grelha-2">
        <CampoSelecao
          rotulo="Tipo de documento"
          name="tipo_codigo"
          value={v.tipo_codigo}
          disabled={usada}
          aoMudar={(x) => f.mudar('tipo_codigo', x)}
          erro={f.erros.tipo_codigo}
          opcoes={(tabelas.tipos_documento ?? []).map((t) => ({
            valor: t.codigo,
            rotulo: `${t.descricao} (${t.codigo})`,
          }))}
        />
        <CampoTexto
          rotulo="Código da série"
          name="serie"
          value={v.serie}
          disabled={usada}
          aoMudar={(x) => f.mudar('serie', x)}
          erro={f.erros.serie}
          ajuda="Letras, números e hífen, até 20 caracteres."
        />
        <CampoTexto
          rotulo="Descrição"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
        />
        <CampoSelecao
          rotulo="Posto"
          name="posto_id"
          value={v.posto_id}
          aoMudar={(x) => f.mudar('posto_id', x)}
          opcoes={[
            { valor: '', rotulo: 'Todos os postos' },
            ...(postos.dados?.postos ?? []).map((p) => ({ valor: String(p.id), rotulo: p.descricao })),
          ]}
        />
        <CampoData
          rotulo="Em vigor desde"
          name="data_inicio"
          valor={v.data_inicio}
          aoMudar={(x) => f.mudar('data_inicio', x ?? '')}
          erro={f.erros.data_inicio}
        />
        <CampoData
          rotulo="Em vigor até"
          name="data_fim"
          valor={v.data_fim}
          aoMudar={(x) => f.mudar('data_fim', x ?? '')}
        />
      </div>
      <Caixa
        rotulo="Série de documentos manuais (recuperação)"
        marcada={v.manual}
        aoMudar={(x) => f.mudar('manual', x)}
      />
      <Caixa rotulo="Série por omissão do tipo" marcada={v.padrao} aoMudar={(x) => f.mudar('padrao', x)} />
      <Caixa rotulo="Activa" marcada={v.ativa} aoMudar={(x) => f.mudar('ativa', x)} />
    </Dialogo>
  );
}
