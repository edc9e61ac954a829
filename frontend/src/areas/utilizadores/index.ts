import type { Area } from '../tipos';
import { Perfis } from './Perfis';
import { Utilizadores } from './Utilizadores';

export const utilizadores: Area = {
  nome: 'utilizadores',
  grupos: [{ chave: 'administracao', titulo: 'Administração', ordem: 20 }],
  rotas: [
    {
      rota: '/utilizadores',
      titulo: 'Utilizadores',
      permissao: 'sistema.utilizadores',
      ecra: Utilizadores,
      menu: 'administracao',
    },
    {
      rota: '/perfis',
      titulo: 'Perfis de acesso',
      permissao: 'sistema.utilizadores',
      ecra: Perfis,
      menu: 'administracao',
    },
  ],
};
