import type { Area } from '../tipos';
import { Clientes, Fornecedores } from './Entidades';

export const entidades: Area = {
  nome: 'entidades',
  grupos: [{ chave: 'entidades', titulo: 'Clientes e fornecedores', ordem: 12 }],
  rotas: [
    {
      rota: '/clientes',
      titulo: 'Clientes',
      permissao: 'clientes',
      ecra: Clientes,
      menu: 'entidades',
      caixa: true,
    },
    {
      rota: '/fornecedores',
      titulo: 'Fornecedores',
      permissao: 'fornecedores',
      ecra: Fornecedores,
      menu: 'entidades',
    },
  ],
};
