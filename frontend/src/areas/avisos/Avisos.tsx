// Webhooks ("avisos automáticos"): the receivers with their counts; creating and editing (a warning beside an
// "http://" address), deleting, testing with its outcome; the secret shown once on creation and renewal; the
// latest deliveries with their state, attempts, next attempt and error, and sending one again.
import { useState } from 'react';
import { avisoDe, chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  RodapeGuardar,
  Tabela,
  dataHora,
  maximoCaracteres,
  obrigatorio,
  useAvisos,
  useConfirmar,
  useFormulario,
  contagem,
  type Coluna,
} from '../../ui';
import { SegredoUmaVez } from '../api/SegredoUmaVez';
import { ESTADOS_ENTREGA, enderecoSemCifra, textoTeste } from './dados';
import { ERROS_DE_CAMPO, type Entrega, type TesteWebhook, type TipoEvento, type Webhook } from './metodos';

export function Avisos() {
  const carga = useCarga('api.webhooks');
  const [editar, setEditar] = useState<Webhook | 'novo' | null>(null);
  const [segredo, setSegredo] = useState<{ nome: string; texto: string } | null>(null);
  const [testes, setTestes] = useState<Record<number, TesteWebhook | 'a-testar'>>({});
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const d = carga.dados;

  const accao = async (f: () => Promise<unknown>, sucesso?: string) => {
    try {
      await f();
      if (sucesso) avisos.sucesso(sucesso);
    } catch (err) {
      avisos.erro(err instanceof Error ? err.message : String(err));
    }
    await carga.recarregar();
  };

  const testar = async (w: Webhook) => {
    setTestes((t) => ({ ...t, [w.id]: 'a-testar' }));
    try {
      const r = await chamar('api.webhookTestar', { id: w.id });
      // The test notice is kept; a reply that is only a warning says what failed after it.
      const aviso = avisoDe(r);
      setTestes((t) => ({
        ...t,
        [w.id]: 'aceite' in r ? r : { aceite: false, codigo_http: null, erro: aviso ?? 'Erro desconhecido' },
      }));
    } catch (err) {
      setTestes((t) => ({
        ...t,
        [w.id]: { aceite: false, codigo_http: null, erro: err instanceof Error ? err.message : String(err) },
      }));
    }
    await carga.recarregar();
  };

  const colunas: Coluna<Webhook>[] = [
    {
      chave: 'nome',
      titulo: 'Webhook',
      mostrar: (w) => (
        <>
          <strong>{w.nome}</strong>
          {!w.ativo && <span className="chip atencao ao-lado">Desligado</span>}
          <div className="caminho">{w.url}</div>
          {enderecoSemCifra(w.url) && <div className="chip atencao">Sem cifra (http://)</div>}
        </>
      ),
    },
    {
      chave: 'eventos',
      titulo: 'Eventos',
      prioridade: 3,
      valor: (w) => w.eventos.join(', '),
      mostrar: (w) => <span className="mono">{w.eventos.join(', ')}</span>,
    },
    {
      chave: 'ultimo_envio',
      titulo: 'Último envio',
      prioridade: 2,
      mostrar: (w) =>
        w.ultimo_envio ? (
          <>
            {dataHora(w.ultimo_envio)}
            {w.ultimo_estado && <div className="suave">{w.ultimo_estado}</div>}
          </>
        ) : (
          'Nunca'
        ),
    },
    {
      chave: 'contagens',
      titulo: 'Entregas',
      valor: (w) => w.pendentes + w.falhadas,
      mostrar: (w) => (
        <span data-contagens>
          {w.pendentes} por entregar · {contagem(w.falhadas, 'falhada', 'falhadas')}
          {w.falhas_seguidas > 0 && (
            <div className="suave">{contagem(w.falhas_seguidas, 'falha seguida', 'falhas seguidas')}</div>
          )}
        </span>
      ),
    },
    {
      chave: 'teste',
      titulo: 'Teste',
      valor: () => '',
      mostrar: (w) => {
        const t = testes[w.id];
        if (!t) return null;
        if (t === 'a-testar') return <span className="suave">A testar…</span>;
        return (
          <span className={'chip ' + (t.aceite ? 'ok' : 'mau')} role="status" data-teste>
            {textoTeste(t)}
          </span>
        );
      },
    },
  ];

  const colunasEntregas: Coluna<Entrega>[] = [
    { chave: 'id', titulo: 'N.º', numerica: true, largura: 'estreita' },
    { chave: 'criado_em', titulo: 'Evento em', semQuebra: true, mostrar: (g) => dataHora(g.criado_em) },
    { chave: 'webhook', titulo: 'Webhook' },
    {
      chave: 'tipo',
      titulo: 'Evento',
      mostrar: (g) => (
        <span className="mono">
          {g.tipo}
          {g.objecto_id ? ` #${g.objecto_id}` : ''}
        </span>
      ),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (g) => (
        <span className={'chip ' + (ESTADOS_ENTREGA[g.estado]?.classe ?? '')}>
          {ESTADOS_ENTREGA[g.estado]?.texto ?? g.estado}
          {g.codigo_http ? ` (${g.codigo_http})` : ''}
        </span>
      ),
    },
    { chave: 'tentativas', titulo: 'Tentativas', numerica: true, prioridade: 2 },
    {
      chave: 'proxima_em',
      titulo: 'Próxima tentativa',
      prioridade: 2,
      semQuebra: true,
      mostrar: (g) => (g.estado === 'PENDENTE' && g.proxima_em ? dataHora(g.proxima_em) : '—'),
    },
    { chave: 'erro', titulo: 'Erro', prioridade: 3, valor: (g) => g.erro ?? '' },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Webhooks"
        descricao="Avisos automáticos: o Vormali chama o endereço de outro programa quando um documento é emitido ou anulado, ou um artigo ou o stock muda."
        accoes={
          <>
            <Botao onClick={() => navegar('/api')}>API de integração</Botao>
            <Botao variante="primario" onClick={() => setEditar('novo')} disabled={!d}>
              Novo webhook
            </Botao>
          </>
        }
      />
      <Tabela
        rotulo="Webhooks"
        colunas={colunas}
        carga={{ ...carga, dados: d?.webhooks }}
        chave={(w) => w.id}
        aoAbrir={(w) => setEditar(w)}
        vazio="Ainda não há webhooks."
        accoes={(w) => (
          <span className="linha-accoes-tabela">
            <Botao tamanho="pequeno" onClick={() => void testar(w)} aTrabalhar={testes[w.id] === 'a-testar'}>
              Testar
            </Botao>
            <Botao tamanho="pequeno" onClick={() => setEditar(w)}>
              Editar
            </Botao>
            <Botao
              tamanho="pequeno"
              onClick={async () => {
                const ok = await confirmar({
                  titulo: 'Renovar o segredo de ' + w.nome,
                  texto:
                    'As assinaturas passam a usar um segredo novo; o programa que recebe os avisos tem de o receber para os continuar a aceitar.',
                  confirmar: 'Renovar',
                });
                if (ok)
                  await accao(async () => {
                    const r = await chamar('api.webhookSegredo', { id: w.id });
                    setSegredo({ nome: w.nome, texto: r.segredo });
                  });
              }}
            >
              Renovar segredo
            </Botao>
            <Botao
              tamanho="pequeno"
              variante="perigo"
              onClick={async () => {
                const ok = await confirmar({
                  titulo: 'Apagar o webhook ' + w.nome,
                  texto: 'Deixa de receber avisos; as entregas por fazer são descartadas.',
                  confirmar: 'Apagar',
                  perigo: true,
                });
                if (ok)
                  await accao(() => chamar('api.webhookApagar', { id: w.id }), `Webhook ${w.nome} apagado.`);
              }}
            >
              Apagar
            </Botao>
          </span>
        )}
      />
      <Cartao titulo="Entregas recentes">
        <Tabela
          rotulo="Entregas"
          colunas={colunasEntregas}
          carga={{ ...carga, dados: d?.entregas }}
          chave={(g) => g.id}
          vazio="Ainda não houve entregas."
          classeLinha={(g) => (g.estado === 'FALHADA' ? 'com-erro' : undefined)}
          accoes={(g) =>
            g.estado === 'PENDENTE' ? null : (
              <Botao
                tamanho="pequeno"
                onClick={() =>
                  void accao(
                    () => chamar('api.entregaReenviar', { id: g.id }),
                    `Entrega ${g.id} volta a seguir na próxima passagem.`,
                  )
                }
              >
                Reenviar
              </Botao>
            )
          }
        />
      </Cartao>
      {editar && d && (
        <DialogoWebhook
          webhook={editar === 'novo' ? null : editar}
          eventos={d.eventos}
          aoFechar={() => setEditar(null)}
          aoGuardar={async (nome, novoSegredo) => {
            setEditar(null);
            if (novoSegredo) setSegredo({ nome, texto: novoSegredo });
            else avisos.sucesso(`Webhook ${nome} guardado.`);
            await carga.recarregar();
          }}
        />
      )}
      {segredo && (
        <SegredoUmaVez
          titulo={'Segredo de ' + segredo.nome}
          rotulo="Segredo do webhook"
          texto={segredo.texto}
          explicacao='Com ele o programa que recebe confere o cabeçalho "X-Vormali-Assinatura" (HMAC-SHA256 de "momento.corpo").'
          aoFechar={() => setSegredo(null)}
        />
      )}
    </>
  );
}

type ValoresWebhook = { nome: string; url: string; eventos: string[]; ativo: boolean };

function DialogoWebhook({
  webhook,
  eventos,
  aoFechar,
  aoGuardar,
}: {
  webhook: Webhook | null;
  eventos: TipoEvento[];
  aoFechar: () => void;
  aoGuardar: (nome: string, segredo: string | null) => Promise<void>;
}) {
  const f = useFormulario<ValoresWebhook>(
    {
      nome: webhook?.nome ?? '',
      url: webhook?.url ?? 'https://',
      eventos: webhook?.eventos ?? eventos.map((e) => e.id),
      ativo: webhook?.ativo ?? true,
    },
    {
      regras: {
        nome: [obrigatorio('Dê um nome ao webhook (ex.: «Loja online»).'), maximoCaracteres(80)],
        url: [obrigatorio('Indique o endereço que recebe os avisos.')],
        eventos: [(v) => (Array.isArray(v) && v.length === 0 ? 'Escolha pelo menos um evento.' : null)],
      },
      errosDoServidor: ERROS_DE_CAMPO['api.webhookGuardar'],
    },
  );
  const v = f.valores;
  const trocar = (id: string, ligar: boolean) => {
    const s = new Set(v.eventos);
    if (ligar) s.add(id);
    else s.delete(id);
    f.mudar(
      'eventos',
      eventos.map((e) => e.id).filter((x) => s.has(x)),
    );
  };
  return (
    <Dialogo
      titulo={webhook ? 'Webhook ' + webhook.nome : 'Novo webhook'}
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(async (x) => {
          const r = await chamar('api.webhookGuardar', {
            id: webhook?.id ?? null,
            nome: x.nome.trim(),
            url: x.url.trim(),
            eventos: x.eventos,
            ativo: x.ativo,
          });
          await aoGuardar(x.nome.trim(), r.segredo);
        })
      }
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoTexto
        rotulo="Nome"
        name="nome"
        value={v.nome}
        aoMudar={(x) => f.mudar('nome', x)}
        erro={f.erros.nome}
        placeholder="Loja online"
      />
      <CampoTexto
        rotulo="Endereço que recebe"
        name="url"
        type="url"
        value={v.url}
        aoMudar={(x) => f.mudar('url', x)}
        erro={f.erros.url}
        spellCheck={false}
        autoComplete="off"
        ajuda="O Vormali envia um POST com o aviso em JSON, assinado com o segredo do webhook."
      />
      {enderecoSemCifra(v.url) && (
        <p className="alerta atencao" role="note" data-aviso-http>
          Endereço "http://": os avisos, com os dados dos documentos, seguem sem cifra. Use "https://" sempre
          que o destino estiver fora desta rede.
        </p>
      )}
      <fieldset className="permissoes-grupo">
        <legend>Eventos</legend>
        {eventos.map((e) => (
          <Caixa
            key={e.id}
            name={'evento-' + e.id}
            rotulo={e.descricao}
            marcada={v.eventos.includes(e.id)}
            aoMudar={(x) => trocar(e.id, x)}
          />
        ))}
        {f.erros.eventos && (
          <span className="erro-campo" role="alert">
            {f.erros.eventos}
          </span>
        )}
      </fieldset>
      <Caixa name="ativo" rotulo="Ligado" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
      {webhook && <p className="nota">Segredo actual: {webhook.segredo}</p>}
    </Dialogo>
  );
}
