// The pupils with tuition in debt, grouped by class (oldest debt first), with the totals; printable.
import { useState } from 'react';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import { Botao, CabecalhoPagina, CampoSelecao, ComCarga, Vazio, kwanzas } from '../../ui';
import { EscolhaAno, useAnoEscolhido, useOpcoesTurmas } from './comum';
import { rotuloMes } from './dados';

export function Devedores() {
  const { anos, ano, setAno, escolhido } = useAnoEscolhido();
  const [turma, setTurma] = useState('');
  const { opcoes } = useOpcoesTurmas(ano, 'Todas as turmas');
  const devedores = useCarga(ano === null ? null : 'escola.devedores', {
    ano_lectivo_id: ano,
    turma_id: turma ? Number(turma) : null,
  });

  return (
    <>
      <div className="nao-imprimir">
        <CabecalhoPagina
          titulo="Devedores de propinas"
          descricao="Os alunos com propinas facturadas por pagar, por turma, a dívida mais antiga primeiro."
          accoes={
            <Botao onClick={imprimir} disabled={!devedores.dados}>
              Imprimir
            </Botao>
          }
        />
        <div className="grelha-filtros">
          <EscolhaAno anos={anos.dados ?? []} ano={ano} aoMudar={setAno} />
          <CampoSelecao rotulo="Turma" name="turma" value={turma} opcoes={opcoes} aoMudar={setTurma} />
        </div>
      </div>
      {anos.dados && anos.dados.length === 0 && (
        <Vazio titulo="Ainda não há anos lectivos">
          <p>Sem anos lectivos não há propinas.</p>
        </Vazio>
      )}
      {ano !== null && (
        <ComCarga carga={devedores}>
          {(d) => (
            <div className="relatorio-impressao devedores">
              <h2>
                Devedores de propinas — {escolhido?.designacao}
                {turma && ' — ' + (opcoes.find((o) => o.valor === turma)?.rotulo ?? '')}
              </h2>
              <p className="nota">
                Emitido em {new Date().toLocaleString('pt-PT', { dateStyle: 'short', timeStyle: 'short' })}
              </p>
              {d.turmas.length === 0 ? (
                <p>Não há propinas em dívida.</p>
              ) : (
                d.turmas.map((t) => (
                  <section key={t.turma_id}>
                    <h3>
                      {t.turma} — {kwanzas(t.total)}
                    </h3>
                    <table className="tabela" aria-label={'Devedores de ' + t.turma}>
                      <thead>
                        <tr>
                          <th scope="col">Aluno</th>
                          <th scope="col">Telefone</th>
                          <th scope="col" className="num">
                            Meses
                          </th>
                          <th scope="col">Desde</th>
                          <th scope="col" className="num">
                            Em dívida
                          </th>
                        </tr>
                      </thead>
                      <tbody>
                        {t.alunos.map((a) => (
                          <tr key={a.entidade_id}>
                            <td>{a.nome}</td>
                            <td>{a.telefone ?? '—'}</td>
                            <td className="num">{a.meses}</td>
                            <td>{rotuloMes(a.desde) || '—'}</td>
                            <td className="num">{kwanzas(a.valor)}</td>
                          </tr>
                        ))}
                      </tbody>
                    </table>
                  </section>
                ))
              )}
              <p className="total-devedores">
                <strong>Total em dívida: {kwanzas(d.total)}</strong>
              </p>
            </div>
          )}
        </ComCarga>
      )}
    </>
  );
}
