// Customers and suppliers: the list with each record's balance, the record's form (the NIF checked as it is
// typed, by the Angolan rule and against the other records; a customer's usual seller and the usual
// withholding, which their documents take), its delivery addresses and the bulk
// (de)activation of the rows ticked. "#/clientes/5" opens the current-account statement of record 5.
import { useEffect, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { navegar, useRota } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoArea,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  Tabela,
  emailValido,
  formatarKz,
  formatarNumero,
  kwanzas,
  numeroValido,
  obrigatorio,
  useAdiado,
  useAvisos,
  useConfirmar,
  useFormulario,
  valorDinheiro,
  valorNumero,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import { ERROS_DE_CAMPO, type Eliminacao, type Endereco, type Entidade, type TipoEntidade } from './metodos';
import { EscolhaVendedor } from '../rh/EscolhaVendedor';
import { avisoNif, normalizarNif } from './nif';
import { ExtratoEntidade } from './Extrato';

export interface Lado {
  tipo: 'C' | 'F';
  rota: string;
  titulo: string;
  singular: string;
}

export const CLIENTES: Lado = { tipo: 'C', rota: '/clientes', titulo: 'Clientes', singular: 'cliente' };
export const FORNECEDORES: Lado = {
  tipo: 'F',
  rota: '/fornecedores',
  titulo: 'Fornecedores',
  singular: 'fornecedor',
};

export function Clientes() {
  return <Entidades lado={CLIENTES} />;
}
export function Fornecedores() {
  return <Entidades lado={FORNECEDORES} />;
}

function Entidades({ lado }: { lado: Lado }) {
  const rota = useRota();
  const id = Number(rota.slice(lado.rota.length + 1).split('/')[0]);
  if (Number.isInteger(id) && id > 0) return <ExtratoEntidade id={id} lado={lado} />;
  return <ListaEntidades lado={lado} />;
}

const DESCONTO = { decimais: 2, minimo: 0, maximo: 100 };

function ListaEntidades({ lado }: { lado: Lado }) {
  const avisos = useAvisos();
  const [q, setQ] = useState('');
  const [inativos, setInativos] = useState(false);
  const pesquisa = useAdiado(q.trim());
  const lista = useCarga('entidades.listar', { tipo: lado.tipo, q: pesquisa || undefined, inativos });
  const [editar, setEditar] = useState<Entidade | 'nova' | null>(null);
  const [marcados, setMarcados] = useState<Set<number>>(new Set());
  useEffect(() => setMarcados(new Set()), [lista.dados]);

  const emLote = async (accao: 'activar' | 'desactivar') => {
    try {
      const r = await chamar('entidades.lote', { ids: [...marcados], accao });
      avisos.sucesso(r.alterados === 1 ? '1 ficha alterada.' : `${r.alterados} fichas alteradas.`);
      await lista.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
    }
  };

  const colunas: Coluna<Entidade>[] = [
    {
      chave: 'marca',
      titulo: 'Seleccionar',
      ordenavel: false,
      largura: 'estreita',
      valor: () => null,
      mostrar: (e) =>
        e.id === 1 ? null : (
          <span onClick={(ev) => ev.stopPropagation()}>
            <input
              type="checkbox"
              aria-label={'Seleccionar ' + e.nome}
              checked={marcados.has(e.id)}
              onChange={(ev) =>
                setMarcados((m) => {
                  const n = new Set(m);
                  if (ev.target.checked) n.add(e.id);
                  else n.delete(e.id);
                  return n;
                })
              }
            />
          </span>
        ),
    },
    {
      chave: 'nome',
      titulo: 'Nome',
      mostrar: (e) => (
        <>
          <strong>{e.nome}</strong>
          {!e.ativo && <span className="chip ao-lado">Inactivo</span>}
          {e.tipo === 'A' && <span className="chip info ao-lado">Cliente e fornecedor</span>}
        </>
      ),
    },
    { chave: 'nif', titulo: 'NIF', semQuebra: true },
    { chave: 'telefone', titulo: 'Telefone', prioridade: 3, semQuebra: true },
    { chave: 'localidade', titulo: 'Localidade', prioridade: 2 },
    {
      chave: 'saldo',
      titulo: 'Saldo',
      numerica: true,
      semQuebra: true,
      mostrar: (e) => <span className={e.saldo > 0 ? 'valor-devido' : undefined}>{kwanzas(e.saldo)}</span>,
    },
    {
      chave: 'extrato',
      titulo: 'Conta corrente',
      ordenavel: false,
      valor: () => null,
      mostrar: (e) => (
        <Botao
          tamanho="pequeno"
          variante="discreto"
          onClick={(ev) => {
            ev.stopPropagation();
            navegar(`${lado.rota}/${e.id}`);
          }}
        >
          Extracto
        </Botao>
      ),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo={lado.titulo}
        descricao={`As fichas de ${lado.titulo.toLowerCase()}, com o saldo da conta corrente. Abra uma ficha para a alterar.`}
        accoes={
          <>
            {marcados.size > 0 && (
              <>
                <Botao onClick={() => void emLote('activar')}>Activar {marcados.size}</Botao>
                <Botao onClick={() => void emLote('desactivar')}>Desactivar {marcados.size}</Botao>
              </>
            )}
            <Botao variante="primario" onClick={() => setEditar('nova')}>
              {lado.tipo === 'C' ? 'Novo cliente' : 'Novo fornecedor'}
            </Botao>
          </>
        }
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoTexto
            rotulo="Pesquisar"
            name="q"
            type="search"
            value={q}
            aoMudar={setQ}
            placeholder="Nome, NIF, telefone ou email"
          />
          <div className="alinhado-campo">
            <Caixa rotulo="Mostrar os inactivos" marcada={inativos} aoMudar={setInativos} />
          </div>
        </div>
      </Cartao>
      <Tabela
        rotulo={lado.titulo}
        colunas={colunas}
        carga={lista}
        chave={(e) => e.id}
        pesquisa={false}
        aoAbrir={(e) => setEditar(e)}
      />
      {editar && (
        <FormularioEntidade
          lado={lado}
          entidade={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async (nova) => {
            setEditar(null);
            avisos.sucesso(nova ? 'Ficha criada.' : 'Ficha guardada.');
            await lista.recarregar();
          }}
          aoEliminar={async (r) => {
            setEditar(null);
            if (r.eliminado) avisos.sucesso('Ficha eliminada.');
            else
              avisos.info(
                `A ficha não foi eliminada porque ${r.documentos === 1 ? '1 documento a indica' : `${r.documentos ?? 0} documentos a indicam`}: ficou desactivada.`,
              );
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function FormularioEntidade({
  lado,
  entidade,
  aoFechar,
  aoGuardar,
  aoEliminar,
}: {
  lado: Lado;
  entidade: Entidade | null;
  aoFechar: () => void;
  aoGuardar: (nova: boolean) => Promise<void>;
  aoEliminar: (r: Eliminacao) => Promise<void>;
}) {
  const nova = entidade === null;
  const confirmar = useConfirmar();
  const retencoes = useCarga('documentos.auxiliares').dados?.retencoes ?? [];
  const [aEliminar, setAEliminar] = useState(false);
  const f = useFormulario(
    {
      tipo: (entidade?.tipo ?? lado.tipo) as TipoEntidade,
      nome: entidade?.nome ?? '',
      nif: entidade?.nif && entidade.nif !== '999999999' ? entidade.nif : '',
      telefone: entidade?.telefone ?? '',
      email: entidade?.email ?? '',
      endereco: entidade?.endereco ?? '',
      localidade: entidade?.localidade ?? '',
      provincia: entidade?.provincia ?? '',
      pais: entidade?.pais ?? 'AO',
      pessoa_contacto: entidade?.pessoa_contacto ?? '',
      telefone2: entidade?.telefone2 ?? '',
      limite_credito: entidade?.limite_credito ? formatarKz(entidade.limite_credito) : '',
      desconto: entidade?.desconto ? formatarNumero(entidade.desconto) : '',
      nivel_preco: String(entidade?.nivel_preco ?? 1),
      estado: entidade?.estado === 1,
      observacoes: entidade?.observacoes ?? '',
      vendedor_id: entidade?.vendedor_id ?? null,
      retencao: entidade?.retencao ?? '',
    },
    {
      regras: {
        nome: [obrigatorio('Escreva o nome.')],
        email: [emailValido()],
        limite_credito: [numeroValido({ decimais: 2, minimo: 0 }, false)],
        desconto: [numeroValido(DESCONTO, false)],
      },
      errosDoServidor: ERROS_DE_CAMPO['entidades.guardar'],
    },
  );
  const v = f.valores;

  // The NIF as it is typed: the Angolan rule at once, then whether another active record holds it.
  const [outro, setOutro] = useState<string | null>(null);
  const regra = avisoNif(v.nif, v.pais);
  const nifAdiado = useAdiado(normalizarNif(v.nif), 350);
  useEffect(() => {
    setOutro(null);
    if (!nifAdiado || regra) return;
    let vivo = true;
    chamar('entidades.nifUsado', { nif: nifAdiado, id: entidade?.id ?? null })
      .then((r) => vivo && setOutro(r ? `Este NIF já está na ficha de ${r.nome}.` : null))
      .catch(() => {});
    return () => {
      vivo = false;
    };
  }, [nifAdiado, regra, entidade?.id]);

  const guardar = () =>
    f.enviar(async (x) => {
      const opc = (t: string) => (t.trim() === '' ? null : t.trim());
      await chamar('entidades.guardar', {
        id: entidade?.id ?? null,
        tipo: x.tipo,
        nome: x.nome,
        nif: opc(x.nif),
        telefone: opc(x.telefone),
        email: opc(x.email),
        endereco: opc(x.endereco),
        localidade: opc(x.localidade),
        provincia: opc(x.provincia),
        pais: opc(x.pais),
        pessoa_contacto: opc(x.pessoa_contacto),
        telefone2: opc(x.telefone2),
        limite_credito: valorDinheiro(x.limite_credito) ?? 0,
        desconto: valorNumero(x.desconto, DESCONTO) ?? 0,
        nivel_preco: Number(x.nivel_preco),
        estado: x.estado,
        observacoes: opc(x.observacoes),
        // The usual seller and withholding only when changed: one that is no longer active stays as it was.
        ...(x.vendedor_id !== (entidade?.vendedor_id ?? null) ? { vendedor_id: x.vendedor_id ?? 0 } : {}),
        ...(x.retencao !== (entidade?.retencao ?? '') ? { retencao: x.retencao } : {}),
      });
      await aoGuardar(nova);
    });

  // A record that no document names is deleted; one that documents name is deactivated instead.
  const eliminar = async () => {
    if (!entidade) return;
    if (
      !(await confirmar({
        titulo: 'Eliminar a ficha',
        texto: `Eliminar a ficha de ${entidade.nome}? Se algum documento a indicar, fica só desactivada.`,
        confirmar: 'Eliminar',
        perigo: true,
      }))
    )
      return;
    f.setErroGeral(null);
    setAEliminar(true);
    try {
      await aoEliminar(await chamar('entidades.eliminar', { id: entidade.id }));
    } catch (e) {
      f.setErroGeral(mensagemDeErro(e));
    } finally {
      setAEliminar(false);
    }
  };

  return (
    <Dialogo
      titulo={nova ? (lado.tipo === 'C' ? 'Novo cliente' : 'Novo fornecedor') : entidade.nome}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={
        <>
          {!nova && (
            <Botao variante="perigo" aTrabalhar={aEliminar} onClick={() => void eliminar()}>
              Eliminar
            </Botao>
          )}
          <span className="empurra" />
          <RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />
        </>
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Nome"
          name="nome"
          value={v.nome}
          aoMudar={(x) => f.mudar('nome', x)}
          erro={f.erros.nome}
        />
        <CampoTexto
          rotulo="NIF"
          name="nif"
          autoComplete="off"
          spellCheck={false}
          value={v.nif}
          aoMudar={(x) => f.mudar('nif', x)}
          erro={f.erros.nif ?? outro}
          ajuda={regra ?? 'Vazio: sem número de contribuinte.'}
        />
        <CampoSelecao
          rotulo="Tipo de ficha"
          name="tipo"
          value={v.tipo}
          aoMudar={(x) => f.mudar('tipo', x as TipoEntidade)}
          erro={f.erros.tipo}
          opcoes={[
            { valor: 'C', rotulo: 'Cliente' },
            { valor: 'F', rotulo: 'Fornecedor' },
            { valor: 'A', rotulo: 'Cliente e fornecedor' },
          ]}
        />
        <CampoTexto
          rotulo="Telefone"
          name="telefone"
          type="tel"
          value={v.telefone}
          aoMudar={(x) => f.mudar('telefone', x)}
        />
        <CampoTexto
          rotulo="Email"
          name="email"
          type="email"
          value={v.email}
          aoMudar={(x) => f.mudar('email', x)}
          erro={f.erros.email}
        />
        <CampoTexto
          rotulo="Pessoa de contacto"
          name="pessoa_contacto"
          value={v.pessoa_contacto}
          aoMudar={(x) => f.mudar('pessoa_contacto', x)}
        />
        <CampoTexto
          rotulo="Endereço"
          name="endereco"
          value={v.endereco}
          aoMudar={(x) => f.mudar('endereco', x)}
        />
        <CampoTexto
          rotulo="Localidade"
          name="localidade"
          value={v.localidade}
          aoMudar={(x) => f.mudar('localidade', x)}
        />
        <CampoTexto
          rotulo="Província"
          name="provincia"
          value={v.provincia}
          aoMudar={(x) => f.mudar('provincia', x)}
        />
        <CampoTexto
          rotulo="País"
          name="pais"
          maxLength={2}
          value={v.pais}
          aoMudar={(x) => f.mudar('pais', x.toUpperCase())}
          erro={f.erros.pais}
          ajuda="Código de 2 letras (AO, PT, ZA…)."
        />
        <CampoDinheiro
          rotulo="Limite de crédito (Kz)"
          name="limite_credito"
          minimo={0}
          valor={v.limite_credito}
          aoMudar={(x) => f.mudar('limite_credito', x)}
          erro={f.erros.limite_credito}
          ajuda="0 ou vazio: sem limite."
        />
        <CampoNumero
          rotulo="Desconto habitual (%)"
          name="desconto"
          {...DESCONTO}
          valor={v.desconto}
          aoMudar={(x) => f.mudar('desconto', x)}
          erro={f.erros.desconto}
        />
        <CampoSelecao
          rotulo="Nível de preço"
          name="nivel_preco"
          value={v.nivel_preco}
          aoMudar={(x) => f.mudar('nivel_preco', x)}
          opcoes={[1, 2, 3, 4].map((n) => ({ valor: String(n), rotulo: 'Preço ' + n }))}
        />
        {v.tipo !== 'F' && (
          <EscolhaVendedor
            rotulo="Vendedor habitual"
            name="vendedor_id"
            valor={v.vendedor_id}
            aoMudar={(x) => f.mudar('vendedor_id', x)}
            erro={f.erros.vendedor_id}
            ajuda="As vendas a este cliente levam-no, quando não indicam outro."
          />
        )}
        <CampoSelecao
          rotulo="Retenção na fonte habitual"
          name="retencao"
          value={v.retencao}
          aoMudar={(x) => f.mudar('retencao', x)}
          erro={f.erros.retencao}
          ajuda="Proposta nas suas facturas e recibos."
          opcoes={[
            { valor: '', rotulo: 'Nenhuma' },
            ...retencoes.map((r) => ({
              valor: r.codigo,
              rotulo: `${r.descricao} (${formatarNumero(r.percentagem)} %)`,
            })),
            ...(v.retencao && !retencoes.some((r) => r.codigo === v.retencao)
              ? [{ valor: v.retencao, rotulo: v.retencao }]
              : []),
          ]}
        />
        <div className="alinhado-campo">
          <Caixa
            rotulo="Entidade pública (Estado)"
            marcada={v.estado}
            aoMudar={(x) => f.mudar('estado', x)}
          />
        </div>
      </div>
      <CampoArea
        rotulo="Observações"
        name="observacoes"
        rows={2}
        value={v.observacoes}
        aoMudar={(x) => f.mudar('observacoes', x)}
      />
      {entidade && <Enderecos entidade={entidade} />}
    </Dialogo>
  );
}

/** The delivery addresses of a saved record. */
function Enderecos({ entidade }: { entidade: Entidade }) {
  const lista = useCarga('entidades.enderecos', { id: entidade.id });
  const [editar, setEditar] = useState<Endereco | 'novo' | null>(null);
  const f = useFormulario(
    { descricao: '', endereco: '', localidade: '', provincia: '', pais: 'AO' },
    { errosDoServidor: ERROS_DE_CAMPO['entidades.enderecoGuardar'] },
  );
  const abrir = (e: Endereco | 'novo') => {
    setEditar(e);
    f.repor(
      e === 'novo'
        ? { descricao: '', endereco: '', localidade: '', provincia: '', pais: 'AO' }
        : {
            descricao: e.descricao,
            endereco: e.endereco,
            localidade: e.localidade ?? '',
            provincia: e.provincia ?? '',
            pais: e.pais,
          },
    );
  };
  const guardar = (ativo: boolean) =>
    f.enviar(async (x) => {
      await chamar('entidades.enderecoGuardar', {
        id: editar === 'novo' || editar === null ? null : editar.id,
        entidade_id: entidade.id,
        descricao: x.descricao,
        endereco: x.endereco,
        localidade: x.localidade || null,
        provincia: x.provincia || null,
        pais: x.pais || null,
        ativo,
      });
      setEditar(null);
      await lista.recarregar();
    });
  const v = f.valores;
  return (
    <>
      <h3 className="seccao">Endereços de entrega</h3>
      <Tabela
        rotulo="Endereços de entrega"
        colunas={[
          { chave: 'descricao', titulo: 'Descrição' },
          { chave: 'endereco', titulo: 'Endereço' },
          { chave: 'localidade', titulo: 'Localidade' },
        ]}
        carga={lista}
        chave={(e) => e.id}
        pesquisa={false}
        porPagina={5}
        aoAbrir={abrir}
        vazio={<p className="estado-vazio">Sem endereços de entrega.</p>}
      />
      {editar ? (
        <Cartao titulo={editar === 'novo' ? 'Novo endereço' : editar.descricao}>
          <ErroFormulario mensagem={f.erroGeral} />
          <div className="grelha-2">
            <CampoTexto
              rotulo="Descrição do endereço"
              value={v.descricao}
              aoMudar={(x) => f.mudar('descricao', x)}
              erro={f.erros.descricao}
            />
            <CampoTexto
              rotulo="Morada"
              value={v.endereco}
              aoMudar={(x) => f.mudar('endereco', x)}
              erro={f.erros.endereco}
            />
            <CampoTexto
              rotulo="Localidade do endereço"
              value={v.localidade}
              aoMudar={(x) => f.mudar('localidade', x)}
            />
            <CampoTexto
              rotulo="Província do endereço"
              value={v.provincia}
              aoMudar={(x) => f.mudar('provincia', x)}
            />
          </div>
          <div className="linha-accoes">
            <Botao
              tamanho="pequeno"
              variante="primario"
              aTrabalhar={f.aEnviar}
              onClick={() => void guardar(true)}
            >
              Guardar o endereço
            </Botao>
            {editar !== 'novo' && (
              <Botao tamanho="pequeno" variante="perigo" onClick={() => void guardar(false)}>
                Deixar de usar
              </Botao>
            )}
            <Botao tamanho="pequeno" variante="discreto" onClick={() => setEditar(null)}>
              Cancelar
            </Botao>
          </div>
        </Cartao>
      ) : (
        <Botao tamanho="pequeno" onClick={() => abrir('novo')}>
          Juntar endereço
        </Botao>
      )}
    </>
  );
}
