import type { Area } from '../tipos';
import { Rh } from './Rh';

export const rh: Area = {
  nome: 'rh',
  grupos: [{ chave: 'rh', titulo: 'Recursos humanos', ordem: 19 }],
  rotas: [
    {
      rota: '/salarios',
      titulo: 'Salários',
      permissao: ['rh.processamento', 'rh.funcionarios', 'rh.configuracao'],
      ecra: Rh,
      menu: 'rh',
    },
  ],
};
