import type { Area } from '../tipos';
import { aParte } from '../aParte';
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
      ecra: aParte(() => import('./Propinas'), 'Propinas'),
      menu: 'sectores',
      modo: 'escola',
      caixa: true,
    },
    {
      rota: '/escola/devedores',
      titulo: 'Devedores de propinas',
      permissao: 'escola',
      ecra: aParte(() => import('./Devedores'), 'Devedores'),
      menu: 'sectores',
      modo: 'escola',
      caixa: true,
    },
    {
      rota: '/escola/turmas',
      titulo: 'Anos e turmas',
      permissao: 'escola',
      ecra: aParte(() => import('./Turmas'), 'Turmas'),
      menu: 'sectores',
      modo: 'escola',
    },
  ],
};
