// Loyalty: the scheme's settings (how much is bought per point, what a point pays, the minimum to pay with
// points), the customers with points and, for one of them, the ledger and the manual adjustment.
import { useEffect, useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import { pode } from '../../estado/menu';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoDinheiro,
  CampoNumero,
  CampoTexto,
  Cartao,
  ComCarga,
  Dialogo,
  ErroFormulario,
  Tabela,
  dataHora,
  dinheiroValido,
  formatarKz,
  formatarNumero,
  kwanzas,
  numeroValido,
  obrigatorio,
  useAdiado,
  useAvisos,
  useFormulario,
  valorDinheiro,
  valorNumero,
  contagem,
  type Coluna,
} from '../../ui';
import { ERROS_DE_CAMPO, type ClientePontos, type ConfigFidelizacao, type MovimentoPontos } from './metodos';

export function Fidelizacao() {
  const { sessao } = useSessao();
  const permissoes = sessao?.permissoes ?? [];
  const configurar = pode(permissoes, 'sistema.configuracoes');
  const verClientes = pode(permissoes, 'relatorios.ver');
  const config = useCarga('fidelizacao.config');
  return (
    <>
      <CabecalhoPagina
        titulo="Fidelização"
        descricao="Pontos que os clientes ganham nas compras e podem usar para pagar."
      />
      {configurar && (
        <Cartao titulo="Regras dos pontos">
          <ComCarga carga={config}>
            {(c) => <FormularioConfig config={c} aoGuardar={() => void config.recarregar()} />}
          </ComCarga>
        </Cartao>
      )}
      {verClientes && <Clientes podeAjustar={configurar} />}
    </>
  );
}

function FormularioConfig({ config, aoGuardar }: { config: ConfigFidelizacao; aoGuardar: () => void }) {
  const avisos = useAvisos();
  const f = useFormulario(
    {
      ativa: config.ativa,
      compra_por_ponto: formatarKz(config.compra_por_ponto),
      valor_ponto: formatarKz(config.valor_ponto),
      minimo_resgate: String(config.minimo_resgate),
    },
    {
      regras: {
        compra_por_ponto: [dinheiroValido({ minimo: 0.01 })],
        valor_ponto: [dinheiroValido({ minimo: 0.01 })],
        minimo_resgate: [numeroValido({ decimais: 0, minimo: 1 })],
      },
      errosDoServidor: ERROS_DE_CAMPO['fidelizacao.configGuardar'],
    },
  );
  const v = f.valores;
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        void f
          .enviar(async (x) => {
            await chamar('fidelizacao.configGuardar', {
              ativa: x.ativa,
              compra_por_ponto: valorDinheiro(x.compra_por_ponto) ?? 0,
              valor_ponto: valorDinheiro(x.valor_ponto) ?? 0,
              minimo_resgate: valorNumero(x.minimo_resgate, { decimais: 0 }) ?? 0,
            });
          })
          .then((ok) => {
            if (ok) {
              avisos.sucesso('Regras dos pontos guardadas.');
              aoGuardar();
            }
          });
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <Caixa
        rotulo="Fidelização activa"
        ajuda="As vendas a clientes identificados ganham pontos e os pontos podem pagar."
        marcada={v.ativa}
        aoMudar={(x) => f.mudar('ativa', x)}
      />
      <div className="grelha-3">
        <CampoDinheiro
          rotulo="Compra por ponto (Kz)"
          name="compra_por_ponto"
          minimo={0}
          valor={v.compra_por_ponto}
          aoMudar={(x) => f.mudar('compra_por_ponto', x)}
          erro={f.erros.compra_por_ponto}
        />
        <CampoDinheiro
          rotulo="Valor de um ponto (Kz)"
          name="valor_ponto"
          minimo={0}
          valor={v.valor_ponto}
          aoMudar={(x) => f.mudar('valor_ponto', x)}
          erro={f.erros.valor_ponto}
        />
        <CampoNumero
          rotulo="Mínimo para pagar (pontos)"
          name="minimo_resgate"
          decimais={0}
          minimo={1}
          valor={v.minimo_resgate}
          aoMudar={(x) => f.mudar('minimo_resgate', x)}
          erro={f.erros.minimo_resgate}
        />
      </div>
      <div className="linha-accoes">
        <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
          Guardar
        </Botao>
      </div>
    </form>
  );
}

function Clientes({ podeAjustar }: { podeAjustar: boolean }) {
  const [q, setQ] = useState('');
  const pesquisa = useAdiado(q.trim());
  const lista = useCarga('fidelizacao.clientes', { q: pesquisa || undefined });
  const [aberto, setAberto] = useState<ClientePontos | null>(null);
  const colunas: Coluna<ClientePontos>[] = [
    { chave: 'nome', titulo: 'Cliente' },
    { chave: 'nif', titulo: 'NIF', semQuebra: true, prioridade: 2 },
    { chave: 'saldo', titulo: 'Pontos', numerica: true, mostrar: (c) => formatarNumero(c.saldo) },
    {
      chave: 'ganhos',
      titulo: 'Ganhos',
      numerica: true,
      prioridade: 3,
      mostrar: (c) => formatarNumero(c.ganhos),
    },
    {
      chave: 'gastos',
      titulo: 'Usados',
      numerica: true,
      prioridade: 3,
      mostrar: (c) => formatarNumero(c.gastos),
    },
    {
      chave: 'compras',
      titulo: 'Compras',
      numerica: true,
      prioridade: 2,
      mostrar: (c) => kwanzas(c.compras),
    },
    {
      chave: 'ultimo',
      titulo: 'Último movimento',
      semQuebra: true,
      prioridade: 3,
      mostrar: (c) => dataHora(c.ultimo),
    },
  ];
  return (
    <Cartao titulo="Clientes com pontos">
      <CampoTexto
        rotulo="Pesquisar"
        name="q"
        type="search"
        className="estreito"
        value={q}
        aoMudar={setQ}
        placeholder="Nome ou NIF"
      />
      <Tabela
        rotulo="Clientes com pontos"
        colunas={colunas}
        carga={lista}
        chave={(c) => c.id}
        pesquisa={false}
        aoAbrir={setAberto}
        vazio={<p className="estado-vazio">Nenhum cliente tem pontos.</p>}
      />
      {aberto && (
        <Movimentos
          cliente={aberto}
          podeAjustar={podeAjustar}
          aoFechar={() => setAberto(null)}
          aoAjustar={() => void lista.recarregar()}
        />
      )}
    </Cartao>
  );
}

function Movimentos({
  cliente,
  podeAjustar,
  aoFechar,
  aoAjustar,
}: {
  cliente: ClientePontos;
  podeAjustar: boolean;
  aoFechar: () => void;
  aoAjustar: () => void;
}) {
  const movimentos = useCarga('fidelizacao.movimentos', { entidade_id: cliente.id });
  const saldo = useCarga('fidelizacao.saldo', { entidade_id: cliente.id });
  const avisos = useAvisos();
  const f = useFormulario(
    { pontos: '', motivo: '' },
    {
      regras: {
        pontos: [numeroValido({ decimais: 0 })],
        motivo: [obrigatorio('Escreva o motivo.')],
      },
      errosDoServidor: ERROS_DE_CAMPO['fidelizacao.ajustar'],
    },
  );
  useEffect(() => f.repor({ pontos: '', motivo: '' }), [cliente.id, f.repor]);
  const colunas: Coluna<MovimentoPontos>[] = [
    { chave: 'data_hora', titulo: 'Data', semQuebra: true, mostrar: (m) => dataHora(m.data_hora) },
    { chave: 'tipo', titulo: 'Tipo', valor: (m) => TIPOS[m.tipo] ?? m.tipo },
    { chave: 'descricao', titulo: 'Descrição', valor: (m) => m.numero_doc ?? m.descricao ?? '—' },
    {
      chave: 'pontos',
      titulo: 'Pontos',
      numerica: true,
      mostrar: (m) => (m.pontos > 0 ? '+' : '') + formatarNumero(m.pontos),
    },
    { chave: 'utilizador', titulo: 'Utilizador', prioridade: 3 },
  ];
  return (
    <Dialogo titulo={'Pontos — ' + cliente.nome} largo aoFechar={aoFechar}>
      <ComCarga carga={saldo}>
        {(s) => (
          <p>
            Saldo: <strong>{contagem(s.pontos, 'ponto', 'pontos')}</strong> ({kwanzas(s.valor)})
            {s.pode_pagar ? '; pode pagar com pontos.' : '.'}
          </p>
        )}
      </ComCarga>
      <Tabela
        rotulo="Movimentos de pontos"
        colunas={colunas}
        carga={movimentos}
        chave={(m) => m.id}
        pesquisa={false}
        porPagina={10}
      />
      {podeAjustar && (
        <>
          <h3 className="seccao">Ajuste manual</h3>
          <ErroFormulario mensagem={f.erroGeral} />
          <div className="grelha-2">
            <CampoNumero
              rotulo="Pontos a somar ou retirar"
              name="pontos"
              decimais={0}
              valor={f.valores.pontos}
              aoMudar={(x) => f.mudar('pontos', x)}
              erro={f.erros.pontos}
              ajuda="Negativo para retirar."
            />
            <CampoTexto
              rotulo="Motivo do ajuste"
              name="motivo"
              value={f.valores.motivo}
              aoMudar={(x) => f.mudar('motivo', x)}
              erro={f.erros.motivo}
            />
          </div>
          <div className="linha-accoes">
            <Botao
              variante="primario"
              aTrabalhar={f.aEnviar}
              onClick={() =>
                void f
                  .enviar(async (x) => {
                    const r = await chamar('fidelizacao.ajustar', {
                      entidade_id: cliente.id,
                      pontos: valorNumero(x.pontos, { decimais: 0 }) ?? 0,
                      motivo: x.motivo,
                    });
                    avisos.sucesso(`Pontos ajustados: saldo de ${formatarNumero(r.saldo)}.`);
                  })
                  .then(async (ok) => {
                    if (!ok) return;
                    f.repor({ pontos: '', motivo: '' });
                    await Promise.all([movimentos.recarregar(), saldo.recarregar()]);
                    aoAjustar();
                  })
              }
            >
              Ajustar
            </Botao>
          </div>
        </>
      )}
    </Dialogo>
  );
}

const TIPOS: Record<string, string> = {
  GANHO: 'Ganho',
  RESGATE: 'Usados',
  AJUSTE: 'Ajuste',
  ANULACAO: 'Anulação',
};
