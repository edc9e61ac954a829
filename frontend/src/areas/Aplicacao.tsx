// The application around every screen: the first-run wizard, sign-in, the lock screen, the forced password
// change, or the frame with its menus; inside the frame, the route's screen when the session holds its
// permission. A screen belongs to the user it was opened for: another user gets it anew. Signing out parks
// the user's sale in progress at the till under their name, and asks first when it cannot be parked or when
// the screen on show holds work not yet saved. A sign-in that comes because the session ended names the sale
// the till had just issued.
import { Suspense, useState } from 'react';
import { menuVisivel, pode, rotaDe } from '../estado/menu';
import { SessaoProvider, useSessao } from '../estado/sessao';
import { navegar, podeSair } from '../rotas';
import {
  AvisosProvider,
  Botao,
  CabecalhoPagina,
  Carregando,
  ConfirmacaoProvider,
  ErroCarga,
  Moldura,
  useAvisos,
  useConfirmar,
} from '../ui';
import { mensagemDeErro } from '../estado/api';
import { Assistente } from './instalacao/Assistente';
import { Entrada } from './auth/Entrada';
import { Bloqueio } from './auth/Bloqueio';
import { MudarSenha } from './auth/MudarSenha';
import { suspenderAoSair } from './pos/venda';
import { esquecerVendaFeita } from './pos/feita';
import { VendaFeitaNaEntrada } from './pos/VendaFeitaNaEntrada';
import { Desfechos } from './pos/Desfechos';
import { MENU_DO_UTILIZADOR, MENU_LATERAL, ROTAS } from '.';

export interface AplicacaoProps {
  rota: string;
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

function Conteudo({ rota }: AplicacaoProps) {
  const s = useSessao();
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [loginInicial, setLoginInicial] = useState('');

  const sair = async (utilizador: number) => {
    // A screen with work not yet saved (a document being typed) asks first.
    if (!(await podeSair())) return;
    let suspensa = false;
    try {
      suspensa = await suspenderAoSair(utilizador);
    } catch (e) {
      const sim = await confirmar({
        titulo: 'Sair com uma venda em curso?',
        texto: `A venda em curso no ponto de venda não pôde ser suspensa: ${mensagemDeErro(e).replace(/\.?$/, '.')} Fica guardada neste posto até esta conta voltar a entrar; nenhuma outra conta a vê.`,
        confirmar: 'Sair',
      });
      if (!sim) return;
    }
    esquecerVendaFeita();
    navegar('/', true);
    if (suspensa) avisos.sucesso('A venda que estava no ecrã ficou suspensa.');
    await s.sair();
  };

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
            navegar('/');
            avisos.sucesso('Instalação concluída. Entre com a conta do administrador.');
            void s.recarregar();
          }}
        />
      );
    case 'entrada':
      return (
        <Entrada loginInicial={loginInicial}>
          <VendaFeitaNaEntrada />
          <Desfechos />
        </Entrada>
      );
    case 'bloqueada':
      return <Bloqueio />;
    case 'mudar-senha':
      return <MudarSenha />;
  }

  const sessao = s.sessao!;
  const r = rotaDe(rota, ROTAS);
  const permitido = pode(sessao.permissoes, r?.permissao);

  return (
    <Moldura
      empresa={s.setup?.empresa ?? null}
      grupos={menuVisivel(sessao.permissoes, MENU_LATERAL, s.contextoMenu)}
      rota={rota}
      menuRecolhido={!!r?.menuRecolhido}
      utilizador={{ nome: sessao.nome, perfil: sessao.perfil_descricao ?? sessao.perfil }}
      menuUtilizador={MENU_DO_UTILIZADOR}
      aoBloquear={() => void s.bloquear().catch((e: Error) => avisos.erro(e.message))}
      aoSair={() => void sair(sessao.id)}
    >
      {!r ? (
        <>
          <CabecalhoPagina titulo="Página não encontrada" />
          <p>Este endereço não corresponde a nenhum ecrã desta versão do Vormali.</p>
          <Botao onClick={() => navegar('/')}>Voltar ao início</Botao>
        </>
      ) : !permitido ? (
        <>
          <CabecalhoPagina titulo={r.titulo} />
          <div className="alerta atencao" role="alert">
            O seu perfil não tem permissão para este ecrã.
          </div>
          <Botao onClick={() => navegar('/')}>Voltar ao início</Botao>
        </>
      ) : (
        <Suspense fallback={<Carregando texto="A abrir…" />}>
          <r.ecra key={`${r.rota}:${sessao.id}`} />
        </Suspense>
      )}
    </Moldura>
  );
}
