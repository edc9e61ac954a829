// Workshop vehicles: the list with its search, and the editor (a save sends the whole record).
import { useMemo, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  Caixa,
  CampoArea,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  Tabela,
  formatarNumero,
  useAvisos,
  type Coluna,
} from '../../ui';
import { COMBUSTIVEIS, errosViatura, formViatura, paramsViatura, type FormViatura } from './dados';
import type { Viatura } from './metodos';

export function Viaturas() {
  const carga = useCarga('oficina.viaturas', {});
  const [editar, setEditar] = useState<Viatura | 'nova' | null>(null);

  const colunas: Coluna<Viatura>[] = [
    { chave: 'matricula', titulo: 'Matrícula', semQuebra: true, valor: (v) => v.matricula ?? '—' },
    {
      chave: 'marca',
      titulo: 'Viatura',
      valor: (v) => [v.marca, v.modelo, v.cor].filter(Boolean).join(' · '),
    },
    { chave: 'ano', titulo: 'Ano', prioridade: 3, largura: 'estreita' },
    { chave: 'cliente', titulo: 'Cliente', valor: (v) => v.cliente ?? '—' },
    { chave: 'km', titulo: 'Km', numerica: true, prioridade: 2, mostrar: (v) => formatarNumero(v.km, 0) },
    { chave: 'ordens', titulo: 'Ordens', numerica: true, prioridade: 2 },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Viaturas"
        descricao="As viaturas dos clientes da oficina."
        accoes={
          <Botao variante="primario" onClick={() => setEditar('nova')}>
            Nova viatura
          </Botao>
        }
      />
      <Tabela
        rotulo="Viaturas"
        colunas={colunas}
        carga={carga}
        chave={(v) => v.id}
        aoAbrir={(v) => setEditar(v)}
        vazio={<p className="nota">Ainda não há viaturas.</p>}
      />
      {editar && (
        <EditorViatura
          viatura={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={() => {
            setEditar(null);
            void carga.recarregar();
          }}
        />
      )}
    </>
  );
}

export function EditorViatura({
  viatura,
  aoFechar,
  aoGuardar,
}: {
  viatura: Viatura | null;
  aoFechar: () => void;
  aoGuardar: (id: number) => void;
}) {
  const avisos = useAvisos();
  const clientes = useCarga('entidades.listar', { tipo: 'C' });
  const sugestoes = useCarga('oficina.sugestoes');
  const [f, setF] = useState<FormViatura>(() => formViatura(viatura));
  const [erros, setErros] = useState<Record<string, string>>({});
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const anoActual = new Date().getFullYear();
  const opcoesClientes = useMemo(() => {
    const l = (clientes.dados ?? []).map((c) => ({
      valor: String(c.id),
      rotulo: c.nome + (c.nif ? ` (${c.nif})` : ''),
    }));
    if (viatura?.entidade_id && !l.some((o) => o.valor === String(viatura.entidade_id)))
      l.unshift({ valor: String(viatura.entidade_id), rotulo: viatura.cliente ?? '' });
    return [{ valor: '', rotulo: clientes.carregando ? 'A carregar…' : 'Sem cliente' }, ...l];
  }, [clientes.dados, clientes.carregando, viatura]);
  const mudar = (x: Partial<FormViatura>) =>
    setF((a) => {
      const n = { ...a, ...x };
      if (Object.keys(erros).length) setErros(errosViatura(n, anoActual));
      return n;
    });

  const guardar = async () => {
    const e = errosViatura(f, anoActual);
    setErros(e);
    setErro(null);
    if (Object.keys(e).length) return;
    setAEnviar(true);
    try {
      const r = await chamar('oficina.viaturaGuardar', paramsViatura(viatura?.id ?? null, f));
      avisos.sucesso('Viatura guardada.');
      aoGuardar(r.id);
    } catch (x) {
      setErro(mensagemDeErro(x));
    } finally {
      setAEnviar(false);
    }
  };

  const lista = (id: string, valores: string[] | undefined) => (
    <datalist id={id}>
      {(valores ?? []).map((v) => (
        <option key={v} value={v} />
      ))}
    </datalist>
  );

  return (
    <Dialogo
      titulo={viatura ? 'Viatura ' + (viatura.matricula ?? viatura.marca) : 'Nova viatura'}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar}>
            Guardar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Matrícula"
          name="matricula"
          value={f.matricula}
          aoMudar={(v) => mudar({ matricula: v })}
          ajuda="Por exemplo: LD-12-34-AB."
        />
        <CampoSelecao
          rotulo="Cliente"
          name="entidade_id"
          value={f.entidade_id}
          opcoes={opcoesClientes}
          aoMudar={(v) => mudar({ entidade_id: v })}
        />
        <CampoTexto
          rotulo="Marca"
          name="marca"
          value={f.marca}
          list="viatura-marcas"
          aoMudar={(v) => mudar({ marca: v })}
          erro={erros.marca}
        />
        <CampoTexto
          rotulo="Modelo"
          name="modelo"
          value={f.modelo}
          list="viatura-modelos"
          aoMudar={(v) => mudar({ modelo: v })}
        />
        <CampoTexto
          rotulo="Cor"
          name="cor"
          value={f.cor}
          list="viatura-cores"
          aoMudar={(v) => mudar({ cor: v })}
        />
        <CampoNumero
          rotulo="Ano"
          name="ano"
          decimais={0}
          valor={f.ano}
          aoMudar={(v) => mudar({ ano: v })}
          erro={erros.ano}
        />
        <CampoTexto rotulo="Chassi" name="chassi" value={f.chassi} aoMudar={(v) => mudar({ chassi: v })} />
        <CampoTexto rotulo="Motor" name="motor" value={f.motor} aoMudar={(v) => mudar({ motor: v })} />
        <CampoSelecao
          rotulo="Combustível"
          name="combustivel"
          value={f.combustivel}
          opcoes={[
            { valor: '', rotulo: '—' },
            ...COMBUSTIVEIS.map((c) => ({ valor: c, rotulo: c })),
            ...(f.combustivel && !COMBUSTIVEIS.includes(f.combustivel)
              ? [{ valor: f.combustivel, rotulo: f.combustivel }]
              : []),
          ]}
          aoMudar={(v) => mudar({ combustivel: v })}
        />
        <CampoTexto
          rotulo="Categoria"
          name="categoria"
          value={f.categoria}
          aoMudar={(v) => mudar({ categoria: v })}
          ajuda="Ligeiro, pesado, motociclo…"
        />
        <CampoNumero
          rotulo="Quilómetros"
          name="km"
          decimais={0}
          minimo={0}
          valor={f.km}
          aoMudar={(v) => mudar({ km: v })}
          erro={erros.km}
        />
      </div>
      <CampoArea
        rotulo="Observações"
        name="observacoes"
        rows={2}
        value={f.observacoes}
        aoMudar={(v) => mudar({ observacoes: v })}
      />
      {viatura && (
        <Caixa
          rotulo="Activa"
          name="ativo"
          marcada={f.ativo}
          aoMudar={(v) => mudar({ ativo: v })}
          ajuda="Uma viatura inactiva sai da lista e liberta a matrícula."
        />
      )}
      {lista('viatura-marcas', sugestoes.dados?.marcas)}
      {lista('viatura-modelos', sugestoes.dados?.modelos)}
      {lista('viatura-cores', sugestoes.dados?.cores)}
    </Dialogo>
  );
}
