// This station's devices: the thermal receipt printer (how it is reached, paper width, cut, accents), the cash
// drawer on its connector, the customer display on a serial port, and the blind close; with what the program
// sees of the printer (its settings in force and the system's print queues), a test receipt, a display test
// and the drawer opened by hand. The settings are the current station's own options.
import { useState } from 'react';
import { avisoDe, chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import type { PostoLista } from '../../estado/metodos';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  numeroValido,
  useAvisos,
  useFormulario,
  valorNumero,
} from '../../ui';
import {
  VELOCIDADES,
  comDispositivos,
  lerEscpos,
  lerFechoCego,
  lerVisor,
  textoErroImpressao,
} from './impressora';

const LIGACOES = [
  { valor: 'fila', rotulo: 'Fila de impressão do sistema' },
  { valor: 'rede', rotulo: 'Impressora de rede (endereço IP)' },
  { valor: 'ficheiro', rotulo: 'Porta ou ficheiro do dispositivo' },
];
const AJUDA_DESTINO: Record<string, string> = {
  fila: 'O nome da fila, como o sistema a mostra (ex.: Caixa_1).',
  rede: 'O endereço da impressora, com a porta se não for 9100 (ex.: 192.168.1.50).',
  ficheiro: 'O caminho do dispositivo (ex.: /dev/usb/lp0).',
};
const GAVETAS = [
  { valor: 'numerario', rotulo: 'Abre com pagamentos em numerário' },
  { valor: 'sempre', rotulo: 'Abre em todas as vendas' },
  { valor: 'nunca', rotulo: 'Nunca abre' },
];
const PINOS = [
  { valor: '2', rotulo: 'Conector 2 (o habitual)' },
  { valor: '5', rotulo: 'Conector 5' },
];
const MODOS_VISOR = [
  { valor: 'nenhum', rotulo: 'Sem visor' },
  { valor: 'serie', rotulo: 'Visor de coluna (porta série)' },
];
const PROTOCOLOS = [
  { valor: 'cd5220', rotulo: 'CD5220' },
  { valor: 'escpos', rotulo: 'ESC/POS' },
];
const COLUNAS_TALAO = { decimais: 0, minimo: 24, maximo: 64 };
const COLUNAS_VISOR = { decimais: 0, minimo: 16, maximo: 40 };

export function Impressora() {
  const carga = useCarga('posto.obter');
  const estado = useCarga('impressao.estado');
  return (
    <>
      <CabecalhoPagina
        titulo="Impressora térmica"
        descricao="A impressora de talões, a gaveta, o visor de cliente e o fecho cego deste posto."
      />
      <ComCarga carga={carga}>
        {(p) => {
          const posto = p.postos.find((x) => x.id === p.atual?.id) ?? p.atual;
          return posto ? (
            <>
              <Estado estado={estado} />
              <Formulario
                key={posto.id}
                posto={posto}
                filas={estado.dados?.impressoras ?? []}
                aoGuardar={async () => {
                  await Promise.all([carga.recarregar(), estado.recarregar()]);
                }}
              />
            </>
          ) : null;
        }}
      </ComCarga>
    </>
  );
}

function Estado({ estado }: { estado: ReturnType<typeof useCarga<'impressao.estado'>> }) {
  const { tem } = useSessao();
  const avisos = useAvisos();
  const [resultado, setResultado] = useState<{ ok: boolean; texto: string } | null>(null);
  const [aCorrer, setACorrer] = useState<string | null>(null);
  const correr = async (nome: string, accao: () => Promise<unknown>, ok: string) => {
    setResultado(null);
    setACorrer(nome);
    try {
      await accao();
      setResultado({ ok: true, texto: ok });
      avisos.sucesso(ok);
    } catch (e) {
      setResultado({ ok: false, texto: textoErroImpressao(mensagemDeErro(e)) });
    } finally {
      setACorrer(null);
    }
  };
  return (
    <Cartao titulo="Estado">
      <ComCarga carga={estado}>
        {(s) => (
          <dl className="definicoes" aria-label="Estado da impressora">
            <dt>Impressão directa</dt>
            <dd data-impressao-activa={s.config.ativo}>
              {s.config.ativo ? (
                <span className="chip ok">Activa</span>
              ) : (
                <span className="chip atencao">Desligada</span>
              )}
            </dd>
            <dt>Ligação</dt>
            <dd>
              {LIGACOES.find((l) => l.valor === s.config.ligacao)?.rotulo ?? s.config.ligacao}
              {s.config.destino ? ` → ${s.config.destino}` : ' (sem destino)'}
            </dd>
            <dt>Filas de impressão do sistema</dt>
            <dd>{s.impressoras.length ? s.impressoras.join(', ') : 'Nenhuma encontrada'}</dd>
          </dl>
        )}
      </ComCarga>
      <div className="linha-accoes">
        <Botao
          aTrabalhar={aCorrer === 'teste'}
          onClick={() => void correr('teste', () => chamar('impressao.teste'), 'Talão de teste enviado.')}
        >
          Imprimir talão de teste
        </Botao>
        <Botao
          aTrabalhar={aCorrer === 'visor'}
          onClick={() =>
            void correr('visor', () => chamar('impressao.visorTeste'), 'Teste enviado ao visor.')
          }
        >
          Testar o visor
        </Botao>
        {tem('caixa.movimentos') && (
          <Botao
            aTrabalhar={aCorrer === 'gaveta'}
            onClick={() => void correr('gaveta', () => chamar('impressao.gaveta', {}), 'Gaveta aberta.')}
          >
            Abrir a gaveta
          </Botao>
        )}
      </div>
      {resultado && !resultado.ok && (
        <div className="alerta erro" role="alert" data-resultado-teste>
          {resultado.texto}
        </div>
      )}
    </Cartao>
  );
}

function Formulario({
  posto,
  filas,
  aoGuardar,
}: {
  posto: PostoLista;
  filas: string[];
  aoGuardar: () => Promise<void>;
}) {
  const avisos = useAvisos();
  const e = lerEscpos(posto.opcoes);
  const v = lerVisor(posto.opcoes);
  const f = useFormulario(
    {
      ativo: e.ativo,
      ligacao: e.ligacao,
      destino: e.destino,
      colunas: String(e.colunas),
      cortar: e.cortar,
      acentos: e.acentos,
      gaveta: e.gaveta,
      pino: String(e.pino),
      visor_modo: v.modo,
      visor_porta: v.porta,
      visor_velocidade: String(v.velocidade),
      visor_colunas: String(v.colunas),
      visor_protocolo: v.protocolo,
      fecho_cego: lerFechoCego(posto.opcoes),
    },
    {
      regras: {
        colunas: [numeroValido(COLUNAS_TALAO)],
        visor_colunas: [numeroValido(COLUNAS_VISOR)],
        destino: [
          (x, todos) =>
            todos.ativo && typeof x === 'string' && !x.trim()
              ? 'Indique o destino da impressora térmica.'
              : null,
        ],
        visor_porta: [
          (x, todos) =>
            todos.visor_modo === 'serie' && typeof x === 'string' && !x.trim()
              ? 'Indique a porta do visor (ex.: /dev/ttyUSB0).'
              : null,
        ],
      },
    },
  );
  const x = f.valores;
  const guardar = () =>
    f.enviar(async (w) => {
      const opcoes = comDispositivos(
        posto.opcoes,
        {
          ativo: w.ativo,
          ligacao: w.ligacao,
          destino: w.destino.trim(),
          colunas: valorNumero(w.colunas, COLUNAS_TALAO) ?? 42,
          cortar: w.cortar,
          acentos: w.acentos,
          gaveta: w.gaveta,
          pino: Number(w.pino),
        },
        {
          modo: w.visor_modo,
          porta: w.visor_porta.trim(),
          velocidade: Number(w.visor_velocidade),
          colunas: valorNumero(w.visor_colunas, COLUNAS_VISOR) ?? 20,
          protocolo: w.visor_protocolo,
        },
        w.fecho_cego,
      );
      const r = await chamar('posto.guardar', {
        id: posto.id,
        descricao: posto.descricao,
        armazem_id: posto.armazem_id,
        serie_prefixo: posto.serie_prefixo || null,
        opcoes,
      });
      avisos.sucesso('Definições do posto guardadas.');
      // Kept; this program may not have taken the new settings (the warning says so).
      const aviso = avisoDe(r);
      if (aviso) avisos.erro(aviso);
      await aoGuardar();
    });
  return (
    <form
      noValidate
      onSubmit={(ev) => {
        ev.preventDefault();
        void guardar();
      }}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <Cartao titulo={`Impressora de talões — ${posto.descricao}`}>
        <Caixa
          rotulo="Imprimir os talões directamente na impressora térmica"
          marcada={x.ativo}
          aoMudar={(b) => f.mudar('ativo', b)}
        />
        {/* Two to a row: at 1024 px a third column leaves the choices too narrow to read whole. */}
        <div className="grelha-2">
          <CampoSelecao
            rotulo="Ligação"
            name="ligacao"
            value={x.ligacao}
            aoMudar={(b) => f.mudar('ligacao', b)}
            opcoes={LIGACOES}
          />
          <CampoTexto
            rotulo="Destino"
            name="destino"
            value={x.destino}
            list={x.ligacao === 'fila' ? 'filas-impressao' : undefined}
            aoMudar={(b) => f.mudar('destino', b)}
            erro={f.erros.destino}
            ajuda={AJUDA_DESTINO[x.ligacao] ?? AJUDA_DESTINO.fila}
          />
          <CampoNumero
            rotulo="Colunas do talão"
            name="colunas"
            {...COLUNAS_TALAO}
            valor={x.colunas}
            aoMudar={(b) => f.mudar('colunas', b)}
            erro={f.erros.colunas}
            ajuda="42 em papel de 80 mm, 32 em papel de 58 mm."
          />
        </div>
        <datalist id="filas-impressao">
          {filas.map((q) => (
            <option key={q} value={q} />
          ))}
        </datalist>
        <Caixa rotulo="Cortar o papel no fim" marcada={x.cortar} aoMudar={(b) => f.mudar('cortar', b)} />
        <Caixa
          rotulo="Imprimir acentos (página de código 850)"
          marcada={x.acentos}
          aoMudar={(b) => f.mudar('acentos', b)}
        />
      </Cartao>
      <Cartao titulo="Gaveta">
        <div className="grelha-2">
          <CampoSelecao
            rotulo="Quando abre"
            name="gaveta"
            value={x.gaveta}
            aoMudar={(b) => f.mudar('gaveta', b)}
            opcoes={
              GAVETAS.some((g) => g.valor === x.gaveta)
                ? GAVETAS
                : [...GAVETAS, { valor: x.gaveta, rotulo: x.gaveta }]
            }
          />
          <CampoSelecao
            rotulo="Conector da gaveta"
            name="pino"
            value={x.pino}
            aoMudar={(b) => f.mudar('pino', b)}
            opcoes={PINOS}
          />
        </div>
      </Cartao>
      <Cartao titulo="Visor de cliente">
        <div className="grelha-2">
          <CampoSelecao
            rotulo="Visor"
            name="visor_modo"
            value={x.visor_modo}
            aoMudar={(b) => f.mudar('visor_modo', b)}
            opcoes={MODOS_VISOR}
          />
          <CampoTexto
            rotulo="Porta do visor"
            name="visor_porta"
            value={x.visor_porta}
            disabled={x.visor_modo !== 'serie'}
            aoMudar={(b) => f.mudar('visor_porta', b)}
            erro={f.erros.visor_porta}
            ajuda="A porta série ou o adaptador USB (ex.: /dev/ttyUSB0)."
          />
          <CampoSelecao
            rotulo="Velocidade (bps)"
            name="visor_velocidade"
            value={x.visor_velocidade}
            disabled={x.visor_modo !== 'serie'}
            aoMudar={(b) => f.mudar('visor_velocidade', b)}
            opcoes={VELOCIDADES.map((n) => ({ valor: String(n), rotulo: String(n) }))}
          />
          <CampoNumero
            rotulo="Colunas do visor"
            name="visor_colunas"
            {...COLUNAS_VISOR}
            valor={x.visor_colunas}
            disabled={x.visor_modo !== 'serie'}
            aoMudar={(b) => f.mudar('visor_colunas', b)}
            erro={f.erros.visor_colunas}
          />
          <CampoSelecao
            rotulo="Comandos do visor"
            name="visor_protocolo"
            value={x.visor_protocolo}
            disabled={x.visor_modo !== 'serie'}
            aoMudar={(b) => f.mudar('visor_protocolo', b)}
            opcoes={PROTOCOLOS}
          />
        </div>
      </Cartao>
      <Cartao titulo="Fecho de caixa">
        <Caixa
          rotulo="Fecho cego: quem fecha conta o dinheiro sem ver o valor esperado"
          ajuda="Os totais do caixa aberto ficam escondidos a quem não tem a permissão de os ver."
          marcada={x.fecho_cego}
          aoMudar={(b) => f.mudar('fecho_cego', b)}
        />
      </Cartao>
      <div className="linha-accoes">
        <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
          Guardar
        </Botao>
      </div>
    </form>
  );
}
