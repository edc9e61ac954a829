import type { Area } from '../tipos';
import { Rh } from './Rh';
import './rh.css';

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
