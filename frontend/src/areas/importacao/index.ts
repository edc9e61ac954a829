import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './importacao.css';

// Its menu entry joins the "Sistema" group that the sistema area opens.
export const importacao: Area = {
  nome: 'importacao',
  rotas: [
    {
      rota: '/importar',
      titulo: 'Importar dados',
      permissao: 'sistema.importar',
      ecra: aParte(() => import('./Importacao'), 'Importacao'),
      menu: 'sistema',
    },
  ],
};
