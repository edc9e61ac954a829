// The application around every screen: the first-run wizard, sign-in, the lock screen, the forced password
// change, or the frame with its menus; inside the frame, the route's screen when the session holds its
// permission.
import { useState, type ReactNode } from 'react';
import '../ui/tema.css';
import {
  MENU_LATERAL,
  MENU_UTILIZADOR,
  entradaDaRota,
  menuVisivel,
  pode,
  type GrupoMenu,
} from '../estado/menu';
import { SessaoProvider, useSessao } from '../estado/sessao';
import { navegar } from '../rotas';
import {
  AvisosProvider,
  Botao,
  CabecalhoPagina,
  Carregando,
  ConfirmacaoProvider,
  ErroCarga,
  Moldura,
  useAvisos,
} from '../ui';
import { Assistente } from './instalacao/Assistente';
import { Entrada } from './auth/Entrada';
import { Bloqueio } from './auth/Bloqueio';
import { MudarSenha } from './auth/MudarSenha';
import { ECRAS } from './rotas';

export interface AplicacaoProps {
  rota: string;
  /** General menu entries from outside the areas (the home page and the business screens). */
  entradasGerais?: Array<{ rota: string; nome: string; permissao?: string | string[] }>;
  /** Screen of the routes that the areas do not know. */
  ecraGeral?: (rota: string) => ReactNode;
}

export function Aplicacao(props: AplicacaoProps) {
  return (
    <AvisosProvider>
      <ConfirmacaoProvider>
        <SessaoProvider>
          <Conteudo {...props} />
        </SessaoProvider>
      </ConfirmacaoProvider>
    </AvisosProvider>
  );
}

function Conteudo({ rota, entradasGerais, ecraGeral }: AplicacaoProps) {
  const s = useSessao();
  const avisos = useAvisos();
  const [loginInicial, setLoginInicial] = useState('');

  switch (s.fase) {
    case 'a-carregar':
      return <Carregando texto="A abrir o Vormali…" />;
    case 'erro':
      return (
        <div className="ecra-entrada">
          <div className="painel-entrada">
            <div className="logotipo">Vormali</div>
            <ErroCarga mensagem={s.erro ?? 'Erro desconhecido'} aoTentar={() => void s.recarregar()} />
          </div>
        </div>
      );
    case 'instalacao':
      return (
        <Assistente
          aoConcluir={(login) => {
            setLoginInicial(login);
            avisos.sucesso('Instalação concluída. Entre com a conta do administrador.');
            navegar('/');
            void s.recarregar();
          }}
        />
      );
    case 'entrada':
      return <Entrada loginInicial={loginInicial} />;
    case 'bloqueada':
      return <Bloqueio />;
    case 'mudar-senha':
      return <MudarSenha />;
  }

  const sessao = s.sessao!;
  const menu: GrupoMenu[] = entradasGerais?.length
    ? [
        {
          area: 'inicio',
          titulo: 'Geral',
          entradas: entradasGerais.map((e) => ({ rota: e.rota, titulo: e.nome, permissao: e.permissao })),
        },
        ...MENU_LATERAL.filter((g) => g.area !== 'inicio'),
      ]
    : MENU_LATERAL;
  const entrada = entradaDaRota(rota, menu);
  const permitido = pode(sessao.permissoes, entrada?.permissao);
  const ecra = ECRAS[rota];

  return (
    <Moldura
      empresa={s.setup?.empresa ?? null}
      grupos={menuVisivel(sessao.permissoes, menu)}
      rota={rota}
      utilizador={{ nome: sessao.nome, perfil: sessao.perfil_descricao ?? sessao.perfil }}
      menuUtilizador={MENU_UTILIZADOR}
      aoBloquear={() => void s.bloquear().catch((e: Error) => avisos.erro(e.message))}
      aoSair={() => {
        navegar('/');
        void s.sair();
      }}
    >
      {!permitido ? (
        <>
          <CabecalhoPagina titulo={entrada?.titulo ?? 'Sem acesso'} />
          <div className="alerta atencao" role="alert">
            O seu perfil não tem permissão para este ecrã.
          </div>
          <Botao onClick={() => navegar('/')}>Voltar ao início</Botao>
        </>
      ) : ecra ? (
        ecra()
      ) : ecraGeral ? (
        ecraGeral(rota)
      ) : (
        <CabecalhoPagina titulo="Página não encontrada" />
      )}
    </Moldura>
  );
}
