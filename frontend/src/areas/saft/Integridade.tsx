// The integrity check of the signed documents: every signed series walked by number (signature, control
// characters, numbering, totals, the series head) and the protections of the signed data, with its report.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { imprimir } from '../../ponte';
import { Botao, CabecalhoPagina, Cartao, ErroFormulario, dataHora, formatarNumero, contagem } from '../../ui';
import type { RelatorioIntegridade } from './metodos';

export function Integridade() {
  const [relatorio, setRelatorio] = useState<RelatorioIntegridade | null>(null);
  const [aVerificar, setAVerificar] = useState(false);
  const [erro, setErro] = useState<string | null>(null);

  const verificar = async () => {
    setErro(null);
    setAVerificar(true);
    try {
      setRelatorio(await chamar('agt.verificarIntegridade'));
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAVerificar(false);
    }
  };

  return (
    <>
      <CabecalhoPagina
        titulo="Verificação de integridade"
        descricao="Confere a assinatura, a numeração e os totais de cada documento assinado, e as protecções dos dados."
        accoes={
          <>
            {relatorio && <Botao onClick={() => imprimir()}>Imprimir relatório</Botao>}
            <Botao variante="primario" aTrabalhar={aVerificar} onClick={() => void verificar()}>
              Verificar agora
            </Botao>
          </>
        }
      />
      <ErroFormulario mensagem={erro} />
      {aVerificar && (
        <div className="progresso" role="status">
          <div className="progresso-barra" aria-hidden="true">
            <span />
          </div>
          <span>A verificar os documentos assinados…</span>
        </div>
      )}
      {relatorio && <Relatorio r={relatorio} />}
    </>
  );
}

function Relatorio({ r }: { r: RelatorioIntegridade }) {
  return (
    <article className="relatorio-impressao" aria-label="Relatório de integridade">
      <Cartao titulo={r.ok ? 'Sem problemas' : 'Foram encontrados problemas'}>
        <p role="status" data-integridade={r.ok ? 'ok' : 'erros'}>
          <span className={'chip ' + (r.ok ? 'ok' : 'mau')}>{r.ok ? 'Íntegro' : 'Com problemas'}</span>{' '}
          {r.resumo}
        </p>
        <dl className="definicoes">
          <dt>Verificado em</dt>
          <dd>{dataHora(r.data)}</dd>
          <dt>Documentos verificados</dt>
          <dd>{formatarNumero(r.verificados)}</dd>
          <dt>Chaves públicas conhecidas</dt>
          <dd>{r.chaves}</dd>
          <dt>Protecção dos dados assinados</dt>
          <dd>{r.protecao.ativa ? 'Activa' : 'Em falta: ' + r.protecao.em_falta.join(', ')}</dd>
        </dl>
      </Cartao>
      <Cartao titulo="Séries">
        {r.series.length === 0 ? (
          <p className="suave">Ainda não há séries com documentos assinados.</p>
        ) : (
          <table className="tabela" aria-label="Séries verificadas">
            <thead>
              <tr>
                <th>Tipo</th>
                <th>Série</th>
                <th className="num">Documentos</th>
                <th>Primeiro</th>
                <th>Último</th>
                <th className="num">Problemas</th>
              </tr>
            </thead>
            <tbody>
              {r.series.map((s) => (
                <tr key={s.tipo + '/' + s.serie} className={s.total_erros > 0 ? 'com-erro' : undefined}>
                  <td>{s.tipo}</td>
                  <td className="mono">{s.serie}</td>
                  <td className="num">{formatarNumero(s.documentos)}</td>
                  <td>{s.primeiro ?? '—'}</td>
                  <td>{s.ultimo ?? '—'}</td>
                  <td className="num">{s.total_erros}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </Cartao>
      {r.series
        .filter((s) => s.erros.length > 0)
        .map((s) => (
          <Cartao key={s.tipo + '/' + s.serie} titulo={`Problemas em ${s.tipo} ${s.serie}`}>
            <ul className="lista-simples">
              {s.erros.map((e, i) => (
                <li key={i}>
                  <strong>{e.documento}</strong>: {e.problema}
                </li>
              ))}
            </ul>
            {s.total_erros > s.erros.length && (
              <p className="suave">
                E mais{' '}
                {contagem(s.total_erros - s.erros.length, 'problema não listado', 'problemas não listados')}.
              </p>
            )}
          </Cartao>
        ))}
    </article>
  );
}
