import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './oficina.css';

// The workshop screens join the "Avenças e sectores" group; all need the permission "oficina". Their entries
// show for a workshop.

const RAMOS_OFICINA = ['oficina'];
export const oficina: Area = {
  nome: 'oficina',
  rotas: [
    {
      rota: '/oficina/ordens',
      titulo: 'Ordens de reparação',
      permissao: 'oficina',
      ecra: aParte(() => import('./Ordens'), 'Ordens'),
      menu: 'sectores',
      ramos: RAMOS_OFICINA,
    },
    {
      rota: '/oficina/viaturas',
      titulo: 'Viaturas',
      permissao: 'oficina',
      ecra: aParte(() => import('./Viaturas'), 'Viaturas'),
      menu: 'sectores',
      ramos: RAMOS_OFICINA,
    },
  ],
};
