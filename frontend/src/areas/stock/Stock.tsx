// Stock of one warehouse: quantity, reserved by customer orders, ordered from suppliers and available, the
// rows at or below their minimum highlighted; a row opens the article's movements journal. Holders of
// "stock.inventario" can check the stored quantities against their journals and rebuild them.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { pode } from '../../estado/menu';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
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
  type Coluna,
} from '../../ui';
import type { LinhaStock, MovimentoStock, Recalculo } from './metodos';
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
          pode(sessao?.permissoes ?? [], 'stock.inventario') && (
            <Botao onClick={() => setVerificar(true)}>Verificar o stock</Botao>
          )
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
  const reconstruir = async () => {
    setATrabalhar(true);
    setErro(null);
    try {
      const x = await chamar('stock.recalcular', { aplicar: true });
      avisos.sucesso(
        `Stock reconstruído: ${x.diferencas.length + x.lotes.length} quantidades e ${x.saldos_corrigidos} saldos corrigidos.`,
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
    </Dialogo>
  );
}
