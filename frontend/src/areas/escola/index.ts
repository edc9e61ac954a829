import type { Area } from '../tipos';
import { Devedores } from './Devedores';
import { Propinas } from './Propinas';
import { Turmas } from './Turmas';
import './escola.css';

// The school screens join the "Avenças e sectores" group; all need the permission "escola". Their entries
// show in the school management mode; a cashier's menu keeps the tuition and the debtors.
export const escola: Area = {
  nome: 'escola',
  rotas: [
    {
      rota: '/escola/propinas',
      titulo: 'Propinas',
      permissao: 'escola',
      ecra: Propinas,
      menu: 'sectores',
      modo: 'escola',
      caixa: true,
    },
    {
      rota: '/escola/devedores',
      titulo: 'Devedores de propinas',
      permissao: 'escola',
      ecra: Devedores,
      menu: 'sectores',
      modo: 'escola',
      caixa: true,
    },
    {
      rota: '/escola/turmas',
      titulo: 'Anos e turmas',
      permissao: 'escola',
      ecra: Turmas,
      menu: 'sectores',
      modo: 'escola',
    },
  ],
};
