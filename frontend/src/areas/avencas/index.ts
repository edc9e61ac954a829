import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './avencas.css';

// Opens the "Avenças e sectores" side-menu group, which the sector modules' screens join.
export const avencas: Area = {
  nome: 'avencas',
  grupos: [{ chave: 'sectores', titulo: 'Avenças e sectores', ordem: 16 }],
  rotas: [
    {
      rota: '/avencas',
      titulo: 'Avenças',
      permissao: 'vendas.fatura',
      ecra: aParte(() => import('./Avencas'), 'Avencas'),
      menu: 'sectores',
    },
  ],
};
