// Stations: the shop's computers and tills, the warehouse they sell from, their series prefix and print options;
// and which one this computer is.
import { useState } from 'react';
import { avisoDe, chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  Tabela,
  dinheiroValido,
  formatarNumero,
  numeroValido,
  obrigatorio,
  useAvisos,
  valorNumero,
  useConfirmar,
  useFormulario,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import { useArmazens } from '../utilizadores/Utilizadores';
import { ERROS_DE_CAMPO } from './metodos';

interface Posto {
  id: number;
  descricao: string;
  armazem_id: number;
  armazem?: string | null;
  serie_prefixo: string;
  opcoes: Record<string, unknown> | null;
}

/** The copies a station prints of each document. */
const VIAS = { decimais: 0, minimo: 1, maximo: 4 };

const FORMATOS = [
  { valor: 'ticket', rotulo: 'Talão (impressora térmica)' },
  { valor: 'A4', rotulo: 'A4' },
  { valor: 'A5', rotulo: 'A5' },
];

export function Postos() {
  const carga = useCarga('posto.obter');
  const armazens = useArmazens();
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [editar, setEditar] = useState<Posto | 'novo' | null>(null);
  const actual = carga.dados?.atual?.id;

  const usarAqui = async (p: Posto) => {
    if (
      !(await confirmar({
        titulo: 'Usar este posto',
        texto: `Este computador passa a trabalhar como «${p.descricao}».`,
        confirmar: 'Usar',
      }))
    )
      return;
    try {
      await chamar('posto.selecionar', { id: p.id });
      avisos.sucesso(`Este computador é agora «${p.descricao}».`);
      await carga.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
    }
  };

  const colunas: Coluna<Posto>[] = [
    { chave: 'id', titulo: 'N.º', numerica: true, largura: 'estreita' },
    {
      chave: 'descricao',
      titulo: 'Posto',
      mostrar: (p) => (
        <>
          {p.descricao}
          {p.id === actual && <span className="chip info ao-lado">Este computador</span>}
        </>
      ),
    },
    { chave: 'armazem', titulo: 'Armazém', valor: (p) => p.armazem ?? String(p.armazem_id) },
    { chave: 'serie_prefixo', titulo: 'Prefixo das séries', valor: (p) => p.serie_prefixo || '—' },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Postos"
        descricao="Cada computador ou caixa da loja trabalha como um posto."
        accoes={
          <Botao variante="primario" onClick={() => setEditar('novo')}>
            Novo posto
          </Botao>
        }
      />
      <Tabela
        rotulo="Postos"
        colunas={colunas}
        carga={{ ...carga, dados: carga.dados?.postos }}
        chave={(p) => p.id}
        aoAbrir={setEditar}
        accoes={(p) =>
          p.id !== actual && (
            <Botao tamanho="pequeno" onClick={() => void usarAqui(p)}>
              Usar neste computador
            </Botao>
          )
        }
      />
      {editar && (
        <FormularioPosto
          posto={editar === 'novo' ? null : editar}
          armazens={armazens}
          aoFechar={() => setEditar(null)}
          aoGuardar={async (aviso) => {
            setEditar(null);
            avisos.sucesso('Posto guardado.');
            if (aviso) avisos.erro(aviso);
            await carga.recarregar();
          }}
        />
      )}
    </>
  );
}

function FormularioPosto({
  posto,
  armazens,
  aoFechar,
  aoGuardar,
}: {
  posto: Posto | null;
  armazens: Array<{ id: number; nome: string }>;
  aoFechar: () => void;
  /** With the warning of a save kept whose reload in this program failed. */
  aoGuardar: (aviso: string | null) => Promise<void>;
}) {
  const o = posto?.opcoes ?? {};
  const f = useFormulario(
    {
      descricao: posto?.descricao ?? '',
      armazem_id: String(posto?.armazem_id ?? armazens[0]?.id ?? 1),
      serie_prefixo: posto?.serie_prefixo ?? '',
      formato: typeof o.formato === 'string' ? o.formato : 'ticket',
      vias: String(typeof o.vias === 'number' ? o.vias : 1),
      imprimir_auto: o.imprimir_auto === true,
      mostrar_opcoes_impressao: o.mostrar_opcoes_impressao !== false,
      valor_minimo_impressao: formatarNumero(
        typeof o.valor_minimo_impressao === 'number' ? o.valor_minimo_impressao : 0,
        2,
      ),
      repetir_linhas: o.repetir_linhas === true,
      confirmar_cliente: o.confirmar_cliente === true,
    },
    {
      regras: {
        descricao: [obrigatorio('Indique a descrição do posto.')],
        vias: [numeroValido(VIAS)],
        valor_minimo_impressao: [dinheiroValido({ minimo: 0 }, false)],
        serie_prefixo: [
          (v) =>
            typeof v === 'string' && !/^[A-Za-z0-9]{0,8}$/.test(v.trim())
              ? 'O prefixo de série só pode ter letras e números (máx. 8).'
              : null,
        ],
      },
      errosDoServidor: ERROS_DE_CAMPO['posto.guardar'],
    },
  );
  const v = f.valores;
  const opcoesArmazem = armazens.map((a) => ({ valor: String(a.id), rotulo: a.nome }));
  if (!opcoesArmazem.some((a) => a.valor === v.armazem_id))
    opcoesArmazem.push({ valor: v.armazem_id, rotulo: posto?.armazem ?? 'Armazém n.º ' + v.armazem_id });
  const guardar = () =>
    f.enviar(async (x) => {
      // The options are stored whole: keys this screen does not know are kept.
      const opcoes = {
        ...o,
        formato: x.formato,
        vias: valorNumero(x.vias, VIAS)!,
        imprimir_auto: x.imprimir_auto,
        mostrar_opcoes_impressao: x.mostrar_opcoes_impressao,
        valor_minimo_impressao: valorNumero(x.valor_minimo_impressao, { decimais: 2 }) ?? 0,
        repetir_linhas: x.repetir_linhas,
        confirmar_cliente: x.confirmar_cliente,
      };
      const r = await chamar('posto.guardar', {
        id: posto?.id ?? null,
        descricao: x.descricao,
        armazem_id: Number(x.armazem_id),
        serie_prefixo: x.serie_prefixo.trim() || null,
        opcoes,
      });
      await aoGuardar(avisoDe(r));
    });
  return (
    <Dialogo
      titulo={posto ? posto.descricao : 'Novo posto'}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Descrição"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          erro={f.erros.descricao}
        />
        <CampoSelecao
          rotulo="Armazém"
          name="armazem_id"
          value={v.armazem_id}
          aoMudar={(x) => f.mudar('armazem_id', x)}
          erro={f.erros.armazem_id}
          opcoes={opcoesArmazem}
        />
        <CampoTexto
          rotulo="Prefixo das séries"
          name="serie_prefixo"
          maxLength={8}
          value={v.serie_prefixo}
          aoMudar={(x) => f.mudar('serie_prefixo', x.toUpperCase())}
          erro={f.erros.serie_prefixo}
          ajuda="Até 8 letras e números; vazio = sem prefixo."
        />
      </div>
      <h3 className="seccao">Impressão e venda</h3>
      <div className="grelha-3">
        <CampoSelecao
          rotulo="Formato"
          name="formato"
          value={v.formato}
          aoMudar={(x) => f.mudar('formato', x)}
          opcoes={
            FORMATOS.some((x) => x.valor === v.formato)
              ? FORMATOS
              : [...FORMATOS, { valor: v.formato, rotulo: v.formato }]
          }
        />
        <CampoNumero
          rotulo="Vias"
          name="vias"
          {...VIAS}
          valor={v.vias}
          aoMudar={(x) => f.mudar('vias', x)}
          erro={f.erros.vias}
          ajuda="De 1 a 4."
        />
        <CampoDinheiro
          rotulo="Valor mínimo para imprimir (Kz)"
          name="valor_minimo_impressao"
          minimo={0}
          valor={v.valor_minimo_impressao}
          aoMudar={(x) => f.mudar('valor_minimo_impressao', x)}
          erro={f.erros.valor_minimo_impressao}
        />
      </div>
      <Caixa
        rotulo="Imprimir automaticamente ao terminar a venda"
        marcada={v.imprimir_auto}
        aoMudar={(x) => f.mudar('imprimir_auto', x)}
      />
      <Caixa
        rotulo="Mostrar as opções de impressão"
        marcada={v.mostrar_opcoes_impressao}
        aoMudar={(x) => f.mudar('mostrar_opcoes_impressao', x)}
      />
      <Caixa
        rotulo="Repetir linhas do mesmo artigo"
        marcada={v.repetir_linhas}
        aoMudar={(x) => f.mudar('repetir_linhas', x)}
      />
      <Caixa
        rotulo="Confirmar o cliente antes de fechar a venda"
        marcada={v.confirmar_cliente}
        aoMudar={(x) => f.mudar('confirmar_cliente', x)}
      />
    </Dialogo>
  );
}
