// The insights panel: the assistant box (a short question answered with a small card of figures), yesterday's
// summary (with the link to its daily e-mail), the forecasts (the month's close, the articles about to run
// out, what comes in and goes out in the next 30 days) and the cards of what is out of the ordinary, each
// opening the screen that shows its detail.
import { useState, type FormEvent } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  contagem,
  formatarNumero,
  kwanzas,
} from '../../ui';
import type { PainelInteligencia, Peca, Resposta } from './metodos';
import { classeTom, descreverAlerta, percentagem, quantidade, rotaDaLigacao, textoPeca } from './texto';

const dataPt = (iso: string) => `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}`;

export function Inteligencia() {
  const carga = useCarga('inteligencia.painel');
  return (
    <>
      <CabecalhoPagina
        titulo="Análise do negócio"
        descricao="O resumo de ontem, as previsões e o que está fora do habitual; pergunte o que quiser saber."
        accoes={
          <Botao onClick={() => void carga.recarregar()} aTrabalhar={carga.carregando}>
            Actualizar
          </Botao>
        }
      />
      <Assistente />
      <ComCarga carga={carga}>{(p) => <Figuras p={p} />}</ComCarga>
    </>
  );
}

const SUGESTOES = [
  'quanto vendi ontem?',
  'previsão do fecho do mês',
  'o que está fora do habitual?',
  'quem me deve?',
];

/** The assistant: a question, then its answer; an answer with nothing to say says so. */
export function Assistente() {
  const [texto, setTexto] = useState('');
  const [resposta, setResposta] = useState<Resposta | null | undefined>(undefined);
  const [erro, setErro] = useState<string | null>(null);
  const [aPerguntar, setAPerguntar] = useState(false);

  const perguntar = async (t: string) => {
    if (!t.trim()) return;
    setErro(null);
    setAPerguntar(true);
    try {
      setResposta(await chamar('inteligencia.perguntar', { texto: t }));
    } catch (e) {
      setErro(mensagemDeErro(e));
      setResposta(undefined);
    } finally {
      setAPerguntar(false);
    }
  };

  return (
    <section className="cartao assistente" aria-label="Assistente">
      <form
        className="assistente-pergunta"
        onSubmit={(e: FormEvent) => {
          e.preventDefault();
          void perguntar(texto);
        }}
      >
        <CampoTexto
          rotulo="Pergunte ao assistente"
          name="pergunta"
          type="search"
          value={texto}
          placeholder="quanto vendi ontem?"
          autoComplete="off"
          aoMudar={setTexto}
        />
        <Botao variante="primario" type="submit" aTrabalhar={aPerguntar}>
          Perguntar
        </Botao>
      </form>
      <div className="assistente-sugestoes">
        {SUGESTOES.map((s) => (
          <button
            key={s}
            type="button"
            className="chip info"
            onClick={() => {
              setTexto(s);
              void perguntar(s);
            }}
          >
            {s}
          </button>
        ))}
      </div>
      <ErroFormulario mensagem={erro} />
      {resposta === null && (
        <p className="assistente-resposta suave" role="status">
          Não percebi a pergunta. Experimente, por exemplo, «quanto vendi ontem?» ou «preço do arroz».
        </p>
      )}
      {resposta && <CartaoResposta r={resposta} />}
    </section>
  );
}

/** The pieces of an answer, in order: texts as they are, money, quantities and percentages formatted here. */
export function Pecas({ pecas }: { pecas: Peca[] }) {
  return (
    <>
      {pecas.map((p, i) =>
        typeof p === 'string' ? (
          <span key={i}>{p}</span>
        ) : (
          <strong key={i} className="peca-numero">
            {textoPeca(p)}
          </strong>
        ),
      )}
    </>
  );
}

function CartaoResposta({ r }: { r: Resposta }) {
  return (
    <article className="assistente-resposta" aria-live="polite" aria-label="Resposta">
      <h3>{r.entendi}</h3>
      <p className="assistente-frase" data-resposta>
        <Pecas pecas={r.resposta} />
      </p>
      {r.linhas.length > 0 && (
        <dl className="assistente-linhas">
          {r.linhas.map((l, i) => (
            <div key={i}>
              <dt>{l.rotulo}</dt>
              <dd>
                <Pecas pecas={l.valor} />
              </dd>
            </div>
          ))}
        </dl>
      )}
      {r.nota && <p className="suave">{r.nota}</p>}
      {r.ligacao && (
        <a className="ligacao-mais" href={'#' + rotaDaLigacao(r.ligacao)}>
          Ver em detalhe
        </a>
      )}
    </article>
  );
}

function Figuras({ p }: { p: PainelInteligencia }) {
  const r = p.resumo;
  const f = p.previsoes.fecho_mes;
  const t = p.previsoes.tesouraria;
  const ruptura = p.previsoes.ruptura;
  return (
    <>
      <Cartao
        titulo="Resumo de ontem"
        accoes={
          <a className="botao discreto pequeno" href="#/email/resumo">
            Por email
          </a>
        }
      >
        <p className="suave">
          {r.dia_semana.charAt(0).toUpperCase() + r.dia_semana.slice(1)}, {dataPt(r.dia)}
        </p>
        <div className="numeros-resumo" aria-label="Resumo de ontem">
          <div className="numero-resumo">
            <small>Vendas ({contagem(r.docs, 'documento', 'documentos')})</small>
            <strong data-vendas-ontem>{kwanzas(r.vendas)}</strong>
          </div>
          <div className="numero-resumo">
            <small>Venda média</small>
            <strong>{kwanzas(r.ticket)}</strong>
          </div>
          <div className="numero-resumo">
            <small>Habitual neste dia da semana</small>
            <strong>{r.habitual === null ? '—' : kwanzas(r.habitual)}</strong>
            {r.variacao !== null && (
              <span className={r.variacao < 0 ? 'variacao desce' : 'variacao sobe'}>
                {r.variacao > 0 ? '+' : ''}
                {percentagem(r.variacao)}
              </span>
            )}
          </div>
          <div className="numero-resumo">
            <small>Margem e lucro</small>
            <strong>{r.margem === null ? '—' : percentagem(r.margem)}</strong>{' '}
            <span className="suave">{r.lucro === null ? '' : kwanzas(r.lucro)}</span>
          </div>
        </div>
        <ul className="lista-simples">
          {r.top_artigo && (
            <li>
              Artigo mais vendido: <strong>{r.top_artigo.descricao}</strong>{' '}
              <span className="suave">
                {quantidade(r.top_artigo.quantidade)} · {kwanzas(r.top_artigo.total)}
              </span>
            </li>
          )}
          {r.melhor_cliente && (
            <li>
              Melhor cliente: <strong>{r.melhor_cliente.nome}</strong>{' '}
              <span className="suave">
                {contagem(r.melhor_cliente.docs, 'documento', 'documentos')} ·{' '}
                {kwanzas(r.melhor_cliente.total)}
              </span>
            </li>
          )}
          {r.docs === 0 && <li className="suave">Ontem não houve vendas.</li>}
        </ul>
      </Cartao>

      <div className="graficos">
        <Cartao titulo="Fecho do mês">
          {f === null ? (
            <p className="suave">A previsão precisa de pelo menos 14 dias de vendas.</p>
          ) : (
            <dl className="totais" aria-label="Fecho do mês">
              <dt>Vendido até hoje</dt>
              <dd>{kwanzas(f.vendas_ate_hoje)}</dd>
              <dt className="total">Previsto para o mês</dt>
              <dd className="total" data-previsto>
                {kwanzas(f.previsto)}
              </dd>
              <dt>Mês anterior</dt>
              <dd>
                {kwanzas(f.mes_anterior)}
                {f.variacao !== null && ` (${f.variacao > 0 ? '+' : ''}${percentagem(f.variacao)})`}
              </dd>
              <dt>Dias que faltam</dt>
              <dd>{formatarNumero(f.dias_restantes)}</dd>
            </dl>
          )}
          <a className="ligacao-mais" href="#/relatorios?agrupar=dia">
            Vendas por dia
          </a>
        </Cartao>
        <Cartao titulo="Dinheiro nos próximos 30 dias">
          <dl className="totais" aria-label="Tesouraria prevista">
            <dt>A receber</dt>
            <dd>{kwanzas(t.entra)}</dd>
            <dt>A pagar</dt>
            <dd>{kwanzas(t.sai)}</dd>
            <dt className="total">Saldo</dt>
            <dd className="total">{kwanzas(t.saldo)}</dd>
            <dt>Já vencido a receber</dt>
            <dd>{kwanzas(t.entra_atraso)}</dd>
            <dt>Já vencido a pagar</dt>
            <dd>{kwanzas(t.sai_atraso)}</dd>
          </dl>
          <a className="ligacao-mais" href="#/fluxo-caixa">
            Fluxo de caixa
          </a>
        </Cartao>
      </div>

      <Cartao titulo="Artigos que vão faltar esta semana">
        {ruptura.n === 0 ? (
          <p className="suave">Ao ritmo actual de vendas, nenhum artigo se esgota nos próximos 7 dias.</p>
        ) : (
          <>
            <p>
              {contagem(ruptura.n, 'artigo esgota-se', 'artigos esgotam-se')} nos próximos 7 dias ao ritmo
              actual.
            </p>
            <table className="tabela" aria-label="Artigos em risco de ruptura">
              <thead>
                <tr>
                  <th>Artigo</th>
                  <th className="num">Stock</th>
                  <th className="num">Encomendado</th>
                  <th className="num">Vendas por dia</th>
                  <th className="num">Dura</th>
                </tr>
              </thead>
              <tbody>
                {ruptura.artigos.map((a) => (
                  <tr key={a.artigo_id}>
                    <td>
                      {a.descricao} <span className="suave">{a.referencia}</span>
                    </td>
                    <td className="num">{quantidade(a.stock)}</td>
                    <td className="num">{quantidade(a.encomendado)}</td>
                    <td className="num">{quantidade(a.media_diaria)}</td>
                    <td className="num">{contagem(a.dias, 'dia', 'dias')}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </>
        )}
        <a className="ligacao-mais" href="#/compras/sugestao">
          Sugestão de compras
        </a>
      </Cartao>

      <section className="cartao" aria-label="Fora do habitual">
        <div className="cartao-cabeca">
          <h2>Fora do habitual</h2>
        </div>
        {p.alertas.length === 0 ? (
          <p className="suave">Nada fora do habitual.</p>
        ) : (
          <ul className="alertas-inteligencia">
            {p.alertas.map((a) => {
              const d = descreverAlerta(a);
              return (
                <li key={a.tipo} className={'alerta-cartao ' + classeTom(a.tom)} data-alerta={a.tipo}>
                  <a href={'#' + rotaDaLigacao(a.ligacao)}>
                    <strong>{d.titulo}</strong>
                    <p>{d.frase}</p>
                    {d.itens.length > 0 && (
                      <ul>
                        {d.itens.map((i, k) => (
                          <li key={k}>{i}</li>
                        ))}
                      </ul>
                    )}
                  </a>
                </li>
              );
            })}
          </ul>
        )}
      </section>
    </>
  );
}
