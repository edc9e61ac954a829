import type { Area } from '../tipos';
import { Ordens } from './Ordens';
import { Viaturas } from './Viaturas';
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
      ecra: Ordens,
      menu: 'sectores',
      ramos: RAMOS_OFICINA,
    },
    {
      rota: '/oficina/viaturas',
      titulo: 'Viaturas',
      permissao: 'oficina',
      ecra: Viaturas,
      menu: 'sectores',
      ramos: RAMOS_OFICINA,
    },
  ],
};
