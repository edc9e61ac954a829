import type { Area } from '../tipos';
import { Internet } from './Internet';
import './internet.css';

// Its menu entry joins the "Sistema" group that the sistema area opens. The methods need only a session; the
// screen is for those who configure the station or its updates, and only "sistema.configuracoes" saves.
export const internet: Area = {
  nome: 'internet',
  rotas: [
    {
      rota: '/internet',
      titulo: 'Ligação à Internet',
      permissao: ['sistema.configuracoes', 'sistema.atualizacoes'],
      ecra: Internet,
      menu: 'sistema',
    },
  ],
};
