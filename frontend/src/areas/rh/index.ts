import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './rh.css';

export const rh: Area = {
  nome: 'rh',
  grupos: [{ chave: 'rh', titulo: 'Recursos humanos', ordem: 19 }],
  rotas: [
    {
      rota: '/salarios',
      titulo: 'Salários',
      permissao: ['rh.processamento', 'rh.funcionarios', 'rh.configuracao'],
      ecra: aParte(() => import('./Rh'), 'Rh'),
      menu: 'rh',
    },
  ],
};
