import { Sessoes } from '../seguranca/Sessoes';
import { MENU_UTILIZADOR, type Area } from '../tipos';
import { DoisPassos } from './DoisPassos';
import { MeuPerfil } from './MeuPerfil';
import { MinhaSenha } from './MinhaSenha';
import './conta.css';

// The signed-in user's own account: every session may open these (the user menu).
export const conta: Area = {
  nome: 'conta',
  rotas: [
    { rota: '/conta/perfil', titulo: 'O meu perfil', ecra: MeuPerfil, menu: MENU_UTILIZADOR },
    { rota: '/conta/senha', titulo: 'Alterar a senha', ecra: MinhaSenha, menu: MENU_UTILIZADOR },
    {
      rota: '/conta/dois-passos',
      titulo: 'Verificação em dois passos',
      ecra: DoisPassos,
      menu: MENU_UTILIZADOR,
    },
    {
      rota: '/conta/aparelhos',
      titulo: 'Os meus aparelhos',
      ecra: () => <Sessoes todos={false} />,
      menu: MENU_UTILIZADOR,
    },
  ],
};
