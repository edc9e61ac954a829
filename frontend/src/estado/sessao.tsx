// Client session state: whether the installation is set up, the policy the sign-in screen needs, and the current
// session with its permissions. It also locks the session after the policy's idle minutes; a lock shows
// whatever the back end answers.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { aoMudarSessao, chamar, mensagemDeErro } from './api';
import type { ContextoMenu } from './menu';
import type { EstadoSetup, PoliticaEntrada, Sessao } from './tipos';
import { aplicarCores } from '../ui/paletas';

export type Fase = 'a-carregar' | 'erro' | 'instalacao' | 'entrada' | 'bloqueada' | 'mudar-senha' | 'dentro';

interface ValorSessao {
  fase: Fase;
  erro: string | null;
  setup: EstadoSetup | null;
  politica: PoliticaEntrada | null;
  sessao: Sessao | null;
  /** Does the session hold this permission code? */
  tem: (codigo: string) => boolean;
  recarregar: () => Promise<void>;
  /** Keeps the session a method returned (sign-in, resume, password change, own profile). */
  definirSessao: (s: Sessao | null) => void;
  sair: () => Promise<void>;
  bloquear: () => Promise<void>;
  /** The business's management mode and sector (null until read), which the menu follows. */
  actividade: Actividade | null;
  definirActividade: (a: Actividade) => void;
  /** The session's level with the mode and sector: what the menu shows besides the permissions. */
  contextoMenu: ContextoMenu;
}

export interface Actividade {
  modo: string;
  ramo: string;
}

const Contexto = createContext<ValorSessao | null>(null);

export function faseDe(setup: EstadoSetup | null, sessao: Sessao | null): Fase {
  if (!setup) return 'a-carregar';
  if (!setup.inicializado) return 'instalacao';
  if (!sessao) return 'entrada';
  if (sessao.bloqueada) return 'bloqueada';
  if (sessao.mudar_senha) return 'mudar-senha';
  return 'dentro';
}

const EVENTOS_ACTIVIDADE = ['pointerdown', 'keydown', 'wheel', 'touchstart'] as const;

export function SessaoProvider({ children }: { children: ReactNode }) {
  const [setup, setSetup] = useState<EstadoSetup | null>(null);
  const [politica, setPolitica] = useState<PoliticaEntrada | null>(null);
  const [sessao, setSessao] = useState<Sessao | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [actividade, setActividade] = useState<Actividade | null>(null);

  const recarregar = useCallback(async () => {
    try {
      const s = await chamar('setup.estado');
      aplicarCores(s.cores);
      let sess: Sessao | null = null;
      let pol: PoliticaEntrada | null = null;
      if (s.inicializado) {
        // Without the policy the sign-in screen still works: password only, the default length hints.
        [sess, pol] = await Promise.all([
          chamar('auth.sessao'),
          chamar('seguranca.politica').catch(() => null),
        ]);
      }
      setSetup(s);
      setPolitica(pol);
      // A lock shown here stays until the resume, also when the back end never had it (its call failed): the
      // same user's session read again does not open it.
      setSessao((actual) =>
        actual?.bloqueada && sess && !sess.bloqueada && sess.id === actual.id
          ? { ...sess, bloqueada: true }
          : sess,
      );
      setErro(null);
    } catch (e) {
      setErro(mensagemDeErro(e));
    }
  }, []);

  useEffect(() => {
    void recarregar();
    return aoMudarSessao(() => void recarregar());
  }, [recarregar]);

  const sair = useCallback(async () => {
    try {
      await chamar('auth.logout');
    } finally {
      setSessao(null);
      await recarregar();
    }
  }, [recarregar]);

  // The screen locks whatever the reply: the back end locks the session even when it cannot keep the record
  // of it, and a lock that never reached it is only undone by the resume, which asks for the password.
  const bloquear = useCallback(async () => {
    try {
      setSessao(await chamar('auth.bloquear'));
    } catch (e) {
      setSessao((s) => (s ? { ...s, bloqueada: true } : s));
      throw e;
    }
  }, []);

  // The mode and sector, read once per signed-in user; without them the menu hides nothing.
  const idSessao = sessao && !sessao.bloqueada && !sessao.mudar_senha ? sessao.id : null;
  useEffect(() => {
    if (idSessao === null) return;
    let vivo = true;
    void Promise.all([chamar('modo.obter'), chamar('ramo.obter')])
      .then(([m, r]) => vivo && setActividade({ modo: m.modo, ramo: r.ramo }))
      .catch(() => undefined);
    return () => {
      vivo = false;
    };
  }, [idSessao]);

  // Idle lock: only with an open session and when the policy asks for it.
  const ultimaActividade = useRef(Date.now());
  const minutos = politica?.inatividade_min ?? 0;
  const aberta = !!sessao && !sessao.bloqueada;
  useEffect(() => {
    if (!aberta || minutos <= 0) return;
    ultimaActividade.current = Date.now();
    const marcar = () => (ultimaActividade.current = Date.now());
    for (const ev of EVENTOS_ACTIVIDADE) window.addEventListener(ev, marcar, { passive: true });
    const relogio = window.setInterval(() => {
      if (Date.now() - ultimaActividade.current >= minutos * 60_000) {
        window.clearInterval(relogio);
        // Locked on screen even when the call fails; reading the session again could open it.
        void bloquear().catch(() => undefined);
      }
    }, 15_000);
    return () => {
      window.clearInterval(relogio);
      for (const ev of EVENTOS_ACTIVIDADE) window.removeEventListener(ev, marcar);
    };
  }, [aberta, minutos, bloquear]);

  const valor = useMemo<ValorSessao>(
    () => ({
      fase: erro && !setup ? 'erro' : faseDe(setup, sessao),
      erro,
      setup,
      politica,
      sessao,
      tem: (c: string) => !!sessao && sessao.permissoes.includes(c),
      recarregar,
      definirSessao: setSessao,
      sair,
      bloquear,
      actividade,
      definirActividade: setActividade,
      contextoMenu: { nivel: sessao?.nivel, modo: actividade?.modo, ramo: actividade?.ramo },
    }),
    [erro, setup, politica, sessao, recarregar, sair, bloquear, actividade],
  );

  return <Contexto.Provider value={valor}>{children}</Contexto.Provider>;
}

export function useSessao(): ValorSessao {
  const v = useContext(Contexto);
  if (!v) throw new Error('useSessao fora de SessaoProvider');
  return v;
}
