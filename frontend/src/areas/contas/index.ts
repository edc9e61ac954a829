import type { Area } from '../tipos';
import { Contas } from './Contas';

export const contas: Area = {
  nome: 'contas',
  rotas: [
    {
      rota: '/contas/receber',
      titulo: 'Contas a receber',
      permissao: 'clientes',
      ecra: Contas,
      menu: 'entidades',
    },
    {
      rota: '/contas/pagar',
      titulo: 'Contas a pagar',
      permissao: 'fornecedores',
      ecra: Contas,
      menu: 'entidades',
    },
    // The customers' debts as the back end's alerts and the assistant's answers link them.
    { rota: '/avisos', titulo: 'Contas a receber', permissao: 'clientes', ecra: Contas },
  ],
};
