// Electronic invoicing: the settings (the keys are read from PEM files and, like the password, never shown
// back: the screen only says whether each is stored), the sending queue with its states and errors (resend,
// correct a rejected document, run the queue now) and the series of the tax authority.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  RodapeGuardar,
  Separadores,
  Tabela,
  Vazio,
  dataHora,
  isoParaData,
  kwanzas,
  useAvisos,
  useFormulario,
  valorNumero,
  type Coluna,
} from '../../ui';
import { ERROS_DE_CAMPO, type Envio, type EstadoFe } from './metodos';

export const ESTADOS_ENVIO: Record<string, string> = {
  PENDENTE: 'Pendente',
  ENVIADO: 'Enviado',
  VALIDO: 'Válido',
  INVALIDO: 'Rejeitado',
};

/** The errors of a queue row: a JSON list of texts as stored, or the text itself. */
export function errosDoEnvio(erros: string | null): string[] {
  if (!erros) return [];
  try {
    const v: unknown = JSON.parse(erros);
    if (Array.isArray(v)) return v.map((x) => (typeof x === 'string' ? x : JSON.stringify(x)));
  } catch {
    // stored as plain text
  }
  return [erros];
}

export function Fe() {
  const { tem } = useSessao();
  const separadores = [
    ...(tem('sistema.fe') ? [{ chave: 'config', titulo: 'Configuração' }] : []),
    ...(tem('relatorios.ver') ? [{ chave: 'fila', titulo: 'Fila de envio' }] : []),
    ...(tem('sistema.fe') ? [{ chave: 'series', titulo: 'Séries da AGT' }] : []),
  ];
  const [separador, setSeparador] = useState(separadores[0]?.chave ?? 'fila');
  return (
    <>
      <CabecalhoPagina
        titulo="Facturação electrónica"
        descricao="A comunicação das facturas à AGT: as credenciais, a fila de envio e as séries atribuídas."
      />
      <Separadores
        rotulo="Facturação electrónica"
        actual={separador}
        aoMudar={setSeparador}
        lista={separadores}
      />
      {separador === 'config' && <Configuracao />}
      {separador === 'fila' && <Fila />}
      {separador === 'series' && <SeriesAgt />}
    </>
  );
}

function lerFicheiro(f: File): Promise<string> {
  return f.text();
}

function Configuracao() {
  const estado = useCarga('fe.estado');
  return <ComCarga carga={estado}>{(e) => <FormularioFe e={e} recarregar={estado.recarregar} />}</ComCarga>;
}

function FormularioFe({ e, recarregar }: { e: EstadoFe; recarregar: () => Promise<void> }) {
  const avisos = useAvisos();
  const [chaves, setChaves] = useState<{ software: string | null; contribuinte: string | null }>({
    software: null,
    contribuinte: null,
  });
  const [erroChave, setErroChave] = useState<string | null>(null);
  const f = useFormulario(
    {
      ativo: e.ativo,
      ambiente: e.ambiente,
      utilizador: e.utilizador,
      senha: '',
      numero_validacao: e.numero_validacao,
      produto: e.produto,
      estabelecimento: e.estabelecimento,
    },
    { errosDoServidor: ERROS_DE_CAMPO['fe.guardar'] },
  );
  const v = f.valores;
  const ficheiro = (qual: 'software' | 'contribuinte') => async (ev: React.ChangeEvent<HTMLInputElement>) => {
    const ficheiro = ev.target.files?.[0];
    ev.target.value = '';
    if (!ficheiro) return;
    setErroChave(null);
    const texto = await lerFicheiro(ficheiro);
    if (!texto.includes('-----BEGIN')) {
      setErroChave(`O ficheiro ${ficheiro.name} não é uma chave PEM.`);
      return;
    }
    setChaves((c) => ({ ...c, [qual]: texto }));
  };
  const estadoChave = (guardada: boolean, nova: string | null) =>
    nova
      ? 'Nova chave lida do ficheiro (guarda-se ao guardar).'
      : guardada
        ? 'Chave guardada.'
        : 'Sem chave.';
  return (
    <>
      <div className="numeros-resumo" aria-label="Estado da fila">
        {['PENDENTE', 'ENVIADO', 'VALIDO', 'INVALIDO'].map((k) => (
          <div className="numero-resumo" key={k}>
            <small>{ESTADOS_ENVIO[k]}</small>
            <strong>{e.contagem.find((c) => c.estado === k)?.n ?? 0}</strong>
          </div>
        ))}
      </div>
      <Cartao titulo="Credenciais e chaves">
        <form
          noValidate
          onSubmit={(ev) => {
            ev.preventDefault();
            void f.enviar(async (x) => {
              await chamar('fe.guardar', {
                ativo: x.ativo,
                ambiente: x.ambiente,
                utilizador: x.utilizador,
                senha: x.senha === '' ? null : x.senha,
                numero_validacao: x.numero_validacao,
                produto: x.produto.trim() || null,
                estabelecimento: x.estabelecimento,
                chave_software: chaves.software,
                chave_contribuinte: chaves.contribuinte,
              });
              setChaves({ software: null, contribuinte: null });
              avisos.sucesso('Configuração da facturação electrónica guardada.');
              await recarregar();
            });
          }}
        >
          <ErroFormulario mensagem={f.erroGeral ?? erroChave} />
          <p className="suave">
            NIF da empresa {e.nif || '—'} · versão {e.versao} · serviço {e.endereco}
            {e.desde ? ` · ligada desde ${isoParaData(e.desde)}` : ''}
          </p>
          <Caixa
            rotulo="Comunicar as facturas à AGT"
            marcada={v.ativo}
            aoMudar={(x) => f.mudar('ativo', x)}
          />
          <div className="grelha-2">
            <CampoSelecao
              rotulo="Ambiente"
              name="ambiente"
              value={v.ambiente}
              aoMudar={(x) => f.mudar('ambiente', x as 'HML')}
              erro={f.erros.ambiente}
              opcoes={[
                { valor: 'HML', rotulo: 'Homologação (testes)' },
                { valor: 'PROD', rotulo: 'Produção' },
              ]}
            />
            <CampoTexto
              rotulo="Estabelecimento"
              name="estabelecimento"
              value={v.estabelecimento}
              aoMudar={(x) => f.mudar('estabelecimento', x)}
            />
            <CampoTexto
              rotulo="Utilizador dado pela AGT"
              name="utilizador"
              value={v.utilizador}
              autoComplete="off"
              aoMudar={(x) => f.mudar('utilizador', x)}
              erro={f.erros.utilizador}
            />
            <CampoTexto
              rotulo="Senha"
              name="senha"
              type="password"
              autoComplete="new-password"
              value={v.senha}
              aoMudar={(x) => f.mudar('senha', x)}
              ajuda={e.senha ? 'Guardada. Em branco mantém-se.' : 'Ainda sem senha.'}
            />
            <CampoTexto
              rotulo="Número de validação do software"
              name="numero_validacao"
              value={v.numero_validacao}
              aoMudar={(x) => f.mudar('numero_validacao', x)}
              erro={f.erros.numero_validacao}
            />
            <CampoTexto
              rotulo="Produto"
              name="produto"
              value={v.produto}
              aoMudar={(x) => f.mudar('produto', x)}
            />
            <div className="campo">
              <label htmlFor="fe-chave-software">Chave privada do produtor do software (PEM)</label>
              <input
                id="fe-chave-software"
                type="file"
                accept=".pem,.key,.txt"
                onChange={ficheiro('software')}
              />
              <span className="ajuda" data-chave-software>
                {estadoChave(e.chave_software, chaves.software)}
              </span>
            </div>
            <div className="campo">
              <label htmlFor="fe-chave-contribuinte">Chave privada do contribuinte (PEM)</label>
              <input
                id="fe-chave-contribuinte"
                type="file"
                accept=".pem,.key,.txt"
                onChange={ficheiro('contribuinte')}
              />
              <span className="ajuda">{estadoChave(e.chave_contribuinte, chaves.contribuinte)}</span>
            </div>
          </div>
          <div className="linha-accoes fim">
            <Botao variante="primario" type="submit" aTrabalhar={f.aEnviar}>
              Guardar
            </Botao>
          </div>
        </form>
      </Cartao>
    </>
  );
}

function Fila() {
  const { tem } = useSessao();
  const gerir = tem('sistema.fe');
  const [estado, setEstado] = useState('');
  const lista = useCarga('fe.envios', { estado: estado || null });
  const avisos = useAvisos();
  const [aProcessar, setAProcessar] = useState(false);
  const [corrigir, setCorrigir] = useState<Envio | null>(null);

  const processar = async () => {
    setAProcessar(true);
    try {
      const r = await chamar('fe.processar');
      if (!r.ativo) avisos.erro('A facturação electrónica está desligada.');
      else {
        avisos.sucesso(`Enviados ${r.enviados ?? 0}, validados ${r.validados ?? 0}.`);
        for (const a of r.avisos ?? []) avisos.erro(a);
      }
    } catch (e) {
      avisos.erro(mensagemDeErro(e));
    } finally {
      setAProcessar(false);
      await lista.recarregar();
    }
  };

  const colunas: Coluna<Envio>[] = [
    { chave: 'numero_doc', titulo: 'Documento', semQuebra: true },
    { chave: 'data_emissao', titulo: 'Data', semQuebra: true, mostrar: (x) => isoParaData(x.data_emissao) },
    { chave: 'entidade_nome', titulo: 'Cliente', prioridade: 2 },
    { chave: 'total', titulo: 'Total', numerica: true, semQuebra: true, mostrar: (x) => kwanzas(x.total) },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (x) => (
        <span className={'chip' + (x.estado === 'INVALIDO' ? ' mau' : '')}>
          {ESTADOS_ENVIO[x.estado] ?? x.estado}
        </span>
      ),
    },
    {
      chave: 'erros',
      titulo: 'Erros',
      prioridade: 2,
      valor: (x) => errosDoEnvio(x.erros).join('; '),
      mostrar: (x) => (
        <ul className="lista-simples">
          {errosDoEnvio(x.erros).map((t, i) => (
            <li key={i}>{t}</li>
          ))}
        </ul>
      ),
    },
    { chave: 'tentativas', titulo: 'Tentativas', numerica: true, prioridade: 3 },
    { chave: 'enviado_em', titulo: 'Enviado', prioridade: 3, mostrar: (x) => dataHora(x.enviado_em) },
  ];
  return (
    <>
      <div className="linha-accoes topo separadas">
        <CampoSelecao
          rotulo="Estado"
          value={estado}
          aoMudar={setEstado}
          opcoes={[
            { valor: '', rotulo: 'Todos' },
            ...Object.entries(ESTADOS_ENVIO).map(([valor, rotulo]) => ({ valor, rotulo })),
          ]}
        />
        {gerir && (
          <Botao variante="primario" aTrabalhar={aProcessar} onClick={() => void processar()}>
            Enviar agora
          </Botao>
        )}
      </div>
      <Tabela
        rotulo="Fila de envio à AGT"
        colunas={colunas}
        carga={lista}
        chave={(x) => x.id}
        aoAbrir={(x) => navegar('/documentos/' + x.documento_id)}
        vazio={<Vazio titulo="Nenhum documento na fila." />}
        accoes={
          gerir
            ? (x) => (
                <span className="linha-accoes-tabela">
                  {(x.estado === 'PENDENTE' || x.estado === 'ENVIADO') && (
                    <Botao
                      tamanho="pequeno"
                      onClick={async () => {
                        try {
                          await chamar('fe.reenviar', { documento_id: x.documento_id });
                          avisos.sucesso(`${x.numero_doc} volta a ser enviado.`);
                        } catch (e) {
                          avisos.erro(mensagemDeErro(e));
                        }
                        await lista.recarregar();
                      }}
                    >
                      Reenviar
                    </Botao>
                  )}
                  {x.estado === 'INVALIDO' && (
                    <Botao tamanho="pequeno" onClick={() => setCorrigir(x)}>
                      Corrigir
                    </Botao>
                  )}
                </span>
              )
            : undefined
        }
      />
      {corrigir && (
        <DialogoCorrigir
          envio={corrigir}
          aoFechar={() => setCorrigir(null)}
          aoCorrigir={async () => {
            setCorrigir(null);
            avisos.sucesso('Correcção registada; segue no próximo envio.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoCorrigir({
  envio,
  aoFechar,
  aoCorrigir,
}: {
  envio: Envio;
  aoFechar: () => void;
  aoCorrigir: () => Promise<void>;
}) {
  const [numero, setNumero] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  return (
    <Dialogo
      titulo={'Corrigir ' + envio.numero_doc}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setAEnviar(true);
        setErro(null);
        chamar('fe.corrigir', { rejeitado_id: envio.documento_id, numero_novo: numero })
          .then(aoCorrigir)
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={aEnviar} />}
    >
      <p>
        Um documento rejeitado pela AGT corrige-se com um documento novo (por exemplo, uma nota de crédito e
        uma factura nova). Indique o número do documento que o corrige.
      </p>
      <ul className="lista-simples">
        {errosDoEnvio(envio.erros).map((t, i) => (
          <li key={i}>{t}</li>
        ))}
      </ul>
      <ErroFormulario mensagem={erro} />
      <CampoTexto
        rotulo="Número do documento novo"
        value={numero}
        aoMudar={setNumero}
        placeholder="FT A/12"
      />
    </Dialogo>
  );
}

const TIPOS_AGT = ['FT', 'FR', 'NC', 'ND', 'AF', 'RC'];

function SeriesAgt() {
  const estado = useCarga('fe.estado');
  const avisos = useAvisos();
  const [remotas, setRemotas] = useState<unknown[] | null>(null);
  const [aConsultar, setAConsultar] = useState(false);
  const [pedido, setPedido] = useState({
    tipo: 'FR',
    ano: String(new Date().getFullYear()),
    contingencia: false,
  });
  const [aPedir, setAPedir] = useState(false);
  const [erro, setErro] = useState<string | null>(null);

  const consultar = async () => {
    setAConsultar(true);
    setErro(null);
    try {
      setRemotas(await chamar('fe.listarSeries'));
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAConsultar(false);
    }
  };

  const pedir = async () => {
    setAPedir(true);
    setErro(null);
    try {
      const r = await chamar('fe.solicitarSerie', {
        tipo: pedido.tipo,
        ano: valorNumero(pedido.ano, { decimais: 0 }) ?? new Date().getFullYear(),
        contingencia: pedido.contingencia,
      });
      avisos.sucesso(`A AGT atribuiu a série ${r.serie}; passa a ser a série por omissão de ${pedido.tipo}.`);
      await estado.recarregar();
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAPedir(false);
    }
  };

  return (
    <>
      <ErroFormulario mensagem={erro} />
      <Cartao titulo="Pedir uma série à AGT">
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Tipo de documento"
            value={pedido.tipo}
            aoMudar={(tipo) => setPedido((p) => ({ ...p, tipo }))}
            opcoes={TIPOS_AGT.map((t) => ({ valor: t, rotulo: t }))}
          />
          <CampoNumero rotulo="Ano" valor={pedido.ano} aoMudar={(ano) => setPedido((p) => ({ ...p, ano }))} />
          <Caixa
            rotulo="Série de contingência"
            marcada={pedido.contingencia}
            aoMudar={(contingencia) => setPedido((p) => ({ ...p, contingencia }))}
          />
          <div className="alinhado-campo">
            <Botao variante="primario" aTrabalhar={aPedir} onClick={() => void pedir()}>
              Pedir série
            </Botao>
          </div>
        </div>
      </Cartao>
      <Cartao titulo="Séries da AGT neste programa">
        <ComCarga carga={estado}>
          {(e) =>
            e.series_agt.length === 0 ? (
              <p className="suave">Ainda nenhuma série atribuída pela AGT.</p>
            ) : (
              <ul className="lista-simples">
                {e.series_agt.map((s) => (
                  <li key={s.tipo_codigo + s.serie}>
                    <strong className="mono">{s.serie}</strong> ({s.tipo_codigo})
                    {s.padrao === 1 && <span className="chip ao-lado">Por omissão</span>}
                    {s.ativa !== 1 && <span className="chip mau ao-lado">Bloqueada</span>}
                  </li>
                ))}
              </ul>
            )
          }
        </ComCarga>
      </Cartao>
      <Cartao
        titulo="Séries registadas na AGT"
        accoes={
          <Botao tamanho="pequeno" aTrabalhar={aConsultar} onClick={() => void consultar()}>
            Consultar a AGT
          </Botao>
        }
      >
        {remotas === null ? (
          <p className="suave">Consulte a AGT para ver as séries que tem registadas para a empresa.</p>
        ) : remotas.length === 0 ? (
          <p className="suave">A AGT não tem séries registadas para a empresa.</p>
        ) : (
          <TabelaLivre linhas={remotas} />
        )}
      </Cartao>
    </>
  );
}

/** The rows of the tax authority as it sends them: one column per key found. */
function TabelaLivre({ linhas }: { linhas: unknown[] }) {
  const objectos = linhas.map((l) =>
    l && typeof l === 'object' ? (l as Record<string, unknown>) : { valor: l },
  );
  const chaves = [...new Set(objectos.flatMap((o) => Object.keys(o)))];
  const texto = (v: unknown) => (v == null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
  return (
    <div className="tabela-envolta">
      <table className="tabela" aria-label="Séries registadas na AGT">
        <thead>
          <tr>
            {chaves.map((c) => (
              <th key={c}>{c}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {objectos.map((o, i) => (
            <tr key={i}>
              {chaves.map((c) => (
                <td key={c}>{texto(o[c])}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
