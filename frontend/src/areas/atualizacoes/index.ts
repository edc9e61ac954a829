import type { Area } from '../tipos';
import { aParte } from '../aParte';

// Its menu entry joins the "Sistema" group that the sistema area opens.
export const atualizacoes: Area = {
  nome: 'atualizacoes',
  rotas: [
    {
      rota: '/atualizacoes',
      titulo: 'Actualizações',
      permissao: 'sistema.atualizacoes',
      ecra: aParte(() => import('./Atualizacoes'), 'Atualizacoes'),
      menu: 'sistema',
    },
  ],
};
