// The article form: identification, the four price levels with and without VAT side by side, stock and
// lots, extra codes and the scale code, kit components, the article's own promotion, sector data and the
// photo (scaled in the page and sent after the article is saved, so that a new article gets its photo too).
import { useEffect, useRef, useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  Caixa,
  CampoData,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Carregando,
  Dialogo,
  ErroCarga,
  ErroFormulario,
  formatarKz,
  formatarNumero,
  lerDinheiro,
  numeroValido,
  obrigatorio,
  useConfirmar,
  useFormulario,
  valorDinheiro,
  valorNumero,
  type Opcao,
} from '../../ui';
import { ERROS_DE_CAMPO, type Artigo, type ArtigoGuardar } from './metodos';
import { comIva, escritoComIva, mudarNivel, novaTaxa, paraEnviar, type Lado, type NivelForm } from './precos';
import { prepararFoto } from './fotos';
import { useTabelas } from './useTabelas';
import type { Tabelas } from '../utilizadores/metodos';

export const TIPOS_INVENTARIO: Opcao[] = [
  { valor: 'M', rotulo: 'Mercadorias' },
  { valor: 'P', rotulo: 'Matérias-primas' },
  { valor: 'A', rotulo: 'Produtos acabados' },
  { valor: 'S', rotulo: 'Subprodutos' },
  { valor: 'T', rotulo: 'Produtos em curso' },
];

const QUANTIDADE = { decimais: 3, minimo: 0 };
const DESCONTO = { decimais: 2, minimo: 0, maximo: 100 };
const NIVEIS = [1, 2, 3, 4] as const;

interface LinhaCodigo {
  codigo: string;
  descricao: string;
  quantidade: string;
}
interface LinhaComponente {
  componente_id: string;
  quantidade: string;
}
interface LinhaDado {
  chave: string;
  valor: string;
}

export function FormularioArtigo(props: {
  id: number | null;
  podeGuardar: boolean;
  aoFechar: () => void;
  aoGuardar: (novo: boolean) => Promise<void>;
  aoEliminar: (texto: string) => Promise<void>;
  /** Opens the variants of the saved article (absent: the session may not create articles). */
  aoVariantes?: (a: Artigo) => void;
}) {
  const artigo = useCarga(props.id === null ? null : 'artigos.obter', { id: props.id ?? 0 });
  const componentes = useCarga(props.id !== null && artigo.dados?.composto ? 'artigos.componentes' : null, {
    id: props.id ?? 0,
  });
  const foto = useCarga(props.id !== null && artigo.dados?.foto ? 'fotos.obter' : null, {
    artigo_id: props.id ?? 0,
  });
  // The form starts from the lookup tables (the default VAT rate, how prices are typed): it waits for them.
  const tabelas = useTabelas();
  if (
    !tabelas.taxas ||
    (props.id !== null && (artigo.erro || !artigo.dados || (artigo.dados.composto && !componentes.dados)))
  )
    return (
      <Dialogo titulo="Artigo" aoFechar={props.aoFechar}>
        {artigo.erro ? <ErroCarga mensagem={artigo.erro} aoTentar={artigo.recarregar} /> : <Carregando />}
      </Dialogo>
    );
  return (
    <Formulario
      {...props}
      tabelas={tabelas}
      artigo={artigo.dados ?? null}
      componentes={componentes.dados ?? []}
      imagem={foto.dados?.imagem ?? null}
    />
  );
}

function Formulario({
  tabelas,
  artigo,
  componentes,
  imagem,
  podeGuardar,
  aoFechar,
  aoGuardar,
  aoEliminar,
  aoVariantes,
}: {
  tabelas: Tabelas;
  artigo: Artigo | null;
  componentes: Array<{ componente_id: number; quantidade: number }>;
  imagem: string | null;
  podeGuardar: boolean;
  aoFechar: () => void;
  aoGuardar: (novo: boolean) => Promise<void>;
  aoEliminar: (texto: string) => Promise<void>;
  aoVariantes?: (a: Artigo) => void;
}) {
  const confirmar = useConfirmar();
  const novo = artigo === null;
  const taxas = tabelas.taxas ?? [];
  const taxaInicial = artigo?.taxa_iva_id ?? taxas[0]?.id ?? 0;
  const precosComIva = tabelas.precos_com_iva ?? false;

  const nivelInicial = (n: 1 | 2 | 3 | 4): NivelForm => {
    const a = artigo as unknown as Record<string, number | null> | null;
    const sem = a?.['preco' + n] ?? null;
    const com = n === 1 ? (artigo?.preco1_iva ?? null) : (a?.['pvp' + n] ?? null);
    // A level stored without its price with VAT shows it at the article's rate. The side it was written on
    // stays the side kept, so that saving the article again leaves a price written with VAT as it was.
    return {
      sem,
      com: com ?? (sem === null ? null : comIva(sem, artigo?.taxa_pct ?? 0)),
      lado: precosComIva || (artigo !== null && escritoComIva(artigo, n)) ? 'com' : 'sem',
    };
  };

  const f = useFormulario(
    {
      referencia: artigo?.referencia ?? '',
      descricao: artigo?.descricao ?? '',
      descricao_curta: artigo?.descricao_curta ?? '',
      codigo_barras: artigo?.codigo_barras ?? '',
      tipo: artigo?.tipo ?? 'P',
      familia_id: artigo?.familia_id != null ? String(artigo.familia_id) : '',
      subfamilia_id: artigo?.subfamilia_id != null ? String(artigo.subfamilia_id) : '',
      unidade_id: artigo?.unidade_id != null ? String(artigo.unidade_id) : '',
      taxa_iva_id: taxaInicial ? String(taxaInicial) : '',
      motivo_isencao: artigo?.motivo_isencao ?? '',
      custo: artigo?.custo != null ? formatarKz(artigo.custo) : '',
      ativo: artigo ? artigo.ativo === 1 : true,
      controla_stock: artigo ? artigo.controla_stock === 1 : true,
      permite_negativo: artigo ? artigo.permite_negativo === 1 : false,
      qtd_minima: artigo?.qtd_minima != null ? formatarNumero(artigo.qtd_minima) : '',
      qtd_maxima: artigo?.qtd_maxima != null ? formatarNumero(artigo.qtd_maxima) : '',
      controla_lote: artigo ? artigo.controla_lote === 1 : false,
      aviso_validade_dias: artigo?.aviso_validade_dias != null ? String(artigo.aviso_validade_dias) : '',
      tipo_inventario: artigo?.tipo_inventario ?? 'M',
      codigo_balanca: artigo?.codigo_balanca ?? '',
      composto: artigo ? artigo.composto === 1 : false,
      promo_desconto: artigo?.promo_desconto ? formatarNumero(artigo.promo_desconto) : '',
      promo_inicio: artigo?.promo_inicio ?? '',
      promo_fim: artigo?.promo_fim ?? '',
      codigos: (artigo?.codigos ?? []).map((c): LinhaCodigo => ({
        codigo: c.codigo,
        descricao: c.descricao ?? '',
        quantidade: formatarNumero(c.quantidade),
      })),
      componentes: componentes.map((c): LinhaComponente => ({
        componente_id: String(c.componente_id),
        quantidade: formatarNumero(c.quantidade),
      })),
      dados: Object.entries(lerAtributos(artigo?.atributos ?? null)).map(([chave, valor]): LinhaDado => ({
        chave,
        valor: String(valor),
      })),
    },
    {
      regras: {
        descricao: [obrigatorio('Escreva a descrição.')],
        taxa_iva_id: [obrigatorio('Escolha a taxa de IVA.')],
        custo: [numeroValido({ decimais: 2, minimo: 0 }, false)],
        qtd_minima: [numeroValido(QUANTIDADE, false)],
        qtd_maxima: [numeroValido(QUANTIDADE, false)],
        aviso_validade_dias: [numeroValido({ decimais: 0, minimo: 0, maximo: 3650 }, false)],
        promo_desconto: [numeroValido(DESCONTO, false)],
      },
      errosDoServidor: ERROS_DE_CAMPO['artigos.guardar'],
    },
  );
  const v = f.valores;
  // The articles to pick kit components from, read only for a kit.
  const outros = useCarga(v.composto ? 'artigos.listar' : null, { limite: -1 });
  const taxa = taxas.find((t) => String(t.id) === v.taxa_iva_id);
  const pct = taxa?.percentagem ?? 0;

  // The price levels: what each side shows while typed, and the level's figures.
  const [niveis, setNiveis] = useState<NivelForm[]>(() => NIVEIS.map(nivelInicial));
  const [textos, setTextos] = useState<Array<{ sem: string; com: string }>>(() =>
    niveis.map((n) => ({
      sem: n.sem != null ? formatarKz(n.sem) : '',
      com: n.com != null ? formatarKz(n.com) : '',
    })),
  );
  const [erroPreco, setErroPreco] = useState<Record<string, string>>({});

  const escreverPreco = (i: number, lado: Lado, texto: string) => {
    const r = lerDinheiro(texto, { minimo: 0 });
    const outro: Lado = lado === 'sem' ? 'com' : 'sem';
    setTextos((t) => t.map((x, j) => (j === i ? { ...x, [lado]: texto } : x)));
    if ('erro' in r) {
      setErroPreco((e) => ({ ...e, [`${i}${lado}`]: r.erro }));
      return;
    }
    setErroPreco((e) => {
      const n = { ...e };
      delete n[`${i}sem`];
      delete n[`${i}com`];
      return n;
    });
    const n = mudarNivel(lado, r.valor, pct);
    setNiveis((l) => l.map((x, j) => (j === i ? n : x)));
    setTextos((t) =>
      t.map((x, j) =>
        j === i ? { ...x, [lado]: texto, [outro]: n[outro] != null ? formatarKz(n[outro]!) : '' } : x,
      ),
    );
  };

  const mudarTaxa = (id: string) => {
    f.mudar('taxa_iva_id', id);
    const p = taxas.find((t) => String(t.id) === id)?.percentagem ?? 0;
    const novos = niveis.map((n) => novaTaxa(n, p));
    setNiveis(novos);
    setTextos(
      novos.map((n) => ({
        sem: n.sem != null ? formatarKz(n.sem) : '',
        com: n.com != null ? formatarKz(n.com) : '',
      })),
    );
  };

  // The photo: the one chosen now (to send on saving), the stored one, or none (to remove).
  const [fotoNova, setFotoNova] = useState<{ miniatura: string; imagem: string } | null>(null);
  const [semFoto, setSemFoto] = useState(false);
  const [erroFoto, setErroFoto] = useState<string | null>(null);
  const ficheiro = useRef<HTMLInputElement>(null);
  const escolherFoto = async (fx: File | undefined) => {
    if (!fx) return;
    setErroFoto(null);
    try {
      setFotoNova(await prepararFoto(fx));
      setSemFoto(false);
    } catch (e) {
      setErroFoto((e as Error).message);
    }
  };
  const previsao = fotoNova?.imagem ?? (semFoto ? null : imagem);

  // The barcode: whether another article holds it already, asked as it is typed.
  const [codigoUsado, setCodigoUsado] = useState<string | null>(null);
  useEffect(() => {
    const c = v.codigo_barras.trim();
    if (!c) {
      setCodigoUsado(null);
      return;
    }
    const t = window.setTimeout(() => {
      chamar('artigos.codigoUsado', { codigo: c, id: artigo?.id ?? null })
        .then((r) =>
          setCodigoUsado(r ? `Este código já é do artigo ${r.referencia} — ${r.descricao}.` : null),
        )
        .catch(() => setCodigoUsado(null));
    }, 350);
    return () => window.clearTimeout(t);
  }, [v.codigo_barras, artigo?.id]);

  const guardar = () =>
    f.enviar(async (x) => {
      if (Object.keys(erroPreco).length) throw new Error('Corrija os preços assinalados.');
      if (niveis[0].sem === null && niveis[0].com === null) throw new Error('Indique o preço de venda 1.');
      const p = niveis.map(paraEnviar);
      const atributos: Record<string, string> = {};
      for (const d of x.dados) if (d.chave.trim()) atributos[d.chave.trim()] = d.valor;
      const dados: ArtigoGuardar = {
        id: artigo?.id ?? null,
        referencia: x.referencia.trim() || null,
        codigo_barras: x.codigo_barras.trim() || null,
        descricao: x.descricao,
        descricao_curta: x.descricao_curta.trim() || null,
        tipo: x.tipo,
        familia_id: x.familia_id ? Number(x.familia_id) : null,
        subfamilia_id: x.subfamilia_id ? Number(x.subfamilia_id) : null,
        unidade_id: x.unidade_id ? Number(x.unidade_id) : null,
        taxa_iva_id: Number(x.taxa_iva_id),
        motivo_isencao: pct === 0 ? x.motivo_isencao || null : null,
        custo: valorDinheiro(x.custo),
        preco1: p[0].preco ?? 0,
        preco2: p[1].preco,
        preco3: p[2].preco,
        preco4: p[3].preco,
        pvp1: p[0].pvp,
        pvp2: p[1].pvp,
        pvp3: p[2].pvp,
        pvp4: p[3].pvp,
        qtd_minima: valorNumero(x.qtd_minima, QUANTIDADE),
        qtd_maxima: valorNumero(x.qtd_maxima, QUANTIDADE),
        controla_stock: x.controla_stock,
        permite_negativo: x.permite_negativo,
        ativo: x.ativo,
        controla_lote: x.controla_lote,
        aviso_validade_dias: valorNumero(x.aviso_validade_dias, { decimais: 0 }),
        composto: x.composto,
        promo_desconto: valorNumero(x.promo_desconto, DESCONTO) ?? 0,
        promo_inicio: x.promo_inicio || null,
        promo_fim: x.promo_fim || null,
        componentes: x.composto
          ? x.componentes
              .filter((c) => c.componente_id)
              .map((c) => ({
                componente_id: Number(c.componente_id),
                quantidade: valorNumero(c.quantidade, QUANTIDADE) ?? 0,
              }))
          : [],
        atributos: Object.keys(atributos).length ? atributos : null,
        tipo_inventario: x.tipo_inventario,
        codigos: x.codigos
          .filter((c) => c.codigo.trim())
          .map((c) => ({
            codigo: c.codigo.trim(),
            descricao: c.descricao.trim() || null,
            quantidade: valorNumero(c.quantidade, QUANTIDADE) ?? 1,
          })),
        codigo_balanca: x.codigo_balanca.trim() || null,
      };
      const r = await chamar('artigos.guardar', dados);
      if (fotoNova) await chamar('fotos.guardar', { artigo_id: r.id, ...fotoNova });
      else if (semFoto && artigo?.foto) await chamar('fotos.apagar', { artigo_id: r.id });
      await aoGuardar(novo);
    });

  const eliminar = async () => {
    if (!artigo) return;
    if (
      !(await confirmar({
        titulo: 'Eliminar o artigo',
        texto: `${artigo.descricao}: um artigo que já consta de documentos fica só desactivado. Continuar?`,
        confirmar: 'Eliminar',
        perigo: true,
      }))
    )
      return;
    try {
      const r = await chamar('artigos.eliminar', { id: artigo.id });
      await aoEliminar(
        r.eliminado
          ? 'Artigo eliminado.'
          : `O artigo consta de ${r.documentos ?? 0} documentos: foi desactivado.`,
      );
    } catch (e) {
      f.setErroGeral((e as Error).message);
    }
  };

  const lista = <T,>(campo: 'codigos' | 'componentes' | 'dados', l: T[]) => f.mudar(campo, l as never);
  const opcoesSub = (tabelas.subfamilias ?? []).filter((s) => String(s.familia_id) === v.familia_id);
  const opcoesArtigos = (outros.dados ?? [])
    .filter((a) => a.id !== artigo?.id && !a.composto)
    .map((a) => ({ valor: String(a.id), rotulo: `${a.referencia} — ${a.descricao}` }));

  return (
    <Dialogo
      titulo={novo ? 'Novo artigo' : artigo.descricao}
      largo
      aoFechar={aoFechar}
      aoEnviar={podeGuardar ? () => void guardar() : undefined}
      rodape={
        <>
          {!novo && podeGuardar && (
            <Botao variante="perigo" className="empurra" onClick={() => void eliminar()}>
              Eliminar
            </Botao>
          )}
          {!novo && aoVariantes && (
            // Opening the variants closes this form: it asks first when something was typed here.
            <BotaoCancelar aoCancelar={() => aoVariantes(artigo)}>Criar variantes</BotaoCancelar>
          )}
          <BotaoCancelar aoCancelar={aoFechar}>{podeGuardar ? 'Cancelar' : 'Fechar'}</BotaoCancelar>
          {podeGuardar && (
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Guardar
            </Botao>
          )}
        </>
      }
    >
      <fieldset disabled={!podeGuardar} className="formulario-artigo">
        <ErroFormulario mensagem={f.erroGeral} />
        <div className="grelha-2">
          <CampoTexto
            rotulo="Descrição"
            name="descricao"
            value={v.descricao}
            aoMudar={(x) => f.mudar('descricao', x)}
            erro={f.erros.descricao}
          />
          <CampoTexto
            rotulo="Referência"
            name="referencia"
            value={v.referencia}
            aoMudar={(x) => f.mudar('referencia', x)}
            erro={f.erros.referencia}
            ajuda={novo ? 'Vazia: o programa atribui uma.' : undefined}
          />
          <CampoTexto
            rotulo="Descrição curta"
            name="descricao_curta"
            value={v.descricao_curta}
            aoMudar={(x) => f.mudar('descricao_curta', x)}
            ajuda="Para o talão e os botões do ponto de venda."
          />
          <CampoTexto
            rotulo="Código de barras"
            name="codigo_barras"
            value={v.codigo_barras}
            aoMudar={(x) => f.mudar('codigo_barras', x)}
            erro={f.erros.codigo_barras ?? codigoUsado}
          />
          <CampoSelecao
            rotulo="Tipo"
            name="tipo"
            value={v.tipo}
            aoMudar={(x) => f.mudar('tipo', x)}
            opcoes={[
              { valor: 'P', rotulo: 'Produto' },
              { valor: 'S', rotulo: 'Serviço' },
            ]}
          />
          <CampoSelecao
            rotulo="Unidade"
            name="unidade_id"
            value={v.unidade_id}
            aoMudar={(x) => f.mudar('unidade_id', x)}
            opcoes={[
              { valor: '', rotulo: '—' },
              ...(tabelas.unidades ?? []).map((u) => ({
                valor: String(u.id),
                rotulo: `${u.descricao} (${u.abreviatura})`,
              })),
            ]}
          />
          <CampoSelecao
            rotulo="Família"
            name="familia_id"
            value={v.familia_id}
            aoMudar={(x) => {
              f.mudar('familia_id', x);
              f.mudar('subfamilia_id', '');
            }}
            opcoes={[
              { valor: '', rotulo: 'Sem família' },
              ...(tabelas.familias ?? []).map((x) => ({ valor: String(x.id), rotulo: x.descricao })),
            ]}
          />
          <CampoSelecao
            rotulo="Subfamília"
            name="subfamilia_id"
            value={v.subfamilia_id}
            aoMudar={(x) => f.mudar('subfamilia_id', x)}
            disabled={!v.familia_id}
            opcoes={[
              { valor: '', rotulo: 'Sem subfamília' },
              ...opcoesSub.map((x) => ({ valor: String(x.id), rotulo: x.descricao })),
            ]}
          />
        </div>

        <h3 className="seccao">Preços</h3>
        <div className="grelha-2">
          <CampoSelecao
            rotulo="Taxa de IVA"
            name="taxa_iva_id"
            value={v.taxa_iva_id}
            aoMudar={mudarTaxa}
            erro={f.erros.taxa_iva_id}
            opcoes={taxas.map((t) => ({ valor: String(t.id), rotulo: t.descricao }))}
          />
          <CampoNumero
            rotulo="Custo (Kz)"
            name="custo"
            decimais={2}
            casasFixas={2}
            minimo={0}
            valor={v.custo}
            aoMudar={(x) => f.mudar('custo', x)}
            erro={f.erros.custo}
          />
          {/* An exempt article keeps its cost too: its stock entries, margins and stock value start from it. */}
          {pct === 0 && (
            <CampoSelecao
              rotulo="Motivo de isenção"
              name="motivo_isencao"
              value={v.motivo_isencao}
              aoMudar={(x) => f.mudar('motivo_isencao', x)}
              erro={f.erros.motivo_isencao}
              opcoes={[
                { valor: '', rotulo: 'Escolha o motivo' },
                ...(tabelas.motivos ?? []).map((m) => ({
                  valor: m.codigo,
                  rotulo: `${m.codigo} — ${m.descricao ?? m.mencao ?? ''}`,
                })),
              ]}
            />
          )}
        </div>
        <table className="tabela tabela-precos" aria-label="Preços de venda">
          <thead>
            <tr>
              <th scope="col">Nível</th>
              <th scope="col">Sem IVA (Kz)</th>
              <th scope="col">Com IVA {formatarNumero(pct)} % (Kz)</th>
            </tr>
          </thead>
          <tbody>
            {NIVEIS.map((n, i) => (
              <tr key={n}>
                <th scope="row">Preço {n}</th>
                {(['sem', 'com'] as const).map((lado) => (
                  <td key={lado}>
                    <CampoTexto
                      className="rotulo-oculto campo-numero"
                      rotulo={`Preço ${n} ${lado === 'sem' ? 'sem IVA' : 'com IVA'}`}
                      name={`preco${n}_${lado}`}
                      inputMode="decimal"
                      autoComplete="off"
                      value={textos[i][lado]}
                      aoMudar={(x) => escreverPreco(i, lado, x)}
                      onBlur={() => {
                        const r = lerDinheiro(textos[i][lado]);
                        if ('valor' in r && r.valor !== null)
                          setTextos((t) =>
                            t.map((x, j) => (j === i ? { ...x, [lado]: formatarKz(r.valor!) } : x)),
                          );
                      }}
                      erro={erroPreco[`${i}${lado}`]}
                    />
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        <p className="nota">
          Escreva o preço do lado que conhece: o outro lado segue a taxa. Guarda-se o preço escrito por último
          e o programa calcula o outro.
        </p>

        <h3 className="seccao">Stock</h3>
        <div className="grelha-3">
          <CampoNumero
            rotulo="Quantidade mínima"
            name="qtd_minima"
            {...QUANTIDADE}
            valor={v.qtd_minima}
            aoMudar={(x) => f.mudar('qtd_minima', x)}
            erro={f.erros.qtd_minima}
          />
          <CampoNumero
            rotulo="Quantidade máxima"
            name="qtd_maxima"
            {...QUANTIDADE}
            valor={v.qtd_maxima}
            aoMudar={(x) => f.mudar('qtd_maxima', x)}
            erro={f.erros.qtd_maxima}
          />
          <CampoSelecao
            rotulo="Tipo de inventário"
            name="tipo_inventario"
            value={v.tipo_inventario}
            aoMudar={(x) => f.mudar('tipo_inventario', x)}
            erro={f.erros.tipo_inventario}
            opcoes={TIPOS_INVENTARIO}
          />
        </div>
        <div className="grelha-2">
          <div>
            <Caixa rotulo="Artigo activo" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
            <Caixa
              rotulo="Controla o stock"
              marcada={v.controla_stock}
              aoMudar={(x) => f.mudar('controla_stock', x)}
            />
            <Caixa
              rotulo="Permite stock negativo"
              marcada={v.permite_negativo}
              aoMudar={(x) => f.mudar('permite_negativo', x)}
            />
            <Caixa
              rotulo="Controla lotes e validades"
              marcada={v.controla_lote}
              aoMudar={(x) => f.mudar('controla_lote', x)}
            />
          </div>
          {v.controla_lote && (
            <CampoNumero
              rotulo="Avisar a validade com (dias)"
              name="aviso_validade_dias"
              decimais={0}
              minimo={0}
              maximo={3650}
              valor={v.aviso_validade_dias}
              aoMudar={(x) => f.mudar('aviso_validade_dias', x)}
              erro={f.erros.aviso_validade_dias}
            />
          )}
        </div>

        <h3 className="seccao">Códigos</h3>
        <CampoTexto
          rotulo="Código da balança"
          name="codigo_balanca"
          className="estreito"
          inputMode="numeric"
          value={v.codigo_balanca}
          aoMudar={(x) => f.mudar('codigo_balanca', x)}
          erro={f.erros.codigo_balanca}
          ajuda="Até 6 algarismos, para as etiquetas de peso."
        />
        {v.codigos.map((c, i) => (
          <div className="linha-lista" key={i}>
            <CampoTexto
              rotulo={`Código extra ${i + 1}`}
              value={c.codigo}
              aoMudar={(x) =>
                lista(
                  'codigos',
                  v.codigos.map((y, j) => (j === i ? { ...y, codigo: x } : y)),
                )
              }
            />
            <CampoTexto
              rotulo={`Descrição do código ${i + 1}`}
              value={c.descricao}
              aoMudar={(x) =>
                lista(
                  'codigos',
                  v.codigos.map((y, j) => (j === i ? { ...y, descricao: x } : y)),
                )
              }
            />
            <CampoNumero
              rotulo={`Quantidade do código ${i + 1}`}
              {...QUANTIDADE}
              valor={c.quantidade}
              aoMudar={(x) =>
                lista(
                  'codigos',
                  v.codigos.map((y, j) => (j === i ? { ...y, quantidade: x } : y)),
                )
              }
            />
            <Botao
              variante="discreto"
              aria-label={`Retirar o código ${i + 1}`}
              onClick={() =>
                lista(
                  'codigos',
                  v.codigos.filter((_, j) => j !== i),
                )
              }
            >
              Retirar
            </Botao>
          </div>
        ))}
        {f.erros.codigos && <p className="erro-campo">{f.erros.codigos}</p>}
        <Botao
          tamanho="pequeno"
          onClick={() => lista('codigos', [...v.codigos, { codigo: '', descricao: '', quantidade: '1' }])}
        >
          Juntar código extra
        </Botao>

        <h3 className="seccao">Artigo composto</h3>
        <Caixa
          rotulo="É um kit (vende-se como um só artigo, feito de outros)"
          marcada={v.composto}
          aoMudar={(x) => f.mudar('composto', x)}
        />
        {v.composto && (
          <>
            {v.componentes.map((c, i) => (
              <div className="linha-lista" key={i}>
                <CampoSelecao
                  rotulo={`Componente ${i + 1}`}
                  value={c.componente_id}
                  aoMudar={(x) =>
                    lista(
                      'componentes',
                      v.componentes.map((y, j) => (j === i ? { ...y, componente_id: x } : y)),
                    )
                  }
                  opcoes={[{ valor: '', rotulo: 'Escolha o artigo' }, ...opcoesArtigos]}
                />
                <CampoNumero
                  rotulo={`Quantidade do componente ${i + 1}`}
                  {...QUANTIDADE}
                  valor={c.quantidade}
                  aoMudar={(x) =>
                    lista(
                      'componentes',
                      v.componentes.map((y, j) => (j === i ? { ...y, quantidade: x } : y)),
                    )
                  }
                />
                <Botao
                  variante="discreto"
                  onClick={() =>
                    lista(
                      'componentes',
                      v.componentes.filter((_, j) => j !== i),
                    )
                  }
                >
                  Retirar
                </Botao>
              </div>
            ))}
            {f.erros.componentes && <p className="erro-campo">{f.erros.componentes}</p>}
            <Botao
              tamanho="pequeno"
              onClick={() => lista('componentes', [...v.componentes, { componente_id: '', quantidade: '1' }])}
            >
              Juntar componente
            </Botao>
          </>
        )}

        <h3 className="seccao">Promoção do artigo</h3>
        <div className="grelha-3">
          <CampoNumero
            rotulo="Desconto (%)"
            name="promo_desconto"
            {...DESCONTO}
            valor={v.promo_desconto}
            aoMudar={(x) => f.mudar('promo_desconto', x)}
            erro={f.erros.promo_desconto}
          />
          <CampoData
            rotulo="Desde"
            name="promo_inicio"
            valor={v.promo_inicio}
            aoMudar={(x) => x !== null && f.mudar('promo_inicio', x)}
            erro={f.erros.promo_inicio}
          />
          <CampoData
            rotulo="Até"
            name="promo_fim"
            valor={v.promo_fim}
            aoMudar={(x) => x !== null && f.mudar('promo_fim', x)}
            erro={f.erros.promo_fim}
          />
        </div>

        <h3 className="seccao">Dados do ramo</h3>
        <p className="nota">
          Dados próprios do ramo de actividade (por exemplo «autor» ou «principio_activo»).
        </p>
        {v.dados.map((d, i) => (
          <div className="linha-lista" key={i}>
            <CampoTexto
              rotulo={`Nome do dado ${i + 1}`}
              value={d.chave}
              aoMudar={(x) =>
                lista(
                  'dados',
                  v.dados.map((y, j) => (j === i ? { ...y, chave: x } : y)),
                )
              }
            />
            <CampoTexto
              rotulo={`Valor do dado ${i + 1}`}
              value={d.valor}
              aoMudar={(x) =>
                lista(
                  'dados',
                  v.dados.map((y, j) => (j === i ? { ...y, valor: x } : y)),
                )
              }
            />
            <Botao
              variante="discreto"
              onClick={() =>
                lista(
                  'dados',
                  v.dados.filter((_, j) => j !== i),
                )
              }
            >
              Retirar
            </Botao>
          </div>
        ))}
        {f.erros.dados && <p className="erro-campo">{f.erros.dados}</p>}
        <Botao tamanho="pequeno" onClick={() => lista('dados', [...v.dados, { chave: '', valor: '' }])}>
          Juntar dado
        </Botao>

        <h3 className="seccao">Fotografia</h3>
        <div className="linha-foto">
          {previsao ? (
            <img className="foto-artigo" src={previsao} alt="Pré-visualização da fotografia" />
          ) : (
            <div className="foto-artigo vazia">Sem fotografia</div>
          )}
          <div>
            <input
              ref={ficheiro}
              type="file"
              accept="image/jpeg,image/png,image/webp"
              aria-label="Escolher a fotografia"
              className="so-leitor"
              onChange={(e) => void escolherFoto(e.target.files?.[0])}
            />
            <div className="linha-accoes topo">
              <Botao tamanho="pequeno" onClick={() => ficheiro.current?.click()}>
                Escolher fotografia
              </Botao>
              {previsao && (
                <Botao
                  tamanho="pequeno"
                  variante="discreto"
                  onClick={() => {
                    setFotoNova(null);
                    setSemFoto(true);
                  }}
                >
                  Retirar a fotografia
                </Botao>
              )}
            </div>
            {erroFoto && <p className="erro-campo">{erroFoto}</p>}
            <p className="nota">JPEG, PNG ou WebP. A imagem é reduzida aqui antes de ser enviada.</p>
          </div>
        </div>
      </fieldset>
    </Dialogo>
  );
}

function lerAtributos(texto: string | null): Record<string, unknown> {
  if (!texto) return {};
  try {
    const j = JSON.parse(texto) as unknown;
    return j && typeof j === 'object' && !Array.isArray(j) ? (j as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}
