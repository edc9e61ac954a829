// Stock of one warehouse: quantity, reserved by customer orders, ordered from suppliers and available, the
// rows at or below their minimum highlighted; a row opens the article's movements journal. Holders of
// "stock.inventario" can check the stored quantities against their journals and rebuild them, and see the
// articles whose lots do not add up to their stock (which a count by lot mends).
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { pode } from '../../estado/menu';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  Tabela,
  dataHora,
  formatarNumero,
  kwanzas,
  useAdiado,
  useAvisos,
  valorNumero,
  contagem,
  type Coluna,
} from '../../ui';
import type { FicheiroInventario, LinhaStock, MovimentoStock, Recalculo } from './metodos';
import { abaixoDoMinimo } from './validade';
import { useTabelas } from '../artigos/useTabelas';

const qtd = (n: number | null) => (n === null ? '—' : formatarNumero(Math.round(n * 1000) / 1000));

export function Stock() {
  const { sessao } = useSessao();
  const tabelas = useTabelas();
  const [armazem, setArmazem] = useState('');
  const [q, setQ] = useState('');
  const [abaixo, setAbaixo] = useState(false);
  const pesquisa = useAdiado(q.trim());
  const armazemId = armazem ? Number(armazem) : null;
  const lista = useCarga('stock.listar', {
    armazem_id: armazemId,
    q: pesquisa || undefined,
    abaixo_minimo: abaixo,
  });
  const [diario, setDiario] = useState<LinhaStock | null>(null);
  const [verificar, setVerificar] = useState(false);
  const [inventario, setInventario] = useState(false);
  const colunas: Coluna<LinhaStock>[] = [
    { chave: 'referencia', titulo: 'Referência', semQuebra: true, largura: 'estreita' },
    {
      chave: 'descricao',
      titulo: 'Artigo',
      mostrar: (l) => (
        <>
          {l.descricao}
          {abaixoDoMinimo(l.quantidade, l.qtd_minima) && (
            <span className="chip atencao ao-lado">Abaixo do mínimo</span>
          )}
        </>
      ),
    },
    { chave: 'quantidade', titulo: 'Quantidade', numerica: true, mostrar: (l) => qtd(l.quantidade) },
    {
      chave: 'reservado',
      titulo: 'Reservado',
      numerica: true,
      prioridade: 2,
      mostrar: (l) => qtd(l.reservado),
    },
    {
      chave: 'encomendado',
      titulo: 'Encomendado',
      numerica: true,
      prioridade: 2,
      mostrar: (l) => qtd(l.encomendado),
    },
    { chave: 'disponivel', titulo: 'Disponível', numerica: true, mostrar: (l) => qtd(l.disponivel) },
    {
      chave: 'qtd_minima',
      titulo: 'Mínimo',
      numerica: true,
      prioridade: 3,
      mostrar: (l) => qtd(l.qtd_minima),
    },
    {
      chave: 'valor_custo',
      titulo: 'Valor de custo',
      numerica: true,
      semQuebra: true,
      prioridade: 3,
      mostrar: (l) => kwanzas(l.valor_custo),
    },
  ];
  return (
    <>
      <CabecalhoPagina
        titulo="Stock"
        descricao="Quantidades por armazém, com o que está reservado, encomendado e disponível. Abra um artigo para ver os seus movimentos."
        accoes={
          <>
            {pode(sessao?.permissoes ?? [], 'sistema.saft') && (
              <Botao onClick={() => setInventario(true)}>Inventário para a AGT</Botao>
            )}
            {pode(sessao?.permissoes ?? [], 'stock.inventario') && (
              <Botao onClick={() => setVerificar(true)}>Verificar o stock</Botao>
            )}
          </>
        }
      />
      <Cartao>
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Armazém"
            name="armazem"
            value={armazem}
            aoMudar={setArmazem}
            opcoes={[
              { valor: '', rotulo: 'O deste posto' },
              ...(tabelas.armazens ?? []).map((a) => ({
                valor: String(a.id),
                rotulo: a.nome ?? String(a.id),
              })),
            ]}
          />
          <CampoTexto rotulo="Pesquisar" name="q" type="search" value={q} aoMudar={setQ} />
          <div className="alinhado-campo">
            <Caixa rotulo="Só abaixo do mínimo" marcada={abaixo} aoMudar={setAbaixo} />
          </div>
        </div>
      </Cartao>
      <Tabela
        rotulo="Stock"
        colunas={colunas}
        carga={lista}
        chave={(l) => l.id}
        pesquisa={false}
        aoAbrir={setDiario}
        classeLinha={(l) => (abaixoDoMinimo(l.quantidade, l.qtd_minima) ? 'abaixo-minimo' : undefined)}
        vazio={<p className="estado-vazio">Nenhum artigo com controlo de stock corresponde ao filtro.</p>}
      />
      {diario && <Diario linha={diario} armazemId={armazemId} aoFechar={() => setDiario(null)} />}
      {inventario && <DialogoInventario aoFechar={() => setInventario(false)} />}
      {verificar && (
        <DialogoVerificar
          aoFechar={() => setVerificar(false)}
          aoReconstruir={() => void lista.recarregar()}
        />
      )}
    </>
  );
}

function Diario({
  linha,
  armazemId,
  aoFechar,
}: {
  linha: LinhaStock;
  armazemId: number | null;
  aoFechar: () => void;
}) {
  const movimentos = useCarga('stock.movimentos', { artigo_id: linha.id, armazem_id: armazemId });
  const colunas: Coluna<MovimentoStock>[] = [
    { chave: 'data_hora', titulo: 'Data', semQuebra: true, mostrar: (m) => dataHora(m.data_hora) },
    { chave: 'armazem', titulo: 'Armazém', prioridade: 2 },
    {
      chave: 'descricao',
      titulo: 'Movimento',
      valor: (m) => [m.numero_doc, m.descricao].filter(Boolean).join(' — ') || '—',
    },
    {
      chave: 'quantidade',
      titulo: 'Quantidade',
      numerica: true,
      mostrar: (m) => (m.quantidade > 0 ? '+' : '') + qtd(m.quantidade),
    },
    { chave: 'saldo', titulo: 'Saldo', numerica: true, mostrar: (m) => qtd(m.saldo) },
  ];
  return (
    <Dialogo titulo={`Movimentos — ${linha.descricao}`} largo aoFechar={aoFechar}>
      <Tabela
        rotulo="Movimentos do artigo"
        colunas={colunas}
        carga={movimentos}
        chave={(m) => m.id}
        pesquisa={false}
        porPagina={15}
        vazio={<p className="estado-vazio">Este artigo ainda não tem movimentos.</p>}
      />
    </Dialogo>
  );
}

function DialogoVerificar({ aoFechar, aoReconstruir }: { aoFechar: () => void; aoReconstruir: () => void }) {
  const verificacao = useCarga('stock.recalcular', { aplicar: false });
  const avisos = useAvisos();
  const [aTrabalhar, setATrabalhar] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const r: Recalculo | undefined = verificacao.dados;
  const diferencas = r ? r.diferencas.length + r.lotes.length : 0;
  const foraDoStock = r?.lotes_fora_do_stock ?? [];
  const reconstruir = async () => {
    setATrabalhar(true);
    setErro(null);
    try {
      const x = await chamar('stock.recalcular', { aplicar: true });
      avisos.sucesso(
        `Stock reconstruído: ${contagem(x.diferencas.length + x.lotes.length, 'quantidade', 'quantidades')} e ${contagem(x.saldos_corrigidos, 'saldo', 'saldos')} corrigidos.`,
      );
      aoReconstruir();
      aoFechar();
    } catch (e) {
      setErro((e as Error).message);
    } finally {
      setATrabalhar(false);
    }
  };
  return (
    <Dialogo
      titulo="Verificar o stock"
      largo
      aoFechar={aoFechar}
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          {r && diferencas > 0 && (
            <Botao variante="primario" aTrabalhar={aTrabalhar} onClick={() => void reconstruir()}>
              Reconstruir a partir dos movimentos
            </Botao>
          )}
        </>
      }
    >
      <ErroFormulario mensagem={erro ?? verificacao.erro} />
      {!r ? null : diferencas === 0 ? (
        <div className="alerta sucesso" data-stock-certo>
          As quantidades guardadas conferem com os movimentos.
        </div>
      ) : (
        <>
          <div className="alerta atencao">
            {diferencas === 1 ? '1 quantidade não confere' : `${diferencas} quantidades não conferem`} com os
            movimentos.
          </div>
          <Tabela
            rotulo="Diferenças de stock"
            colunas={[
              { chave: 'referencia', titulo: 'Referência' },
              { chave: 'descricao', titulo: 'Artigo' },
              { chave: 'armazem', titulo: 'Armazém / lote' },
              { chave: 'gravado', titulo: 'Guardado', numerica: true, mostrar: (d) => qtd(d.gravado) },
              {
                chave: 'calculado',
                titulo: 'Pelos movimentos',
                numerica: true,
                mostrar: (d) => qtd(d.calculado),
              },
            ]}
            linhas={[
              ...r.diferencas.map((d) => ({ ...d, chave: `s${d.artigo_id}-${d.armazem_id}` })),
              ...r.lotes.map((l) => ({ ...l, armazem: 'Lote ' + l.lote, chave: 'l' + l.id })),
            ]}
            chave={(d) => d.chave}
            pesquisa={false}
          />
        </>
      )}
      {foraDoStock.length > 0 && (
        <>
          <div className="alerta atencao" data-lotes-fora-do-stock>
            {foraDoStock.length === 1
              ? '1 artigo com lotes tem'
              : `${foraDoStock.length} artigos com lotes têm`}{' '}
            um stock diferente da soma dos seus lotes. A reconstrução não o acerta: faça o inventário desses
            artigos lote a lote.
          </div>
          <Tabela
            rotulo="Lotes que não somam o stock"
            colunas={[
              { chave: 'referencia', titulo: 'Referência' },
              { chave: 'descricao', titulo: 'Artigo' },
              { chave: 'armazem', titulo: 'Armazém' },
              { chave: 'stock', titulo: 'Stock', numerica: true, mostrar: (d) => qtd(d.stock) },
              { chave: 'lotes', titulo: 'Nos lotes', numerica: true, mostrar: (d) => qtd(d.lotes) },
            ]}
            linhas={foraDoStock}
            chave={(d) => `${d.artigo_id}-${d.armazem_id}`}
            pesquisa={false}
          />
        </>
      )}
    </Dialogo>
  );
}

/** The year-end inventory for the tax authority: the year's figures by inventory type, then its file written
 *  into the exports folder (the current year is provisional: today's stock). */
function DialogoInventario({ aoFechar }: { aoFechar: () => void }) {
  const anoAtual = new Date().getFullYear();
  const [ano, setAno] = useState(String(anoAtual - 1));
  const n = valorNumero(ano, { decimais: 0 });
  const resumo = useCarga(n !== null ? 'saft.inventario' : null, { ano: n ?? anoAtual });
  const [aGravar, setAGravar] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const [gravado, setGravado] = useState<FicheiroInventario | null>(null);
  const gravar = async () => {
    if (n === null) return;
    setErro(null);
    setGravado(null);
    setAGravar(true);
    try {
      setGravado(await chamar('saft.exportarInventario', { ano: n }));
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAGravar(false);
    }
  };
  const r = resumo.dados;
  return (
    <Dialogo
      titulo="Inventário de existências para a AGT"
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void gravar()}
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          <Botao variante="primario" type="submit" aTrabalhar={aGravar} disabled={!r}>
            Gravar o ficheiro
          </Botao>
        </>
      }
    >
      <div className="grelha-filtros">
        <CampoNumero
          rotulo="Exercício (ano)"
          name="ano"
          decimais={0}
          minimo={2000}
          maximo={anoAtual}
          valor={ano}
          aoMudar={(x) => {
            setAno(x);
            setGravado(null);
          }}
        />
      </div>
      <ErroFormulario mensagem={erro ?? resumo.erro} />
      {r && (
        <>
          {r.provisorio && (
            <div className="alerta atencao" role="note">
              O exercício de {r.ano} ainda não terminou: o inventário é provisório, com o stock de hoje.
            </div>
          )}
          {r.sem_operacoes ? (
            <p>Nenhum artigo com stock a 31/12/{r.ano}.</p>
          ) : (
            <table className="tabela" aria-label="Inventário por tipo">
              <thead>
                <tr>
                  <th>Tipo de inventário</th>
                  <th className="num">Artigos</th>
                  <th className="num">Valor</th>
                </tr>
              </thead>
              <tbody>
                {r.por_tipo.map((t) => (
                  <tr key={t.codigo}>
                    <td>{t.tipo}</td>
                    <td className="num">{formatarNumero(t.artigos)}</td>
                    <td className="num">{kwanzas(t.valor)}</td>
                  </tr>
                ))}
                <tr>
                  <td>
                    <strong>Total</strong>
                  </td>
                  <td className="num">
                    <strong>{formatarNumero(r.total_artigos)}</strong>
                  </td>
                  <td className="num">
                    <strong>{kwanzas(r.total_valor)}</strong>
                  </td>
                </tr>
              </tbody>
            </table>
          )}
          {r.negativos.length > 0 && (
            <div className="alerta atencao" data-negativos>
              {r.negativos.length === 1 ? 'Um artigo fica' : `${r.negativos.length} artigos ficam`} fora do
              ficheiro por ter quantidade negativa:{' '}
              {r.negativos.map((x) => `${x.referencia} ${x.descricao} (${qtd(x.quantidade)})`).join(', ')}.
            </div>
          )}
        </>
      )}
      {gravado && (
        <div className="alerta sucesso" role="status">
          Gravado em{' '}
          <span className="caminho" data-ficheiro-inventario>
            {gravado.ficheiro}
          </span>{' '}
          ({formatarNumero(gravado.artigos)} {gravado.artigos === 1 ? 'artigo' : 'artigos'},{' '}
          {kwanzas(gravado.valor)}).
        </div>
      )}
    </Dialogo>
  );
}
