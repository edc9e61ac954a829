// Articles: the list with its search, family filter, inactive switch, paging and photo thumbnails, and the
// bulk changes applied to the rows ticked in it. A row opens the article form, which leads to the article's
// variants; a code read by the scanner is attached to an article from here.
import { useEffect, useMemo, useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { pode } from '../../estado/menu';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  Caixa,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  dinheiroValido,
  ErroFormulario,
  Tabela,
  formatarNumero,
  kwanzas,
  numeroValido,
  useAdiado,
  useAvisos,
  useFormulario,
  valorDinheiro,
  valorNumero,
  type Coluna,
} from '../../ui';
import type { Artigo } from './metodos';
import { FormularioArtigo, TIPOS_INVENTARIO } from './FormularioArtigo';
import { useTabelas } from './useTabelas';
import { DialogoAssociarCodigo, DialogoVariantes } from './Variantes';

export function Artigos() {
  const { sessao } = useSessao();
  const permissoes = sessao?.permissoes ?? [];
  const podeCriar = pode(permissoes, 'artigos.criar');
  const podeEditar = pode(permissoes, 'artigos.editar');
  const tabelas = useTabelas();
  const avisos = useAvisos();
  const [q, setQ] = useState('');
  const [familia, setFamilia] = useState('');
  const [inativos, setInativos] = useState(false);
  const pesquisa = useAdiado(q.trim());
  const lista = useCarga('artigos.listar', {
    q: pesquisa || undefined,
    familia_id: familia ? Number(familia) : undefined,
    inativos,
  });
  const [abrir, setAbrir] = useState<number | 'novo' | null>(null);
  const [marcados, setMarcados] = useState<Set<number>>(new Set());
  const [lote, setLote] = useState(false);
  const [associar, setAssociar] = useState(false);
  const [variantes, setVariantes] = useState<Artigo | null>(null);

  // The thumbnails of the rows that have a photo (the back end answers the first 300 ids asked).
  const comFoto = useMemo(() => (lista.dados ?? []).filter((a) => a.foto).map((a) => a.id), [lista.dados]);
  const miniaturas = useCarga(comFoto.length ? 'fotos.miniaturas' : null, { ids: comFoto.slice(0, 300) });

  useEffect(() => setMarcados(new Set()), [lista.dados]);

  const marcar = (id: number, sim: boolean) =>
    setMarcados((m) => {
      const n = new Set(m);
      if (sim) n.add(id);
      else n.delete(id);
      return n;
    });

  const colunas: Coluna<Artigo>[] = [
    ...(podeEditar
      ? [
          {
            chave: 'marca',
            titulo: 'Seleccionar',
            ordenavel: false,
            largura: 'estreita' as const,
            valor: () => null,
            mostrar: (a: Artigo) => (
              <span onClick={(e) => e.stopPropagation()}>
                <input
                  type="checkbox"
                  aria-label={'Seleccionar ' + a.descricao}
                  checked={marcados.has(a.id)}
                  onChange={(e) => marcar(a.id, e.target.checked)}
                />
              </span>
            ),
          },
        ]
      : []),
    {
      chave: 'foto',
      titulo: 'Foto',
      ordenavel: false,
      largura: 'estreita',
      valor: () => null,
      mostrar: (a) => {
        const src = miniaturas.dados?.[String(a.id)];
        return src ? (
          <img className="miniatura-artigo" src={src} alt={'Fotografia de ' + a.descricao} />
        ) : (
          <span className="miniatura-artigo vazia" aria-hidden="true" />
        );
      },
    },
    { chave: 'referencia', titulo: 'Referência', semQuebra: true, largura: 'estreita' },
    {
      chave: 'descricao',
      titulo: 'Descrição',
      mostrar: (a) => (
        <>
          <strong>{a.descricao}</strong>
          {!a.ativo && <span className="chip ao-lado">Inactivo</span>}
          {a.promo_atual ? (
            <span className="chip info ao-lado">Promoção {formatarNumero(a.promo_atual)} %</span>
          ) : null}
        </>
      ),
    },
    { chave: 'familia', titulo: 'Família', prioridade: 2 },
    {
      chave: 'preco1',
      titulo: 'Preço sem IVA',
      numerica: true,
      semQuebra: true,
      mostrar: (a) => kwanzas(a.preco1),
    },
    {
      chave: 'preco1_iva',
      titulo: 'Preço com IVA',
      numerica: true,
      semQuebra: true,
      mostrar: (a) => kwanzas(a.preco1_iva),
    },
    {
      chave: 'stock',
      titulo: 'Stock',
      numerica: true,
      prioridade: 2,
      mostrar: (a) => (a.controla_stock ? formatarNumero(a.stock ?? 0) : '—'),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Artigos"
        descricao="Produtos e serviços que a empresa vende, com os seus preços, códigos e fotografia."
        accoes={
          <>
            {podeEditar && marcados.size > 0 && (
              <Botao onClick={() => setLote(true)}>Alterar os seleccionados ({marcados.size})</Botao>
            )}
            {podeEditar && <Botao onClick={() => setAssociar(true)}>Associar código</Botao>}
            {podeCriar && (
              <Botao variante="primario" onClick={() => setAbrir('novo')}>
                Novo artigo
              </Botao>
            )}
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
            placeholder="Descrição, referência ou código"
          />
          <CampoSelecao
            rotulo="Família"
            name="familia"
            value={familia}
            aoMudar={setFamilia}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(tabelas.familias ?? []).map((f) => ({ valor: String(f.id), rotulo: f.descricao })),
            ]}
          />
          <div className="alinhado-campo">
            <Caixa rotulo="Mostrar os inactivos" marcada={inativos} aoMudar={setInativos} />
          </div>
        </div>
      </Cartao>
      <Tabela
        rotulo="Artigos"
        colunas={colunas}
        carga={lista}
        chave={(a) => a.id}
        pesquisa={false}
        aoAbrir={(a) => setAbrir(a.id)}
        vazio={<p className="estado-vazio">Nenhum artigo corresponde ao filtro.</p>}
      />
      {abrir !== null && (
        <FormularioArtigo
          id={abrir === 'novo' ? null : abrir}
          podeGuardar={abrir === 'novo' ? podeCriar : podeEditar}
          aoFechar={() => setAbrir(null)}
          aoGuardar={async (novo) => {
            setAbrir(null);
            avisos.sucesso(novo ? 'Artigo criado.' : 'Artigo guardado.');
            await lista.recarregar();
          }}
          aoEliminar={async (texto) => {
            setAbrir(null);
            avisos.sucesso(texto);
            await lista.recarregar();
          }}
          aoVariantes={
            podeCriar
              ? (a) => {
                  setAbrir(null);
                  setVariantes(a);
                }
              : undefined
          }
        />
      )}
      {variantes && (
        <DialogoVariantes
          artigo={variantes}
          aoFechar={() => setVariantes(null)}
          aoCriar={async (r) => {
            setVariantes(null);
            const feitos = r.criados.length === 1 ? '1 artigo criado' : `${r.criados.length} artigos criados`;
            avisos.sucesso(r.existentes > 0 ? `${feitos}; ${r.existentes} já existiam.` : `${feitos}.`);
            await lista.recarregar();
          }}
        />
      )}
      {associar && (
        <DialogoAssociarCodigo
          aoFechar={() => setAssociar(false)}
          aoAssociar={async (a) => {
            setAssociar(false);
            avisos.sucesso(`Código associado a ${a.referencia} «${a.descricao}».`);
            await lista.recarregar();
          }}
        />
      )}
      {lote && (
        <DialogoLote
          ids={[...marcados]}
          aoFechar={() => setLote(false)}
          aoAplicar={async (n) => {
            setLote(false);
            avisos.sucesso(n === 1 ? '1 artigo alterado.' : `${n} artigos alterados.`);
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

const PERCENTAGEM = { decimais: 2, minimo: -99.99, maximo: 1000 };

function DialogoLote({
  ids,
  aoFechar,
  aoAplicar,
}: {
  ids: number[];
  aoFechar: () => void;
  aoAplicar: (alterados: number) => Promise<void>;
}) {
  const tabelas = useTabelas();
  const f = useFormulario(
    { accao: 'preco', percentagem: '', arredondar: '', familia_id: '', tipo_inventario: 'M' },
    {
      regras: {
        percentagem: [(v, todos) => (todos.accao === 'preco' ? numeroValido(PERCENTAGEM)(v, todos) : null)],
        arredondar: [dinheiroValido({ minimo: 0 }, false)],
      },
    },
  );
  const v = f.valores;
  const aplicar = () =>
    f.enviar(async (x) => {
      const r = await chamar('artigos.lote', {
        ids,
        accao: x.accao as 'preco',
        percentagem: x.accao === 'preco' ? valorNumero(x.percentagem, PERCENTAGEM) : null,
        arredondar:
          x.accao === 'preco' && x.arredondar ? Math.round((valorDinheiro(x.arredondar) ?? 0) / 100) : null,
        familia_id: x.accao === 'familia' && x.familia_id ? Number(x.familia_id) : null,
        tipo_inventario: x.accao === 'tipo_inventario' ? x.tipo_inventario : null,
      });
      await aoAplicar(r.alterados);
    });
  return (
    <Dialogo
      titulo={`Alterar ${ids.length === 1 ? '1 artigo' : ids.length + ' artigos'}`}
      aoFechar={aoFechar}
      aoEnviar={() => void aplicar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Aplicar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoSelecao
        rotulo="Alteração"
        name="accao"
        value={v.accao}
        aoMudar={(x) => f.mudar('accao', x)}
        opcoes={[
          { valor: 'preco', rotulo: 'Mudar o preço em percentagem' },
          { valor: 'familia', rotulo: 'Mudar a família' },
          { valor: 'tipo_inventario', rotulo: 'Mudar o tipo de inventário' },
          { valor: 'activar', rotulo: 'Activar' },
          { valor: 'desactivar', rotulo: 'Desactivar' },
        ]}
      />
      {v.accao === 'preco' && (
        <div className="grelha-2">
          <CampoNumero
            rotulo="Percentagem"
            name="percentagem"
            {...PERCENTAGEM}
            valor={v.percentagem}
            aoMudar={(x) => f.mudar('percentagem', x)}
            erro={f.erros.percentagem}
            ajuda="Sobre o preço com IVA; negativa para baixar."
          />
          <CampoDinheiro
            rotulo="Arredondar a (Kz)"
            name="arredondar"
            minimo={0}
            valor={v.arredondar}
            aoMudar={(x) => f.mudar('arredondar', x)}
            erro={f.erros.arredondar}
            ajuda="Opcional; por exemplo 50 arredonda a 50 Kz."
          />
        </div>
      )}
      {v.accao === 'familia' && (
        <CampoSelecao
          rotulo="Família"
          name="familia_id"
          value={v.familia_id}
          aoMudar={(x) => f.mudar('familia_id', x)}
          opcoes={[
            { valor: '', rotulo: 'Sem família' },
            ...(tabelas.familias ?? []).map((x) => ({ valor: String(x.id), rotulo: x.descricao })),
          ]}
        />
      )}
      {v.accao === 'tipo_inventario' && (
        <CampoSelecao
          rotulo="Tipo de inventário"
          name="tipo_inventario"
          value={v.tipo_inventario}
          aoMudar={(x) => f.mudar('tipo_inventario', x)}
          opcoes={TIPOS_INVENTARIO}
        />
      )}
    </Dialogo>
  );
}
