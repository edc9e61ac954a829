// Retainers (avenças): the list with each contract's next period and value, the editor with its lines and the
// seller its invoices name (the customer's usual seller when a new one names none), and the billing run that
// invoices every period due up to a date, with its invoices and errors.
import { useMemo, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { EscolhaVendedor } from '../rh/EscolhaVendedor';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoArea,
  CampoData,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  EmCurso,
  ErroFormulario,
  RodapeGuardar,
  Tabela,
  diaIso,
  isoParaData,
  kwanzas,
  useAvisos,
  useConfirmar,
  type Coluna,
} from '../../ui';
import {
  PERIODICIDADES,
  errosAvenca,
  formDe,
  novaAvenca,
  novaLinha,
  paramsAvenca,
  type FormAvenca,
  type FormLinha,
} from './dados';
import type { Avenca } from './metodos';
import { ResultadoFacturacao, type FacturacaoAvencas } from './ResultadoFacturacao';

export function Avencas() {
  const carga = useCarga('avencas.listar');
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [editar, setEditar] = useState<Avenca | 'nova' | null>(null);
  const [facturar, setFacturar] = useState(false);
  const devidas = (carga.dados ?? []).filter((a) => a.por_facturar).length;

  const apagar = async (a: Avenca) => {
    const ok = await confirmar({
      titulo: 'Apagar a avença',
      texto:
        a.emitidas > 0
          ? `«${a.descricao}» já foi facturada: fica inactiva, com o seu histórico.`
          : `Apagar «${a.descricao}» de ${a.cliente}?`,
      confirmar: a.emitidas > 0 ? 'Desactivar' : 'Apagar',
      perigo: true,
    });
    if (!ok) return;
    try {
      const r = await chamar('avencas.apagar', { id: a.id });
      avisos.sucesso(r.apagada ? 'Avença apagada.' : 'Avença desactivada.');
      await carga.recarregar();
    } catch (e) {
      avisos.erro(mensagemDeErro(e));
    }
  };

  const colunas: Coluna<Avenca>[] = [
    {
      chave: 'cliente',
      titulo: 'Cliente',
      mostrar: (a) => (
        <>
          {a.cliente}
          <br />
          <small>{a.descricao}</small>
        </>
      ),
      valor: (a) => a.cliente + ' ' + a.descricao,
    },
    {
      chave: 'periodicidade',
      titulo: 'Periodicidade',
      prioridade: 3,
      valor: (a) => PERIODICIDADES.find((p) => p.valor === a.periodicidade)?.rotulo ?? a.periodicidade,
    },
    {
      chave: 'valor',
      titulo: 'Valor (com IVA)',
      numerica: true,
      semQuebra: true,
      mostrar: (a) => kwanzas(a.valor),
    },
    {
      chave: 'proxima',
      titulo: 'Próxima',
      semQuebra: true,
      mostrar: (a) => (
        <>
          {isoParaData(a.proxima)}
          {a.periodo && (
            <>
              <br />
              <small>{a.periodo}</small>
            </>
          )}
        </>
      ),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      valor: (a) =>
        a.ativo !== 1 ? 'inactiva' : a.terminada ? 'terminada' : a.por_facturar ? 'por facturar' : 'em dia',
      mostrar: (a) =>
        a.ativo !== 1 ? (
          <span className="chip">Inactiva</span>
        ) : a.terminada ? (
          <span className="chip">Terminada</span>
        ) : a.por_facturar ? (
          <span className="chip atencao">Por facturar</span>
        ) : (
          <span className="chip ok">Em dia</span>
        ),
    },
    {
      chave: 'ultimo_documento',
      titulo: 'Última factura',
      prioridade: 2,
      semQuebra: true,
      valor: (a) => a.ultimo_documento ?? '—',
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Avenças"
        descricao="Serviços facturados ao mesmo cliente todos os meses, trimestres, semestres ou anos."
        accoes={
          <>
            <Botao onClick={() => setFacturar(true)}>
              Facturar{devidas > 0 ? ` (${devidas} por facturar)` : ''}
            </Botao>
            <Botao variante="primario" onClick={() => setEditar('nova')}>
              Nova avença
            </Botao>
          </>
        }
      />
      <Tabela
        rotulo="Avenças"
        colunas={colunas}
        carga={carga}
        chave={(a) => a.id}
        aoAbrir={(a) => setEditar(a)}
        accoes={(a) => (
          <Botao tamanho="pequeno" variante="perigo" onClick={() => void apagar(a)}>
            Apagar
          </Botao>
        )}
        vazio={<p className="nota">Ainda não há avenças.</p>}
      />
      {editar && (
        <EditorAvenca
          avenca={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={() => {
            setEditar(null);
            void carga.recarregar();
          }}
        />
      )}
      {facturar && (
        <DialogoFacturar
          aoFechar={() => {
            setFacturar(false);
            void carga.recarregar();
          }}
        />
      )}
    </>
  );
}

function EditorAvenca({
  avenca,
  aoFechar,
  aoGuardar,
}: {
  avenca: Avenca | null;
  aoFechar: () => void;
  aoGuardar: () => void;
}) {
  const avisos = useAvisos();
  const clientes = useCarga('entidades.listar', { tipo: 'C' });
  const artigos = useCarga('artigos.listar', {});
  const [f, setF] = useState<FormAvenca>(() => (avenca ? formDe(avenca) : novaAvenca(diaIso())));
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erroGeral, setErroGeral] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);

  const opcoesClientes = useMemo(() => {
    const l = (clientes.dados ?? []).map((c) => ({
      valor: String(c.id),
      rotulo: c.nome + (c.nif ? ` (${c.nif})` : ''),
    }));
    if (avenca && !l.some((o) => o.valor === String(avenca.entidade_id)))
      l.unshift({ valor: String(avenca.entidade_id), rotulo: avenca.cliente });
    return [{ valor: '', rotulo: clientes.carregando ? 'A carregar…' : 'Escolha o cliente' }, ...l];
  }, [clientes.dados, clientes.carregando, avenca]);
  const opcoesArtigos = useMemo(() => {
    const l = (artigos.dados ?? []).map((a) => ({
      valor: String(a.id),
      rotulo: `${a.referencia} — ${a.descricao}`,
    }));
    for (const linha of avenca?.linhas ?? [])
      if (!l.some((o) => o.valor === String(linha.artigo_id)))
        l.push({ valor: String(linha.artigo_id), rotulo: `${linha.referencia} — ${linha.artigo}` });
    return [{ valor: '', rotulo: artigos.carregando ? 'A carregar…' : 'Escolha o artigo' }, ...l];
  }, [artigos.dados, artigos.carregando, avenca]);

  const mudar = (x: Partial<FormAvenca>) => {
    setF((a) => {
      const n = { ...a, ...x };
      if (Object.keys(erros).length) setErros(errosAvenca(n));
      return n;
    });
  };
  const mudarLinha = (i: number, x: Partial<FormLinha>) =>
    mudar({ linhas: f.linhas.map((l, j) => (j === i ? { ...l, ...x } : l)) });

  const guardar = async () => {
    const e = errosAvenca(f);
    setErros(e);
    setErroGeral(null);
    if (Object.keys(e).length) return;
    setAEnviar(true);
    try {
      await chamar('avencas.guardar', paramsAvenca(avenca?.id ?? null, f));
      avisos.sucesso('Avença guardada.');
      aoGuardar();
    } catch (x) {
      setErroGeral(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Dialogo
      titulo={avenca ? 'Avença' : 'Nova avença'}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={aEnviar} />}
    >
      <ErroFormulario mensagem={erroGeral} />
      <div className="grelha-2">
        <CampoSelecao
          rotulo="Cliente"
          name="entidade_id"
          value={f.entidade_id}
          opcoes={opcoesClientes}
          aoMudar={(v) => {
            // A new retainer takes the customer's usual seller, when it names none yet.
            const usual = clientes.dados?.find((c) => String(c.id) === v)?.vendedor_id ?? null;
            mudar({ entidade_id: v, ...(f.vendedor_id === null && usual ? { vendedor_id: usual } : {}) });
          }}
          erro={erros.entidade_id}
        />
        <CampoTexto
          rotulo="Descrição"
          name="descricao"
          value={f.descricao}
          aoMudar={(v) => mudar({ descricao: v })}
          erro={erros.descricao}
          ajuda="Por exemplo: Contabilidade mensal."
        />
        <CampoSelecao
          rotulo="Periodicidade"
          name="periodicidade"
          value={f.periodicidade}
          opcoes={PERIODICIDADES.map((p) => ({ valor: p.valor, rotulo: p.rotulo }))}
          aoMudar={(v) => mudar({ periodicidade: v as FormAvenca['periodicidade'] })}
        />
        <CampoData
          rotulo="Próxima factura"
          name="proxima"
          valor={f.proxima}
          aoMudar={(v) => v !== null && mudar({ proxima: v })}
          erro={erros.proxima}
          ajuda="Primeiro dia do próximo período a facturar."
        />
        <CampoData
          rotulo="Fim (opcional)"
          name="fim"
          valor={f.fim}
          aoMudar={(v) => v !== null && mudar({ fim: v })}
          erro={erros.fim}
          ajuda="Última data a facturar; em branco, sem fim."
        />
        <CampoTexto
          rotulo="Prazo de pagamento (opcional)"
          name="prazo"
          value={f.prazo}
          aoMudar={(v) => mudar({ prazo: v })}
        />
        <EscolhaVendedor
          name="vendedor_id"
          valor={f.vendedor_id}
          aoMudar={(v) => mudar({ vendedor_id: v })}
          ajuda="O vendedor das facturas desta avença; sem ele, o habitual do cliente."
        />
      </div>
      <CampoArea
        rotulo="Texto das facturas (opcional)"
        name="observacoes"
        rows={2}
        value={f.observacoes}
        aoMudar={(v) => mudar({ observacoes: v })}
        ajuda="{periodo} é trocado pelo período facturado, por exemplo «Março 2026»."
      />
      <Caixa rotulo="Activa" name="ativo" marcada={f.ativo} aoMudar={(v) => mudar({ ativo: v })} />

      <h3>Serviços</h3>
      {erros.linhas && (
        <div className="alerta erro" role="alert">
          {erros.linhas}
        </div>
      )}
      <div role="group" aria-label="Serviços da avença">
        {f.linhas.map((l, i) => {
          const n = i + 1;
          return (
            <div key={i} className="linha-avenca">
              <CampoSelecao
                rotulo={`Artigo ${n}`}
                value={l.artigo_id}
                opcoes={opcoesArtigos}
                aoMudar={(v) => mudarLinha(i, { artigo_id: v })}
                erro={erros[`linha_${i}_artigo_id`]}
              />
              <CampoTexto
                rotulo="Texto (opcional)"
                value={l.descricao}
                aoMudar={(v) => mudarLinha(i, { descricao: v })}
              />
              <CampoNumero
                rotulo="Quantidade"
                decimais={3}
                minimo={0}
                valor={l.quantidade}
                aoMudar={(v) => mudarLinha(i, { quantidade: v })}
                erro={erros[`linha_${i}_quantidade`]}
              />
              <CampoDinheiro
                rotulo="Preço sem IVA (Kz)"
                minimo={0}
                valor={l.preco}
                aoMudar={(v) => mudarLinha(i, { preco: v })}
                erro={erros[`linha_${i}_preco`]}
                placeholder="do artigo"
              />
              <CampoNumero
                rotulo="Desconto %"
                decimais={2}
                minimo={0}
                maximo={100}
                valor={l.desconto}
                aoMudar={(v) => mudarLinha(i, { desconto: v })}
                erro={erros[`linha_${i}_desconto`]}
              />
              <Botao
                variante="discreto"
                tamanho="pequeno"
                className="alinhado-campo"
                aria-label={`Retirar o serviço ${n}`}
                onClick={() => mudar({ linhas: f.linhas.filter((_, j) => j !== i) })}
              >
                ✕
              </Botao>
            </div>
          );
        })}
      </div>
      <div className="linha-accoes">
        <Botao tamanho="pequeno" onClick={() => mudar({ linhas: [...f.linhas, novaLinha()] })}>
          Juntar serviço
        </Botao>
      </div>
    </Dialogo>
  );
}

function DialogoFacturar({ aoFechar }: { aoFechar: () => void }) {
  const [ate, setAte] = useState(diaIso());
  const [aCorrer, setACorrer] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const [r, setR] = useState<FacturacaoAvencas | null>(null);

  const correr = async () => {
    setACorrer(true);
    setErro(null);
    try {
      setR(await chamar('avencas.emitir', { ate: ate || null }));
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setACorrer(false);
    }
  };

  return (
    <Dialogo
      titulo="Facturar avenças"
      largo
      aoFechar={() => !aCorrer && aoFechar()}
      aoEnviar={r || aCorrer ? undefined : () => void correr()}
      rodape={
        r ? (
          <Botao variante="primario" onClick={aoFechar}>
            Fechar
          </Botao>
        ) : (
          <>
            <Botao onClick={aoFechar} disabled={aCorrer}>
              Cancelar
            </Botao>
            <Botao type="submit" variante="primario" aTrabalhar={aCorrer}>
              Facturar
            </Botao>
          </>
        )
      }
    >
      <ErroFormulario mensagem={erro} />
      {!r && (
        <>
          <p>Emite uma factura por cada período em dívida das avenças activas, até à data escolhida.</p>
          <CampoData rotulo="Períodos até" name="ate" valor={ate} aoMudar={(v) => v !== null && setAte(v)} />
          {aCorrer && <EmCurso texto="A emitir as facturas…" />}
        </>
      )}
      {r && (
        <ResultadoFacturacao
          r={r}
          contrato="Avença"
          periodo="Período"
          nada="Não havia períodos por facturar."
        />
      )}
    </Dialogo>
  );
}
