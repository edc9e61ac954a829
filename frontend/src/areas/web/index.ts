import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './web.css';

// Its menu entry joins the "Sistema" group that the sistema area opens.
export const web: Area = {
  nome: 'web',
  rotas: [
    {
      rota: '/acesso-internet',
      titulo: 'Acesso pela Internet',
      permissao: 'sistema.configuracoes',
      ecra: aParte(() => import('./Web'), 'Web'),
      menu: 'sistema',
    },
  ],
};
