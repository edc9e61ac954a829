// The API keys: the list with state, user, station, usage and documents (codes the user lacks marked as
// without effect); creating and editing with the 25 codes by group, the address list, the minute limit, the
// expiry and the switch; renewing; revoking after a confirmation. A new or renewed key's text appears once.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoData,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  RodapeGuardar,
  Tabela,
  dataHora,
  inteiroEntre,
  isoParaData,
  maximoCaracteres,
  obrigatorio,
  useAvisos,
  useConfirmar,
  useFormulario,
  type Coluna,
} from '../../ui';
import {
  ESTADOS_CHAVE,
  codigoAoAlcance,
  codigosSemEfeito,
  gruposCodigos,
  paramsChave,
  valoresChave,
  type ValoresChave,
} from './dados';
import { ERROS_DE_CAMPO, type ChaveApi, type ChaveCriada, type EstadoApi } from './metodos';
import { SegredoUmaVez } from './SegredoUmaVez';

export function Chaves() {
  const carga = useCarga('api.estado');
  const [editar, setEditar] = useState<ChaveApi | 'nova' | null>(null);
  const [texto, setTexto] = useState<{ titulo: string; chave: ChaveCriada } | null>(null);
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const e = carga.dados;

  const accao = async (f: () => Promise<unknown>, sucesso?: string) => {
    try {
      await f();
      if (sucesso) avisos.sucesso(sucesso);
    } catch (err) {
      avisos.erro(err instanceof Error ? err.message : String(err));
    }
    await carga.recarregar();
  };

  const rotulo = (codigo: string) => e?.permissoes.find((p) => p.id === codigo)?.descricao ?? codigo;

  const colunas: Coluna<ChaveApi>[] = [
    {
      chave: 'nome',
      titulo: 'Chave',
      mostrar: (k) => (
        <>
          <strong>{k.nome}</strong>
          <div className="mono suave">{k.prefixo}…</div>
        </>
      ),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (k) => (
        <span className={'chip ' + ESTADOS_CHAVE[k.estado].classe}>
          {ESTADOS_CHAVE[k.estado].texto}
          {k.estado === 'ACTIVA' && k.expira_em ? ` até ${isoParaData(k.expira_em)}` : ''}
        </span>
      ),
    },
    {
      chave: 'utilizador',
      titulo: 'Utilizador',
      mostrar: (k) => (
        <>
          {k.utilizador}
          {k.sem_efeito.length > 0 && (
            <div className="chip atencao" title={k.sem_efeito.map(rotulo).join('\n')} data-sem-efeito>
              {k.sem_efeito.length === 1
                ? '1 permissão sem efeito'
                : `${k.sem_efeito.length} permissões sem efeito`}
            </div>
          )}
        </>
      ),
    },
    { chave: 'posto', titulo: 'Posto', prioridade: 3, valor: (k) => k.posto ?? 'Qualquer' },
    {
      chave: 'pedidos',
      titulo: 'Uso',
      prioridade: 2,
      valor: (k) => k.pedidos,
      mostrar: (k) =>
        k.pedidos === 0 ? (
          'Nunca usada'
        ) : (
          <>
            {k.pedidos} {k.pedidos === 1 ? 'pedido' : 'pedidos'}
            <div className="suave">
              {dataHora(k.ultimo_uso)}
              {k.ultimo_ip ? ` de ${k.ultimo_ip}` : ''}
            </div>
          </>
        ),
    },
    { chave: 'documentos', titulo: 'Documentos', numerica: true, prioridade: 2 },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Chaves da API"
        descricao="Cada chave age em nome de um utilizador e só faz o que as suas permissões e as dele deixam."
        accoes={
          <>
            <Botao onClick={() => navegar('/api')}>Voltar à API</Botao>
            <Botao onClick={() => navegar('/api/pedidos')}>Registo de pedidos</Botao>
            <Botao variante="primario" onClick={() => setEditar('nova')} disabled={!e}>
              Nova chave
            </Botao>
          </>
        }
      />
      <Tabela
        rotulo="Chaves da API"
        colunas={colunas}
        carga={{ ...carga, dados: e?.chaves }}
        chave={(k) => k.id}
        classeLinha={(k) => (k.estado === 'REVOGADA' ? 'anulado' : undefined)}
        aoAbrir={(k) => k.estado !== 'REVOGADA' && setEditar(k)}
        vazio="Ainda não há chaves."
        accoes={(k) =>
          k.estado === 'REVOGADA' ? null : (
            <span className="linha-accoes-tabela">
              <Botao tamanho="pequeno" onClick={() => setEditar(k)}>
                Editar
              </Botao>
              <Botao
                tamanho="pequeno"
                onClick={async () => {
                  const ok = await confirmar({
                    titulo: 'Renovar a chave ' + k.nome,
                    texto:
                      'É criado um texto novo para a chave; o actual deixa de entrar logo. Os programas que a usam têm de receber o novo.',
                    confirmar: 'Renovar',
                  });
                  if (ok)
                    await accao(async () => {
                      const r = await chamar('api.chaveRenovar', { id: k.id });
                      setTexto({ titulo: 'Chave renovada: ' + k.nome, chave: r });
                    });
                }}
              >
                Renovar
              </Botao>
              <Botao
                tamanho="pequeno"
                variante="perigo"
                onClick={async () => {
                  const ok = await confirmar({
                    titulo: 'Revogar a chave ' + k.nome,
                    texto:
                      'A chave deixa de entrar de imediato e não pode voltar a ser usada nem alterada. O registo dos seus pedidos mantém-se.',
                    confirmar: 'Revogar',
                    perigo: true,
                  });
                  if (ok)
                    await accao(() => chamar('api.chaveRevogar', { id: k.id }), `Chave ${k.nome} revogada.`);
                }}
              >
                Revogar
              </Botao>
            </span>
          )
        }
      />
      {editar && e && (
        <DialogoChave
          chave={editar === 'nova' ? null : editar}
          e={e}
          aoFechar={() => setEditar(null)}
          aoGuardar={async (criada, nome) => {
            setEditar(null);
            if (criada) setTexto({ titulo: 'Chave criada: ' + nome, chave: criada });
            else avisos.sucesso(`Chave ${nome} guardada.`);
            await carga.recarregar();
          }}
        />
      )}
      {texto && (
        <SegredoUmaVez
          titulo={texto.titulo}
          rotulo="Texto da chave"
          texto={texto.chave.chave}
          explicacao='O programa que usa a API envia-a em cada pedido, no cabeçalho "Authorization: Bearer".'
          aoFechar={() => setTexto(null)}
        />
      )}
    </>
  );
}

function DialogoChave({
  chave,
  e,
  aoFechar,
  aoGuardar,
}: {
  chave: ChaveApi | null;
  e: EstadoApi;
  aoFechar: () => void;
  aoGuardar: (criada: ChaveCriada | null, nome: string) => Promise<void>;
}) {
  const { sessao, tem } = useSessao();
  const f = useFormulario<ValoresChave>(valoresChave(chave, sessao?.id ?? 0), {
    regras: {
      nome: [obrigatorio('Dê um nome à chave (ex.: «Loja online»).'), maximoCaracteres(80)],
      limite_minuto: [inteiroEntre(0, 100000)],
    },
    errosDoServidor: ERROS_DE_CAMPO['api.chaveCriar'],
  });
  const v = f.valores;
  const utilizador = e.utilizadores.find((u) => String(u.id) === v.utilizador_id);
  const semEfeito = codigosSemEfeito(v.permissoes, utilizador?.permissoes ?? []);
  const administrador = (sessao?.nivel ?? 0) >= 3;
  const trocar = (codigo: string, ligar: boolean) => {
    const s = new Set(v.permissoes);
    if (ligar) s.add(codigo);
    else s.delete(codigo);
    // The table's order.
    f.mudar(
      'permissoes',
      e.permissoes.map((p) => p.id).filter((c) => s.has(c)),
    );
  };
  return (
    <Dialogo
      largo
      titulo={chave ? 'Chave ' + chave.nome : 'Nova chave da API'}
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(async (x) => {
          const p = paramsChave(x);
          if (chave) {
            // A list left as it was is not sent: it may hold codes this user cannot give.
            const iguais = p.permissoes.join() === chave.permissoes.join();
            await chamar('api.chaveGuardar', {
              ...p,
              id: chave.id,
              permissoes: iguais ? undefined : p.permissoes,
            });
            await aoGuardar(null, p.nome);
          } else {
            const r = await chamar('api.chaveCriar', p);
            await aoGuardar(r, p.nome);
          }
        })
      }
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Nome"
          name="nome"
          value={v.nome}
          aoMudar={(x) => f.mudar('nome', x)}
          erro={f.erros.nome}
          placeholder="Loja online"
        />
        <CampoSelecao
          rotulo="Age em nome de"
          name="utilizador_id"
          value={v.utilizador_id}
          aoMudar={(x) => f.mudar('utilizador_id', x)}
          erro={f.erros.utilizador_id}
          disabled={!administrador}
          ajuda={administrador ? undefined : 'Só um administrador faz chaves em nome de outro utilizador.'}
          opcoes={e.utilizadores.map((u) => ({ valor: String(u.id), rotulo: `${u.nome} (${u.login})` }))}
        />
        <CampoSelecao
          rotulo="Posto"
          name="posto_id"
          value={v.posto_id}
          aoMudar={(x) => f.mudar('posto_id', x)}
          erro={f.erros.posto_id}
          ajuda="O posto dos documentos que a chave emite (série, armazém)."
          opcoes={[
            { valor: '', rotulo: 'O principal' },
            ...e.postos.map((p) => ({ valor: String(p.id), rotulo: p.descricao })),
          ]}
        />
        <CampoData
          rotulo="Válida até"
          name="expira_em"
          valor={v.expira_em}
          aoMudar={(x) => x !== null && f.mudar('expira_em', x)}
          erro={f.erros.expira_em}
          ajuda="Em branco: sem fim."
        />
        <CampoTexto
          rotulo="Pedidos por minuto"
          name="limite_minuto"
          inputMode="numeric"
          value={v.limite_minuto}
          aoMudar={(x) => f.mudar('limite_minuto', x)}
          erro={f.erros.limite_minuto}
          ajuda="0: sem limite."
        />
        <CampoTexto
          rotulo="Endereços permitidos"
          name="ips"
          value={v.ips}
          aoMudar={(x) => f.mudar('ips', x)}
          erro={f.erros.ips}
          spellCheck={false}
          autoComplete="off"
          placeholder="203.0.113.7, 10.0.0.0/24"
          ajuda="Endereços IP ou redes, separados por vírgulas; em branco: qualquer um."
        />
      </div>
      <Caixa
        name="ativa"
        rotulo="Chave ligada"
        ajuda="Desligada, a chave não entra até a voltar a ligar."
        marcada={v.ativa}
        aoMudar={(x) => f.mudar('ativa', x)}
      />
      <h3>Permissões</h3>
      {f.erros.permissoes && (
        <p className="erro-campo" role="alert">
          {f.erros.permissoes}
        </p>
      )}
      <div className="permissoes-grupos" aria-label="Permissões da chave">
        {gruposCodigos(e.permissoes).map((g) => (
          <fieldset key={g.grupo} className="permissoes-grupo">
            <legend>{g.grupo}</legend>
            {g.codigos.map((p) => {
              const aoAlcance = codigoAoAlcance(p.id, tem);
              return (
                <label
                  key={p.id}
                  className={'caixa' + (aoAlcance ? '' : ' inactiva')}
                  title={aoAlcance ? p.id : 'Não tem esta permissão: não a pode dar a uma chave.'}
                >
                  <input
                    type="checkbox"
                    name={'perm-' + p.id}
                    checked={v.permissoes.includes(p.id)}
                    disabled={!aoAlcance}
                    onChange={(ev) => trocar(p.id, ev.target.checked)}
                  />
                  <span>
                    {p.descricao}
                    {semEfeito.includes(p.id) && (
                      <small className="chip atencao">sem efeito: {utilizador?.nome} não a tem</small>
                    )}
                  </span>
                </label>
              );
            })}
          </fieldset>
        ))}
      </div>
    </Dialogo>
  );
}
