// Open device sessions: the user's own, or everybody's (with the users permission).
import { chamar } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Tabela,
  dataHora,
  useAvisos,
  useConfirmar,
  contagem,
  type Coluna,
} from '../../ui';
import type { SessaoAparelho } from './metodos';

export function Sessoes({ todos }: { todos: boolean }) {
  const carga = useCarga('auth.sessoes', { todos });
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const { recarregar } = useSessao();

  const terminar = async (s: SessaoAparelho) => {
    const texto = s.actual
      ? 'Esta é a sessão em que está agora: vai sair do programa neste aparelho.'
      : `Terminar a sessão de ${s.utilizador} em ${s.aparelho}?`;
    if (!(await confirmar({ titulo: 'Terminar sessão', texto, confirmar: 'Terminar', perigo: true }))) return;
    try {
      const r = await chamar('auth.terminarSessao', { id: s.id });
      if (r.actual) {
        await recarregar();
        return;
      }
      avisos.sucesso('Sessão terminada.');
      await carga.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
      await carga.recarregar();
    }
  };

  const terminarOutras = async () => {
    if (
      !(await confirmar({
        titulo: 'Terminar as outras sessões',
        texto: 'As suas sessões nos outros aparelhos terminam; esta continua.',
        confirmar: 'Terminar',
        perigo: true,
      }))
    )
      return;
    try {
      const r = await chamar('auth.terminarOutras');
      avisos.sucesso(
        r.terminadas === 0
          ? 'Não havia outras sessões.'
          : `${contagem(r.terminadas, 'sessão terminada', 'sessões terminadas')}.`,
      );
      await carga.recarregar();
    } catch (e) {
      // The sessions end even when the call answers an error: the list shows what is left.
      avisos.erro((e as Error).message);
      await carga.recarregar();
    }
  };

  const colunas: Coluna<SessaoAparelho>[] = [
    ...(todos ? [{ chave: 'utilizador', titulo: 'Utilizador' } as Coluna<SessaoAparelho>] : []),
    {
      chave: 'aparelho',
      titulo: 'Aparelho',
      mostrar: (s) => (
        <>
          {s.aparelho}
          {s.actual && <span className="chip info ao-lado">Esta sessão</span>}
          {s.pela_internet && <span className="chip atencao">Internet</span>}
        </>
      ),
    },
    { chave: 'local', titulo: 'Onde', valor: (s) => [s.local, s.endereco].filter(Boolean).join(' · ') },
    { chave: 'entrada', titulo: 'Entrou', semQuebra: true, mostrar: (s) => dataHora(s.entrada) },
    {
      chave: 'ultimo',
      titulo: 'Última actividade',
      semQuebra: true,
      mostrar: (s) => (s.ultimo ? dataHora(s.ultimo) : 'Agora'),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo={todos ? 'Sessões abertas' : 'Os meus aparelhos'}
        descricao={
          todos
            ? 'Quem tem sessão aberta neste servidor, em que aparelho e desde quando.'
            : 'Onde a sua conta tem sessão aberta.'
        }
        accoes={
          <>
            <Botao onClick={() => void carga.recarregar()}>Actualizar</Botao>
            <Botao variante="perigo" onClick={() => void terminarOutras()}>
              Terminar as minhas outras sessões
            </Botao>
          </>
        }
      />
      <Tabela
        rotulo="Sessões"
        colunas={colunas}
        carga={{ ...carga, dados: carga.dados?.sessoes }}
        chave={(s) => s.id}
        pesquisa={todos}
        accoes={(s) => (
          <Botao tamanho="pequeno" variante="perigo" onClick={() => void terminar(s)}>
            Terminar
          </Botao>
        )}
      />
    </>
  );
}
