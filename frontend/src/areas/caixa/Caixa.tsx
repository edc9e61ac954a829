// Cash: the station's session (open it with a float; its summary, masked on a blind-close station for a
// cashier who may not see the totals; cash-in and cash-out vouchers with their lines; the Z close counting
// the 12 notes and coins with a live total and the other payment modes), the Z report printed through the
// shell, and the sessions of every station.
import { useState } from 'react';
import { avisoDe, chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { imprimir } from '../../ponte';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoArea,
  CampoDinheiro,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  Separadores,
  Tabela,
  Vazio,
  dataHora,
  formatarNumero,
  kwanzas,
  lerDinheiro,
  useAvisos,
  useConfirmar,
  type Coluna,
} from '../../ui';
import { CHAVE_CENTIMOS, DENOMINACOES, diferencasDoFecho, totalContado, type Contagem } from './contagem';
import type { MovimentoCaixa, ResumoCaixa, SessaoLista, ValeCaixa } from './metodos';

const dinheiro = (t: string): number | null => {
  const r = lerDinheiro(t);
  return 'valor' in r ? r.valor : null;
};

export function Caixa() {
  const [separador, setSeparador] = useState('posto');
  return (
    <>
      <CabecalhoPagina titulo="Caixa" descricao="A sessão de caixa deste posto, os vales e o fecho Z." />
      <Separadores
        rotulo="Caixa"
        actual={separador}
        aoMudar={setSeparador}
        lista={[
          { chave: 'posto', titulo: 'Este posto' },
          { chave: 'sessoes', titulo: 'Sessões' },
        ]}
      />
      {separador === 'posto' ? <SessaoDoPosto /> : <Sessoes />}
    </>
  );
}

function SessaoDoPosto() {
  const estado = useCarga('caixa.estado');
  const [fechado, setFechado] = useState<ResumoCaixa | null>(null);
  if (fechado)
    return (
      <>
        <RelatorioZ r={fechado} />
        <div className="linha-accoes">
          <Botao variante="primario" onClick={() => imprimir()}>
            Imprimir o Z
          </Botao>
          <Botao
            onClick={() => {
              setFechado(null);
              void estado.recarregar();
            }}
          >
            Abrir outro caixa
          </Botao>
        </div>
      </>
    );
  return (
    <ComCarga carga={estado}>
      {(r) =>
        r === null ? (
          <AbrirCaixa aoAbrir={(x) => estado.definir(x)} />
        ) : (
          <SessaoAberta r={r} definir={(x) => estado.definir(x)} aoFechar={setFechado} />
        )
      }
    </ComCarga>
  );
}

function AbrirCaixa({ aoAbrir }: { aoAbrir: (r: ResumoCaixa) => void }) {
  const [fundo, setFundo] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const avisos = useAvisos();
  return (
    <Cartao titulo="Abrir o caixa">
      <p className="suave">Não há caixa aberto neste posto. Conte o fundo de maneio e abra a sessão.</p>
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          const v = fundo.trim() === '' ? 0 : dinheiro(fundo);
          if (v === null) {
            setErro('Escreva o fundo de maneio em kwanzas.');
            return;
          }
          setAEnviar(true);
          setErro(null);
          chamar('caixa.abrir', { valor_inicial: v })
            .then((r) => {
              avisos.sucesso('Caixa aberto.');
              aoAbrir(r);
            })
            .catch((x) => setErro(mensagemDeErro(x)))
            .finally(() => setAEnviar(false));
        }}
      >
        <ErroFormulario mensagem={erro} />
        <div className="grelha-2">
          <CampoDinheiro
            rotulo="Fundo de maneio (Kz)"
            name="valor_inicial"
            valor={fundo}
            aoMudar={setFundo}
            minimo={0}
            autoFocus
          />
        </div>
        <div className="linha-accoes">
          <Botao variante="primario" type="submit" aTrabalhar={aEnviar}>
            Abrir caixa
          </Botao>
        </div>
      </form>
    </Cartao>
  );
}

function SessaoAberta({
  r,
  definir,
  aoFechar,
}: {
  r: ResumoCaixa;
  definir: (r: ResumoCaixa) => void;
  aoFechar: (r: ResumoCaixa) => void;
}) {
  const { tem } = useSessao();
  const [vale, setVale] = useState<'ENTRADA' | 'SAIDA' | null>(null);
  const [fechar, setFechar] = useState(false);
  const avisos = useAvisos();
  if (fechar)
    return (
      <FechoZ
        r={r}
        aoCancelar={() => setFechar(false)}
        aoFechar={(z) => {
          avisos.sucesso(`Caixa fechado: Z n.º ${z.sessao.numero_z ?? ''}.`);
          // The close is kept; what followed it (the backup) may have failed.
          const aviso = avisoDe(z);
          if (aviso) avisos.erro(aviso);
          aoFechar(z);
        }}
      />
    );
  return (
    <>
      <div className="linha-accoes topo fim">
        {tem('caixa.movimentos') && (
          <>
            <Botao onClick={() => setVale('ENTRADA')}>Entrada de caixa</Botao>
            <Botao onClick={() => setVale('SAIDA')}>Saída de caixa</Botao>
          </>
        )}
        {tem('pos.fecho_caixa') && (
          <Botao variante="primario" onClick={() => setFechar(true)}>
            Fechar caixa (Z)
          </Botao>
        )}
      </div>
      <Resumo r={r} />
      {vale && (
        <DialogoVale
          tipo={vale}
          aoFechar={() => setVale(null)}
          aoGuardar={(x) => {
            setVale(null);
            avisos.sucesso(vale === 'ENTRADA' ? 'Entrada registada.' : 'Saída registada.');
            definir(x);
          }}
        />
      )}
    </>
  );
}

function Resumo({ r }: { r: ResumoCaixa }) {
  return (
    <>
      <div className="numeros-resumo" aria-label="Resumo do caixa">
        <div className="numero-resumo">
          <small>Aberto em</small>
          <strong>{dataHora(r.sessao.aberta_em)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Fundo de maneio</small>
          <strong>{kwanzas(r.sessao.valor_inicial)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Vendas e recibos</small>
          <strong>{r.cego ? '•••' : kwanzas(r.total_vendido)}</strong>
        </div>
        <div className="numero-resumo">
          <small>Entradas / saídas</small>
          <strong>
            {kwanzas(r.entradas)} / {kwanzas(r.saidas)}
          </strong>
        </div>
        <div className="numero-resumo">
          <small>Numerário esperado</small>
          <strong data-esperado>{r.cego ? '•••' : kwanzas(r.numerario_esperado)}</strong>
        </div>
      </div>
      {r.cego && (
        <p className="suave" data-cego>
          Fecho cego: o numerário esperado e os totais só aparecem depois do fecho.
        </p>
      )}
      <Cartao titulo="Por modo de pagamento">
        <table className="tabela" aria-label="Por modo de pagamento">
          <tbody>
            {r.por_modo.map((m) => (
              <tr key={m.codigo}>
                <td>{m.descricao}</td>
                <td className="num">{r.cego ? '•••' : kwanzas(m.total)}</td>
              </tr>
            ))}
            {r.moedas_estrangeiras.map((m) => (
              <tr key={m.moeda}>
                <td>
                  Numerário em {m.moeda}: {formatarNumero(m.valor / 100, 2)}
                </td>
                <td className="num">{kwanzas(m.kz)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Cartao>
      <Movimentos movimentos={r.movimentos} />
    </>
  );
}

/** The session's cash-in and cash-out vouchers, each of which opens again as it was recorded. */
function Movimentos({ movimentos, aoVer }: { movimentos: MovimentoCaixa[]; aoVer?: (id: number) => void }) {
  const [vale, setVale] = useState<number | null>(null);
  const ver = aoVer ?? setVale;
  return (
    <Cartao titulo="Movimentos">
      {movimentos.length === 0 ? (
        <p className="suave">Sem entradas nem saídas.</p>
      ) : (
        <table className="tabela" aria-label="Movimentos de caixa">
          <tbody>
            {movimentos.map((m) => (
              <tr key={m.id}>
                <td>{dataHora(m.data_hora)}</td>
                <td>{m.tipo === 'ENTRADA' ? 'Entrada' : 'Saída'}</td>
                <td>
                  {m.descricao}
                  {m.beneficiario ? ` (${m.beneficiario})` : ''}
                </td>
                <td className="num">
                  {m.tipo === 'SAIDA' ? '−' : ''}
                  {kwanzas(m.valor)}
                </td>
                <td className="accoes-linha">
                  <Botao tamanho="pequeno" onClick={() => ver(m.id)} aria-label={`Ver o vale n.º ${m.id}`}>
                    Ver vale
                  </Botao>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {vale !== null && <DialogoVerVale id={vale} aoFechar={() => setVale(null)} />}
    </Cartao>
  );
}

/** A voucher read again from the database, printable as it was issued. */
function DialogoVerVale({ id, aoFechar }: { id: number; aoFechar: () => void }) {
  const carga = useCarga('caixa.movimentoObter', { id });
  return (
    <Dialogo
      titulo={`Vale n.º ${id}`}
      aoFechar={aoFechar}
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          <Botao variante="primario" disabled={!carga.dados} onClick={() => imprimir()}>
            Imprimir
          </Botao>
        </>
      }
    >
      <ComCarga carga={carga}>{(v) => <FolhaVale v={v} />}</ComCarga>
    </Dialogo>
  );
}

function FolhaVale({ v }: { v: ValeCaixa }) {
  return (
    <article className="relatorio-impressao folha-vale" aria-label={`Vale de caixa n.º ${v.id}`}>
      <h2>
        {v.tipo === 'ENTRADA' ? 'Vale de entrada' : 'Vale de saída'} n.º {v.id}
      </h2>
      <dl className="definicoes">
        <dt>Data</dt>
        <dd>{dataHora(v.data_hora)}</dd>
        <dt>Posto</dt>
        <dd>{v.posto ?? '—'}</dd>
        <dt>Operador</dt>
        <dd>{v.utilizador ?? '—'}</dd>
        <dt>Modo</dt>
        <dd>{v.modo ?? v.modo_codigo ?? '—'}</dd>
        <dt>{v.tipo === 'SAIDA' ? 'Entregue a' : 'Recebido de'}</dt>
        <dd>{v.beneficiario ?? '—'}</dd>
        <dt>Descrição</dt>
        <dd>{v.descricao ?? '—'}</dd>
        {v.rubrica && (
          <>
            <dt>Rubrica</dt>
            <dd>{v.rubrica}</dd>
          </>
        )}
      </dl>
      {v.linhas.length > 0 && (
        <table className="tabela" aria-label="Linhas do vale">
          <thead>
            <tr>
              <th>Descrição</th>
              <th>Rubrica</th>
              <th className="num">Valor</th>
            </tr>
          </thead>
          <tbody>
            {v.linhas.map((l, i) => (
              <tr key={i}>
                <td>{l.descricao}</td>
                <td>{l.rubrica ?? ''}</td>
                <td className="num">{kwanzas(l.valor)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <p className="total-vale">
        Total: <strong data-total-vale>{kwanzas(v.valor)}</strong>
      </p>
      <div className="assinaturas">
        <span>O operador</span>
        <span>{v.tipo === 'SAIDA' ? 'Recebi' : 'Entreguei'}</span>
      </div>
    </article>
  );
}

interface LinhaVale {
  descricao: string;
  valor: string;
}

function DialogoVale({
  tipo,
  aoFechar,
  aoGuardar,
}: {
  tipo: 'ENTRADA' | 'SAIDA';
  aoFechar: () => void;
  aoGuardar: (r: ResumoCaixa) => void;
}) {
  const [linhas, setLinhas] = useState<LinhaVale[]>([{ descricao: '', valor: '' }]);
  const [beneficiario, setBeneficiario] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const total = linhas.reduce((s, l) => s + (dinheiro(l.valor) ?? 0), 0);
  const mudar = (i: number, m: Partial<LinhaVale>) =>
    setLinhas((ls) => ls.map((l, j) => (j === i ? { ...l, ...m } : l)));
  return (
    <Dialogo
      titulo={tipo === 'ENTRADA' ? 'Vale de entrada' : 'Vale de saída'}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        const lidas = linhas.map((l) => ({ descricao: l.descricao.trim(), valor: dinheiro(l.valor) ?? 0 }));
        const um = lidas.length === 1;
        setAEnviar(true);
        chamar('caixa.movimento', {
          tipo,
          valor: um ? lidas[0].valor : 0,
          descricao: um ? lidas[0].descricao : '',
          beneficiario: beneficiario.trim() || null,
          linhas: um ? [] : lidas,
        })
          .then(aoGuardar)
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit" aTrabalhar={aEnviar}>
            Registar {kwanzas(total)}
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      {linhas.map((l, i) => (
        <div className="grelha-2" key={i}>
          <CampoTexto
            rotulo={`Descrição ${i + 1}`}
            value={l.descricao}
            aoMudar={(v) => mudar(i, { descricao: v })}
          />
          <CampoDinheiro
            rotulo={`Valor ${i + 1} (Kz)`}
            valor={l.valor}
            aoMudar={(v) => mudar(i, { valor: v })}
            minimo={0}
          />
        </div>
      ))}
      <div className="linha-accoes">
        <Botao tamanho="pequeno" onClick={() => setLinhas((ls) => [...ls, { descricao: '', valor: '' }])}>
          Juntar linha
        </Botao>
      </div>
      <CampoTexto
        rotulo={tipo === 'SAIDA' ? 'Entregue a' : 'Recebido de'}
        value={beneficiario}
        aoMudar={setBeneficiario}
      />
    </Dialogo>
  );
}

function FechoZ({
  r,
  aoCancelar,
  aoFechar,
}: {
  r: ResumoCaixa;
  aoCancelar: () => void;
  aoFechar: (z: ResumoCaixa) => void;
}) {
  const [contagem, setContagem] = useState<Contagem>({});
  const [modos, setModos] = useState<Record<string, string>>({});
  const [observacoes, setObservacoes] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const confirmar = useConfirmar();
  const contado = totalContado(contagem);
  const outros = r.por_modo.filter((m) => m.codigo !== 'NU' && m.codigo !== 'CS' && m.codigo !== 'DE');

  const fechar = async () => {
    setErro(null);
    const contadoModos: Record<string, number> = {};
    for (const [k, v] of Object.entries(modos)) {
      const n = dinheiro(v);
      if (n !== null && v.trim() !== '') contadoModos[k] = n;
    }
    // A difference is said before the close, which cannot be undone; a blind close has none to say.
    const diferencas = diferencasDoFecho(r, contado.total, contadoModos);
    if (
      diferencas.length > 0 &&
      !(await confirmar({
        titulo: 'O contado não confere',
        texto: (
          <>
            <ul className="lista-simples">
              {diferencas.map((d) => (
                <li key={d.descricao}>
                  {d.descricao}: contado {kwanzas(d.contado)}, esperado {kwanzas(d.esperado)} (diferença{' '}
                  <strong data-diferenca-aviso>{kwanzas(d.contado - d.esperado)}</strong>).
                </li>
              ))}
            </ul>
            <p>Confira a contagem antes de fechar: o fecho não se desfaz.</p>
          </>
        ),
        confirmar: 'Fechar com a diferença',
      }))
    )
      return;
    setAEnviar(true);
    chamar('caixa.fechar', {
      contagem: Object.keys(contado.contagem).length > 0 ? contado.contagem : null,
      centimos: contado.centimos > 0 ? contado.centimos : null,
      valor_contado: contado.total,
      contado_modos: Object.keys(contadoModos).length > 0 ? contadoModos : null,
      observacoes: observacoes.trim() || null,
    })
      .then(aoFechar)
      .catch((e) => setErro(mensagemDeErro(e)))
      .finally(() => setAEnviar(false));
  };
  return (
    <Cartao titulo="Fecho de caixa (Z)">
      <p className="suave">Conte as notas e as moedas da gaveta; o total soma-se enquanto escreve.</p>
      <ErroFormulario mensagem={erro} />
      <div className="lado-a-lado">
        <table className="tabela contagem" aria-label="Contagem de notas e moedas">
          <thead>
            <tr>
              <th>Nota / moeda</th>
              <th className="num">Quantidade</th>
              <th className="num">Valor</th>
            </tr>
          </thead>
          <tbody>
            {DENOMINACOES.map((d) => {
              const q = contado.contagem[String(d)] ?? 0;
              return (
                <tr key={d}>
                  <td>{formatarNumero(d)} Kz</td>
                  <td>
                    <CampoTexto
                      rotulo={<span className="so-leitor">Quantidade de {d} Kz</span>}
                      inputMode="numeric"
                      autoComplete="off"
                      value={contagem[d] ?? ''}
                      aoMudar={(v) => setContagem((c) => ({ ...c, [d]: v }))}
                      // The close opens on the count: the button that opened it is gone.
                      autoFocus={d === DENOMINACOES[0]}
                      erro={contado.invalidas.includes(d) ? 'Número inteiro de peças.' : null}
                    />
                  </td>
                  <td className="num">{kwanzas(q * d * 100)}</td>
                </tr>
              );
            })}
            <tr>
              <td>Moedas de cêntimos</td>
              <td>
                <CampoDinheiro
                  rotulo={<span className="so-leitor">Valor das moedas de cêntimos</span>}
                  valor={contagem.centimos ?? ''}
                  aoMudar={(v) => setContagem((c) => ({ ...c, centimos: v }))}
                  minimo={0}
                  placeholder="0,00"
                />
              </td>
              <td className="num">{kwanzas(contado.centimos)}</td>
            </tr>
          </tbody>
          <tfoot>
            <tr>
              <th>Numerário contado</th>
              <th />
              <th className="num" data-contado>
                {kwanzas(contado.total)}
              </th>
            </tr>
          </tfoot>
        </table>
        <div className="principal">
          {outros.length > 0 && (
            <Cartao titulo="Outros modos contados">
              {outros.map((m) => (
                <CampoDinheiro
                  key={m.codigo}
                  rotulo={`${m.descricao} (Kz)`}
                  valor={modos[m.codigo] ?? ''}
                  aoMudar={(v) => setModos((x) => ({ ...x, [m.codigo]: v }))}
                  minimo={0}
                />
              ))}
            </Cartao>
          )}
          <CampoArea rotulo="Observações" value={observacoes} aoMudar={setObservacoes} rows={3} />
          <div className="linha-accoes">
            <Botao onClick={aoCancelar}>Voltar</Botao>
            <Botao
              variante="primario"
              aTrabalhar={aEnviar}
              disabled={contado.invalidas.length > 0 || contado.erroCentimos !== null}
              onClick={() => void fechar()}
            >
              Fechar caixa
            </Botao>
          </div>
        </div>
      </div>
    </Cartao>
  );
}

/** The Z report: what was expected, what was counted and the differences, mode by mode. */
function RelatorioZ({ r }: { r: ResumoCaixa }) {
  const s = r.sessao;
  return (
    <article className="relatorio-impressao relatorio-z" aria-label="Relatório Z">
      <Cartao titulo={`Relatório Z n.º ${s.numero_z ?? '—'}`}>
        <dl className="definicoes">
          <dt>Posto</dt>
          <dd>{s.posto ?? '—'}</dd>
          <dt>Operador</dt>
          <dd>{s.utilizador}</dd>
          <dt>Aberto</dt>
          <dd>{dataHora(s.aberta_em)}</dd>
          <dt>Fechado</dt>
          <dd>{dataHora(s.fechada_em)}</dd>
          <dt>Fundo de maneio</dt>
          <dd>{kwanzas(s.valor_inicial)}</dd>
          <dt>Documentos</dt>
          <dd>{r.documentos}</dd>
          <dt>Vendas e recibos</dt>
          <dd>{kwanzas(r.total_vendido)}</dd>
          <dt>Entradas / saídas</dt>
          <dd>
            {kwanzas(r.entradas)} / {kwanzas(r.saidas)}
          </dd>
        </dl>
        <table className="tabela" aria-label="Conferência do fecho">
          <thead>
            <tr>
              <th>Modo</th>
              <th className="num">Esperado</th>
              <th className="num">Contado</th>
              <th className="num">Diferença</th>
            </tr>
          </thead>
          <tbody>
            {r.conferencia.map((c) => (
              <tr key={c.codigo} className={c.diferenca ? 'com-erro' : undefined}>
                <td>{c.descricao}</td>
                <td className="num">{kwanzas(c.esperado)}</td>
                <td className="num">{kwanzas(c.contado)}</td>
                <td className="num" data-diferenca={c.codigo}>
                  {kwanzas(c.diferenca)}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {s.contagem && Object.keys(s.contagem).length > 0 && (
          <p className="suave">
            Contagem:{' '}
            {[
              ...DENOMINACOES.filter((d) => s.contagem?.[String(d)]).map(
                (d) => `${s.contagem?.[String(d)]} × ${formatarNumero(d)} Kz`,
              ),
              ...(s.contagem[CHAVE_CENTIMOS] ? [`${kwanzas(s.contagem[CHAVE_CENTIMOS])} em cêntimos`] : []),
            ].join(', ')}
          </p>
        )}
        {s.observacoes && <p>{s.observacoes}</p>}
      </Cartao>
    </article>
  );
}

function Sessoes() {
  const lista = useCarga('caixa.sessoes');
  const [aberta, setAberta] = useState<number | null>(null);
  const colunas: Coluna<SessaoLista>[] = [
    {
      chave: 'numero_z',
      titulo: 'Z',
      numerica: true,
      valor: (s) => s.numero_z ?? 0,
      mostrar: (s) => s.numero_z ?? '—',
    },
    { chave: 'posto', titulo: 'Posto', valor: (s) => s.posto ?? '—' },
    { chave: 'utilizador', titulo: 'Operador' },
    { chave: 'aberta_em', titulo: 'Aberto', semQuebra: true, mostrar: (s) => dataHora(s.aberta_em) },
    {
      chave: 'fechada_em',
      titulo: 'Fechado',
      semQuebra: true,
      prioridade: 2,
      mostrar: (s) => dataHora(s.fechada_em),
    },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (s) => (s.estado === 'ABERTA' ? <span className="chip ok">Aberto</span> : 'Fechado'),
    },
    {
      chave: 'total_vendido',
      titulo: 'Vendido',
      numerica: true,
      mostrar: (s) => (s.total_vendido === null ? '•••' : kwanzas(s.total_vendido)),
    },
  ];
  return (
    <>
      <Tabela
        rotulo="Sessões de caixa"
        colunas={colunas}
        carga={lista}
        chave={(s) => s.id}
        aoAbrir={(s) => setAberta(s.id)}
        vazio={<Vazio titulo="Ainda não houve sessões de caixa." />}
      />
      {aberta !== null && <DialogoSessao id={aberta} aoFechar={() => setAberta(null)} />}
    </>
  );
}

function DialogoSessao({ id, aoFechar }: { id: number; aoFechar: () => void }) {
  const carga = useCarga('caixa.obter', { id });
  // A voucher opens in place of the session, so that each prints alone.
  const [vale, setVale] = useState<number | null>(null);
  if (vale !== null) return <DialogoVerVale id={vale} aoFechar={() => setVale(null)} />;
  return (
    <Dialogo
      titulo="Sessão de caixa"
      aoFechar={aoFechar}
      largo
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          <Botao variante="primario" onClick={() => imprimir()}>
            Imprimir
          </Botao>
        </>
      }
    >
      <ComCarga carga={carga}>
        {(r) =>
          r.sessao.estado === 'ABERTA' ? (
            <Resumo r={r} />
          ) : (
            <>
              <RelatorioZ r={r} />
              <Movimentos movimentos={r.movimentos} aoVer={setVale} />
            </>
          )
        }
      </ComCarga>
    </Dialogo>
  );
}
