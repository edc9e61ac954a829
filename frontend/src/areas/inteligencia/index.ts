import type { Area } from '../tipos';
import { Inteligencia } from './Inteligencia';
import './metodos';
import './inteligencia.css';

export const inteligencia: Area = {
  nome: 'inteligencia',
  rotas: [
    {
      rota: '/inteligencia',
      titulo: 'Análise do negócio',
      permissao: 'relatorios.ver',
      ecra: Inteligencia,
      menu: 'relatorios',
    },
  ],
};
