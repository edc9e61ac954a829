// The payroll's lookup tables and parameters: departments, functions and categories of the employee record;
// the legal rates (INSS), working days and hours, the overtime surcharge and the self-employed IRT rate; the
// IRT brackets; the tax incidences of the rubrics. The parameters, brackets and incidences are saved together.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  Caixa,
  CampoDinheiro,
  CampoNumero,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  formatarKz,
  formatarNumero,
  useAvisos,
  valorNumero,
} from '../../ui';
import { centimos } from './comum';
import type { ConfigRh, LinhaTabela, TabelasRh } from './metodos';

type NomeTabela = 'departamentos' | 'funcoes' | 'categorias';

const TABELAS: Array<{ nome: NomeTabela; titulo: string; singular: string }> = [
  { nome: 'departamentos', titulo: 'Departamentos', singular: 'departamento' },
  { nome: 'funcoes', titulo: 'Funções', singular: 'função' },
  { nome: 'categorias', titulo: 'Categorias', singular: 'categoria' },
];

/** A stored setting as the text of a number field ("22", "6.5" → "6,5"). */
const textoDe = (v: string | null) => (v === null || v.trim() === '' ? '' : formatarNumero(Number(v)));

interface LinhaEscalao {
  chave: number;
  de: string;
  ate: string;
  parcela_fixa: string;
  taxa: string;
  excesso: string;
}

let proxima = 1;

/** The brackets as typed, as the back end takes them; the first unreadable one gives its message. */
export function lerEscaloes(linhas: LinhaEscalao[]): { escaloes: ConfigRh['escaloes'] } | { erro: string } {
  const escaloes: ConfigRh['escaloes'] = [];
  for (const [i, l] of linhas.entries()) {
    const de = centimos(l.de);
    const ate = l.ate.trim() === '' ? null : centimos(l.ate);
    const parcela = centimos(l.parcela_fixa);
    const excesso = centimos(l.excesso);
    const taxa = l.taxa.trim() === '' ? 0 : valorNumero(l.taxa, { decimais: 4 });
    if (
      de === null ||
      parcela === null ||
      excesso === null ||
      taxa === null ||
      (l.ate.trim() !== '' && ate === null)
    )
      return { erro: `Escalão ${i + 1}: escreva os valores em números.` };
    escaloes.push({ de, ate, parcela_fixa: parcela, taxa, excesso });
  }
  return { escaloes };
}

export function Parametros() {
  const carga = useCarga('rh.tabelas');
  return <ComCarga carga={carga}>{(t) => <Conteudo t={t} recarregar={carga.recarregar} />}</ComCarga>;
}

function Conteudo({ t, recarregar }: { t: TabelasRh; recarregar: () => Promise<void> }) {
  const { tem } = useSessao();
  return (
    <>
      {tem('rh.funcionarios') && (
        <div className="graficos">
          {TABELAS.map((x) => (
            <ListaTabela key={x.nome} tabela={x} linhas={t[x.nome]} aoMudar={recarregar} />
          ))}
        </div>
      )}
      <FormParametros t={t} podeGuardar={tem('rh.configuracao')} aoGuardar={recarregar} />
    </>
  );
}

function ListaTabela({
  tabela,
  linhas,
  aoMudar,
}: {
  tabela: (typeof TABELAS)[number];
  linhas: LinhaTabela[];
  aoMudar: () => Promise<void>;
}) {
  const [editar, setEditar] = useState<LinhaTabela | 'nova' | null>(null);
  const [descricao, setDescricao] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const avisos = useAvisos();
  const abrir = (l: LinhaTabela | 'nova') => {
    setDescricao(l === 'nova' ? '' : l.descricao);
    setErro(null);
    setEditar(l);
  };
  return (
    <Cartao
      titulo={tabela.titulo}
      accoes={
        <Botao tamanho="pequeno" onClick={() => abrir('nova')}>
          Juntar
        </Botao>
      }
    >
      <ul className="lista-nomes" aria-label={tabela.titulo}>
        {linhas.map((l) => (
          <li key={l.id}>
            <span>{l.descricao}</span>
            <Botao tamanho="pequeno" variante="discreto" onClick={() => abrir(l)}>
              Mudar o nome
            </Botao>
          </li>
        ))}
      </ul>
      {editar && (
        <Dialogo
          titulo={editar === 'nova' ? `Novo ${tabela.singular}` : `Mudar o nome de ${editar.descricao}`}
          aoFechar={() => setEditar(null)}
          aoEnviar={() => {
            setErro(null);
            chamar('rh.tabelaGuardar', {
              tabela: tabela.nome,
              id: editar === 'nova' ? null : editar.id,
              descricao,
            })
              .then(async () => {
                setEditar(null);
                avisos.sucesso('Guardado.');
                await aoMudar();
              })
              .catch((e) => setErro(mensagemDeErro(e)));
          }}
          rodape={
            <>
              <BotaoCancelar aoCancelar={() => setEditar(null)} />
              <Botao variante="primario" type="submit">
                Guardar
              </Botao>
            </>
          }
        >
          <ErroFormulario mensagem={erro} />
          <CampoTexto rotulo="Descrição" value={descricao} aoMudar={setDescricao} />
        </Dialogo>
      )}
    </Cartao>
  );
}

function FormParametros({
  t,
  podeGuardar,
  aoGuardar,
}: {
  t: TabelasRh;
  podeGuardar: boolean;
  aoGuardar: () => Promise<void>;
}) {
  const p = t.parametros;
  const avisos = useAvisos();
  const [v, setV] = useState({
    inss_trabalhador: textoDe(p.inss_trabalhador),
    inss_empregador: textoDe(p.inss_empregador),
    dias_uteis: textoDe(p.dias_uteis),
    horas_dia: textoDe(p.horas_dia),
    acrescimo_horas_extra: textoDe(p.acrescimo_horas_extra),
    irt_independentes: textoDe(p.irt_independentes),
  });
  const [confirmada, setConfirmada] = useState(p.tabela_confirmada);
  const [escaloes, setEscaloes] = useState<LinhaEscalao[]>(() =>
    t.escaloes.map((e) => ({
      chave: proxima++,
      de: formatarKz(e.de),
      ate: e.ate === null ? '' : formatarKz(e.ate),
      parcela_fixa: formatarKz(e.parcela_fixa),
      taxa: formatarNumero(e.taxa),
      excesso: formatarKz(e.excesso),
    })),
  );
  const [rubricas, setRubricas] = useState(() =>
    t.rubricas.map((r) => ({ ...r, isento: formatarKz(r.isento_irt_ate) })),
  );
  const [erro, setErro] = useState<string | null>(null);
  const [aGuardar, setAGuardar] = useState(false);
  const mudar = (k: keyof typeof v) => (x: string) => setV((a) => ({ ...a, [k]: x }));
  const mudarEscalao = (chave: number, m: Partial<LinhaEscalao>) =>
    setEscaloes((ls) => ls.map((l) => (l.chave === chave ? { ...l, ...m } : l)));

  const guardar = async () => {
    setErro(null);
    const n = (x: string) => valorNumero(x, { decimais: 4 });
    const numeros = {
      inss_trabalhador: n(v.inss_trabalhador),
      inss_empregador: n(v.inss_empregador),
      dias_uteis: n(v.dias_uteis),
      horas_dia: n(v.horas_dia),
      acrescimo_horas_extra: n(v.acrescimo_horas_extra),
    };
    if (Object.values(numeros).some((x) => x === null))
      return setErro('Escreva as taxas, os dias e as horas em números.');
    const lidos = lerEscaloes(escaloes);
    if ('erro' in lidos) return setErro(lidos.erro);
    const irt = n(v.irt_independentes);
    const isentos = rubricas.map((r) => centimos(r.isento));
    if (isentos.some((x) => x === null))
      return setErro('Escreva em kwanzas a parte isenta de IRT das rubricas.');
    setAGuardar(true);
    try {
      await chamar('rh.configGuardar', {
        ...(numeros as Record<keyof typeof numeros, number>),
        tabela_confirmada: confirmada,
        ...(irt !== null ? { irt_independentes: irt } : {}),
        escaloes: lidos.escaloes,
        rubricas: rubricas.map((r, i) => ({
          codigo: r.codigo,
          incide_inss: !!r.incide_inss,
          incide_irt: !!r.incide_irt,
          isento_irt_ate: isentos[i] ?? 0,
        })),
      });
      avisos.sucesso('Parâmetros de salários guardados.');
      await aoGuardar();
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAGuardar(false);
    }
  };

  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void guardar();
      }}
    >
      <fieldset disabled={!podeGuardar} className="sem-moldura">
        <Cartao titulo="Parâmetros">
          {!p.tabela_confirmada && (
            <p className="aviso-texto" role="note">
              Confirme que as taxas e a tabela de IRT são as que estão em vigor antes do primeiro
              processamento.
            </p>
          )}
          <div className="grelha-3">
            <CampoNumero
              rotulo="INSS do trabalhador (%)"
              name="inss_trabalhador"
              valor={v.inss_trabalhador}
              aoMudar={mudar('inss_trabalhador')}
              decimais={4}
            />
            <CampoNumero
              rotulo="INSS da empresa (%)"
              name="inss_empregador"
              valor={v.inss_empregador}
              aoMudar={mudar('inss_empregador')}
              decimais={4}
            />
            <CampoNumero
              rotulo="IRT de trabalhadores por conta própria (%)"
              name="irt_independentes"
              valor={v.irt_independentes}
              aoMudar={mudar('irt_independentes')}
              decimais={4}
              minimo={0}
              maximo={100}
            />
            <CampoNumero
              rotulo="Dias úteis por mês"
              name="dias_uteis"
              valor={v.dias_uteis}
              aoMudar={mudar('dias_uteis')}
              decimais={2}
            />
            <CampoNumero
              rotulo="Horas por dia"
              name="horas_dia"
              valor={v.horas_dia}
              aoMudar={mudar('horas_dia')}
              decimais={2}
            />
            <CampoNumero
              rotulo="Acréscimo das horas extra (%)"
              name="acrescimo_horas_extra"
              valor={v.acrescimo_horas_extra}
              aoMudar={mudar('acrescimo_horas_extra')}
              decimais={4}
            />
          </div>
          <Caixa
            rotulo="As taxas e a tabela de IRT estão confirmadas"
            marcada={confirmada}
            aoMudar={setConfirmada}
          />
        </Cartao>

        <Cartao
          titulo="Tabela de IRT (grupo A)"
          accoes={
            <Botao
              tamanho="pequeno"
              onClick={() =>
                setEscaloes((ls) => [
                  ...ls,
                  { chave: proxima++, de: '', ate: '', parcela_fixa: '0,00', taxa: '0', excesso: '0,00' },
                ])
              }
            >
              Juntar escalão
            </Botao>
          }
        >
          <div className="tabela-envolta">
            <table className="tabela tabela-editavel" aria-label="Escalões de IRT">
              <thead>
                <tr>
                  <th>De (Kz)</th>
                  <th>Até (Kz)</th>
                  <th>Parcela fixa (Kz)</th>
                  <th>Taxa (%)</th>
                  <th>Sobre o excesso de (Kz)</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {escaloes.map((e, i) => (
                  <tr key={e.chave}>
                    <td>
                      <CampoDinheiro
                        rotulo={`De, escalão ${i + 1}`}
                        valor={e.de}
                        aoMudar={(x) => mudarEscalao(e.chave, { de: x })}
                      />
                    </td>
                    <td>
                      <CampoDinheiro
                        rotulo={`Até, escalão ${i + 1}`}
                        valor={e.ate}
                        aoMudar={(x) => mudarEscalao(e.chave, { ate: x })}
                        placeholder="sem limite"
                      />
                    </td>
                    <td>
                      <CampoDinheiro
                        rotulo={`Parcela fixa, escalão ${i + 1}`}
                        valor={e.parcela_fixa}
                        aoMudar={(x) => mudarEscalao(e.chave, { parcela_fixa: x })}
                      />
                    </td>
                    <td>
                      <CampoNumero
                        rotulo={`Taxa, escalão ${i + 1}`}
                        valor={e.taxa}
                        decimais={4}
                        aoMudar={(x) => mudarEscalao(e.chave, { taxa: x })}
                      />
                    </td>
                    <td>
                      <CampoDinheiro
                        rotulo={`Excesso, escalão ${i + 1}`}
                        valor={e.excesso}
                        aoMudar={(x) => mudarEscalao(e.chave, { excesso: x })}
                      />
                    </td>
                    <td>
                      <Botao
                        tamanho="pequeno"
                        variante="discreto"
                        aria-label={`Retirar o escalão ${i + 1}`}
                        onClick={() => setEscaloes((ls) => ls.filter((l) => l.chave !== e.chave))}
                      >
                        ✕
                      </Botao>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </Cartao>

        <Cartao titulo="Incidência das rubricas">
          <div className="tabela-envolta">
            <table className="tabela tabela-editavel" aria-label="Incidência das rubricas">
              <thead>
                <tr>
                  <th>Rubrica</th>
                  <th>INSS</th>
                  <th>IRT</th>
                  <th>Isento de IRT até (Kz/mês)</th>
                </tr>
              </thead>
              <tbody>
                {rubricas.map((r, i) => (
                  <tr key={r.codigo}>
                    <td>
                      {r.codigo} {r.descricao}
                      {r.tipo === 'DESCONTO' && <span className="suave"> (desconto)</span>}
                    </td>
                    <td>
                      <Caixa
                        rotulo={<span className="so-leitor">Incide INSS em {r.descricao}</span>}
                        marcada={!!r.incide_inss}
                        aoMudar={(x) =>
                          setRubricas((rs) =>
                            rs.map((y, k) => (k === i ? { ...y, incide_inss: x ? 1 : 0 } : y)),
                          )
                        }
                      />
                    </td>
                    <td>
                      <Caixa
                        rotulo={<span className="so-leitor">Incide IRT em {r.descricao}</span>}
                        marcada={!!r.incide_irt}
                        aoMudar={(x) =>
                          setRubricas((rs) =>
                            rs.map((y, k) => (k === i ? { ...y, incide_irt: x ? 1 : 0 } : y)),
                          )
                        }
                      />
                    </td>
                    <td>
                      <CampoDinheiro
                        rotulo={`Isento de IRT até, ${r.descricao}`}
                        valor={r.isento}
                        minimo={0}
                        aoMudar={(x) =>
                          setRubricas((rs) => rs.map((y, k) => (k === i ? { ...y, isento: x } : y)))
                        }
                      />
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </Cartao>
      </fieldset>
      <ErroFormulario mensagem={erro} />
      {podeGuardar && (
        <div className="linha-accoes fim">
          <Botao variante="primario" type="submit" aTrabalhar={aGuardar}>
            Guardar os parâmetros
          </Botao>
        </div>
      )}
    </form>
  );
}
