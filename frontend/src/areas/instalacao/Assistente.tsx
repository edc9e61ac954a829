// The first-run wizard: company, administrator, sector and mode, palette, currencies accepted at the point of
// sale and the starter catalogue, sent in one "setup.inicializar" call. Each step checks what it can before
// moving on; what the back end refuses is shown on the step it concerns.
import { useEffect, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { MODOS, MOEDAS_POS, PROVINCIAS, RAMOS, REGIMES_IVA } from '../../estado/constantes';
import {
  PASSOS,
  errosDoPasso,
  novosDados,
  paramsInicializar,
  passoDoErro,
  type Artigo,
  type DadosAssistente,
} from './dados';
import {
  Botao,
  Caixa,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  EscolhaCores,
  ErroFormulario,
  aplicarCores,
  contagem,
} from '../../ui';
import { DialogoRestauro } from '../sistema/Restauro';
import './instalacao.css';

export function Assistente({ aoConcluir }: { aoConcluir: (login: string) => void }) {
  const [passo, setPasso] = useState(0);
  const [d, setD] = useState<DadosAssistente>(novosDados);
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erroGeral, setErroGeral] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const [restaurar, setRestaurar] = useState(false);

  useEffect(() => {
    document.title = 'Instalação — Vormali';
  }, []);
  useEffect(() => {
    if (d.cores.paleta !== 'personalizada' || errosDoPasso(3, d).cores === undefined) aplicarCores(d.cores);
  }, [d.cores]);
  useEffect(() => {
    document
      .querySelector<HTMLElement>(
        '.painel-entrada input, .painel-entrada select, .painel-entrada [role=radio][tabindex="0"]',
      )
      ?.focus();
  }, [passo]);

  // Errors shown on the step are checked again as the user types, so that each goes once it is mended.
  useEffect(() => {
    setErros((e) => (Object.keys(e).length ? errosDoPasso(passo, d) : e));
  }, [d, passo]);

  const emp = <K extends keyof DadosAssistente['empresa']>(k: K, v: string) =>
    setD((x) => ({ ...x, empresa: { ...x.empresa, [k]: v } }));
  const adm = <K extends keyof DadosAssistente['admin']>(k: K, v: string) =>
    setD((x) => ({ ...x, admin: { ...x.admin, [k]: v } }));

  const avancar = () => {
    const e = errosDoPasso(passo, d);
    setErros(e);
    setErroGeral(null);
    if (Object.keys(e).length === 0) setPasso((p) => Math.min(p + 1, PASSOS.length - 1));
  };

  const concluir = async () => {
    for (let p = 0; p < PASSOS.length - 1; p++) {
      const e = errosDoPasso(p, d);
      if (Object.keys(e).length) {
        setErros(e);
        setPasso(p);
        return;
      }
    }
    setAEnviar(true);
    setErroGeral(null);
    try {
      await chamar('setup.inicializar', paramsInicializar(d));
      aoConcluir(d.admin.login.trim());
    } catch (e) {
      const m = mensagemDeErro(e);
      setPasso(passoDoErro(m));
      setErroGeral(m);
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <div className="ecra-entrada">
      <div className="painel-entrada assistente">
        <div className="logotipo">Bem-vindo ao Vormali</div>
        <p className="subtitulo">Vamos preparar esta instalação. Só se faz uma vez.</p>
        <p className="nota">
          Já tinha o Vormali noutro computador?{' '}
          <Botao variante="discreto" tamanho="pequeno" onClick={() => setRestaurar(true)}>
            Restaurar uma cópia de segurança
          </Botao>
        </p>
        {restaurar && <DialogoRestauro instalacao aoFechar={() => setRestaurar(false)} />}
        <ol className="passos" aria-label="Passos da instalação">
          {PASSOS.map((p, i) => (
            <li
              key={p}
              aria-current={i === passo ? 'step' : undefined}
              className={i < passo ? 'feito' : undefined}
            >
              {i + 1}. {p}
            </li>
          ))}
        </ol>
        <form
          noValidate
          className="assistente-formulario"
          onSubmit={(e) => {
            e.preventDefault();
            if (passo === PASSOS.length - 1) void concluir();
            else avancar();
          }}
        >
          <div className="assistente-corpo">
            <h2 className="passo-titulo">{PASSOS[passo]}</h2>
            <ErroFormulario mensagem={erroGeral} />

            {passo === 0 && (
              <>
                <div className="grelha-2">
                  <CampoTexto
                    rotulo="Nome da empresa"
                    name="nome"
                    value={d.empresa.nome}
                    aoMudar={(v) => emp('nome', v)}
                    erro={erros.nome}
                  />
                  <CampoTexto
                    rotulo="NIF"
                    name="nif"
                    value={d.empresa.nif}
                    aoMudar={(v) => emp('nif', v)}
                    erro={erros.nif}
                    inputMode="numeric"
                  />
                  <CampoTexto
                    rotulo="Designação comercial (opcional)"
                    name="designacao_comercial"
                    value={d.empresa.designacao_comercial}
                    aoMudar={(v) => emp('designacao_comercial', v)}
                  />
                  <CampoSelecao
                    rotulo="Regime de IVA"
                    name="regime_iva"
                    value={d.empresa.regime_iva}
                    aoMudar={(v) => emp('regime_iva', v)}
                    opcoes={REGIMES_IVA}
                  />
                  <CampoTexto
                    rotulo="Endereço"
                    name="endereco"
                    value={d.empresa.endereco}
                    aoMudar={(v) => emp('endereco', v)}
                  />
                  <CampoTexto
                    rotulo="Localidade"
                    name="localidade"
                    value={d.empresa.localidade}
                    aoMudar={(v) => emp('localidade', v)}
                  />
                  <CampoSelecao
                    rotulo="Província"
                    name="provincia"
                    value={d.empresa.provincia}
                    aoMudar={(v) => emp('provincia', v)}
                    opcoes={PROVINCIAS.map((p) => ({ valor: p, rotulo: p }))}
                  />
                  <CampoTexto
                    rotulo="Telefone"
                    name="telefone"
                    type="tel"
                    value={d.empresa.telefone}
                    aoMudar={(v) => emp('telefone', v)}
                  />
                  <CampoTexto
                    rotulo="Email"
                    name="email"
                    type="email"
                    value={d.empresa.email}
                    aoMudar={(v) => emp('email', v)}
                  />
                  <CampoTexto
                    rotulo="Nome deste posto (opcional)"
                    name="posto"
                    value={d.posto}
                    aoMudar={(v) => setD((x) => ({ ...x, posto: v }))}
                    placeholder="Posto#1"
                    ajuda="Como este computador aparece no fecho de caixa (Z) e nos relatórios, por exemplo «Caixa 1»."
                  />
                </div>
              </>
            )}

            {passo === 1 && (
              <>
                <p className="nota">
                  O administrador tem todas as permissões e cria depois os outros utilizadores.
                </p>
                <div className="grelha-2">
                  <CampoTexto
                    rotulo="Nome"
                    name="admin_nome"
                    value={d.admin.nome}
                    aoMudar={(v) => adm('nome', v)}
                    erro={erros.admin_nome}
                  />
                  <CampoTexto
                    rotulo="Utilizador"
                    name="admin_login"
                    autoCapitalize="none"
                    spellCheck={false}
                    value={d.admin.login}
                    aoMudar={(v) => adm('login', v)}
                    erro={erros.admin_login}
                  />
                  <CampoTexto
                    rotulo="Senha"
                    name="admin_senha"
                    type="password"
                    autoComplete="new-password"
                    value={d.admin.senha}
                    aoMudar={(v) => adm('senha', v)}
                    erro={erros.admin_senha}
                    ajuda="Pelo menos 4 caracteres."
                  />
                  <CampoTexto
                    rotulo="Repita a senha"
                    name="admin_confirmar"
                    type="password"
                    autoComplete="new-password"
                    value={d.admin.confirmar}
                    aoMudar={(v) => adm('confirmar', v)}
                    erro={erros.admin_confirmar}
                  />
                </div>
              </>
            )}

            {passo === 2 && (
              <>
                <CampoSelecao
                  rotulo="Ramo de actividade"
                  name="ramo"
                  value={d.ramo}
                  aoMudar={(v) => setD((x) => ({ ...x, ramo: v }))}
                  opcoes={RAMOS.map((r) => ({ valor: r.codigo, rotulo: r.rotulo }))}
                  ajuda="Diz ao programa que dados dos artigos interessam (por exemplo o ISBN numa livraria)."
                />
                <fieldset className="permissoes-grupo">
                  <legend>Tipo de gestão</legend>
                  {MODOS.map((m) => (
                    <label key={m.codigo} className="caixa">
                      <input
                        type="radio"
                        name="modo"
                        value={m.codigo}
                        checked={d.modo === m.codigo}
                        onChange={() => setD((x) => ({ ...x, modo: m.codigo }))}
                      />
                      <span>
                        {m.rotulo}
                        <small>{m.ajuda}</small>
                      </span>
                    </label>
                  ))}
                </fieldset>
              </>
            )}

            {passo === 3 && (
              <>
                <p className="nota">
                  As cores de todos os ecrãs. Pode mudá-las mais tarde em Configuração → Aparência.
                </p>
                <EscolhaCores
                  valor={d.cores}
                  aoMudar={(c) => setD((x) => ({ ...x, cores: c }))}
                  erro={erros.cores}
                />
              </>
            )}

            {passo === 4 && (
              <>
                <p className="nota">
                  Moedas estrangeiras que o ponto de venda aceita em numerário, com o câmbio do dia (quantos
                  kwanzas vale 1). Pode deixar todas por marcar.
                </p>
                {MOEDAS_POS.map((m) => {
                  const v = d.moedas[m.codigo];
                  const mudar = (x: Partial<typeof v>) =>
                    setD((y) => ({ ...y, moedas: { ...y.moedas, [m.codigo]: { ...v, ...x } } }));
                  return (
                    <div key={m.codigo} className="grelha-2 centrada">
                      <Caixa
                        rotulo={`${m.descricao} (${m.codigo})`}
                        name={'moeda_' + m.codigo}
                        marcada={v.usar}
                        aoMudar={(u) => mudar({ usar: u })}
                      />
                      {v.usar ? (
                        <CampoNumero
                          rotulo={`Câmbio de 1 ${m.codigo} em Kz`}
                          name={'cambio_' + m.codigo}
                          decimais={6}
                          minimo={0}
                          valor={v.cambio}
                          aoMudar={(c) => mudar({ cambio: c })}
                          erro={erros['moeda_' + m.codigo]}
                        />
                      ) : (
                        <span />
                      )}
                    </div>
                  );
                })}
              </>
            )}

            {passo === 5 && (
              <>
                <p className="nota">
                  Opcional: algumas famílias e artigos para começar a vender já. Preços sem IVA, em kwanzas.
                </p>
                <div className="campo">
                  <label htmlFor="assist-familias">Famílias (uma por linha)</label>
                  <textarea
                    id="assist-familias"
                    name="familias"
                    className="entrada"
                    rows={2}
                    value={d.familias}
                    onChange={(e) => setD((x) => ({ ...x, familias: e.target.value }))}
                  />
                </div>
                <div className="artigos-iniciais" role="group" aria-label="Artigos iniciais">
                  <div className="artigo-linha artigo-cabeca" aria-hidden="true">
                    <span>Referência</span>
                    <span>Descrição</span>
                    <span>Família</span>
                    <span>Preço (Kz)</span>
                    <span>Tipo</span>
                    <span />
                  </div>
                  {d.artigos.map((a, i) => {
                    const mudar = (x: Partial<Artigo>) =>
                      setD((y) => ({
                        ...y,
                        artigos: y.artigos.map((b, j) => (j === i ? { ...b, ...x } : b)),
                      }));
                    const n = i + 1;
                    return (
                      <div key={i} className="artigo-linha">
                        <CampoTexto
                          className="rotulo-oculto"
                          rotulo={`Referência do artigo ${n}`}
                          value={a.referencia}
                          aoMudar={(v) => mudar({ referencia: v })}
                          erro={erros[`artigo_${i}_referencia`]}
                          autoCapitalize="none"
                          spellCheck={false}
                        />
                        <CampoTexto
                          className="rotulo-oculto"
                          rotulo={`Descrição do artigo ${n}`}
                          value={a.descricao}
                          aoMudar={(v) => mudar({ descricao: v })}
                          erro={erros[`artigo_${i}_descricao`]}
                        />
                        <CampoTexto
                          className="rotulo-oculto"
                          rotulo={`Família do artigo ${n}`}
                          value={a.familia}
                          aoMudar={(v) => mudar({ familia: v })}
                        />
                        <CampoDinheiro
                          className="rotulo-oculto"
                          rotulo={`Preço do artigo ${n}`}
                          minimo={0}
                          valor={a.preco}
                          aoMudar={(v) => mudar({ preco: v })}
                          erro={erros[`artigo_${i}_preco`]}
                        />
                        <CampoSelecao
                          className="rotulo-oculto"
                          rotulo={`Tipo do artigo ${n}`}
                          value={a.tipo}
                          aoMudar={(v) => mudar({ tipo: v as 'P' | 'S' })}
                          opcoes={[
                            { valor: 'P', rotulo: 'Produto' },
                            { valor: 'S', rotulo: 'Serviço' },
                          ]}
                        />
                        <Botao
                          variante="discreto"
                          tamanho="pequeno"
                          aria-label={`Retirar o artigo ${n}`}
                          onClick={() =>
                            setD((y) => ({ ...y, artigos: y.artigos.filter((_, j) => j !== i) }))
                          }
                        >
                          ✕
                        </Botao>
                      </div>
                    );
                  })}
                </div>
                <div className="linha-accoes">
                  <Botao
                    tamanho="pequeno"
                    onClick={() =>
                      setD((y) => ({
                        ...y,
                        artigos: [
                          ...y.artigos,
                          { referencia: '', descricao: '', familia: '', preco: '', tipo: 'P' },
                        ],
                      }))
                    }
                  >
                    Juntar artigo
                  </Botao>
                </div>
              </>
            )}

            {passo === 6 && (
              <dl className="definicoes">
                <dt>Empresa</dt>
                <dd>
                  {d.empresa.nome} — NIF {d.empresa.nif}
                </dd>
                <dt>Administrador</dt>
                <dd>
                  {d.admin.nome} ({d.admin.login})
                </dd>
                <dt>Actividade</dt>
                <dd>
                  {RAMOS.find((r) => r.codigo === d.ramo)?.rotulo} ·{' '}
                  {MODOS.find((m) => m.codigo === d.modo)?.rotulo}
                </dd>
                <dt>Moedas no ponto de venda</dt>
                <dd>
                  {Object.entries(d.moedas)
                    .filter(([, m]) => m.usar)
                    .map(([c, m]) => `${c} a ${m.cambio} Kz`)
                    .join(', ') || 'Só kwanzas'}
                </dd>
                <dt>Catálogo inicial</dt>
                <dd>
                  {(() => {
                    const p = paramsInicializar(d).base;
                    return p
                      ? `${contagem(p.familias.length, 'família', 'famílias')}, ${contagem(p.artigos.length, 'artigo', 'artigos')}`
                      : 'Nenhum';
                  })()}
                </dd>
              </dl>
            )}
          </div>
          <div className="linha-accoes separadas assistente-rodape">
            <Botao
              variante="discreto"
              disabled={passo === 0 || aEnviar}
              onClick={() => {
                setErros({});
                setPasso((p) => p - 1);
              }}
            >
              Anterior
            </Botao>
            <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
              {passo === PASSOS.length - 1 ? 'Concluir a instalação' : 'Seguinte'}
            </Botao>
          </div>
        </form>
      </div>
    </div>
  );
}
