import type { Area } from '../tipos';
import { Fidelizacao } from './Fidelizacao';
import { Promocoes } from './Promocoes';

export const promocoes: Area = {
  nome: 'promocoes',
  rotas: [
    {
      rota: '/promocoes',
      titulo: 'Promoções e cupões',
      permissao: 'artigos.editar',
      ecra: Promocoes,
      menu: 'catalogo',
    },
    {
      rota: '/fidelizacao',
      titulo: 'Fidelização',
      permissao: ['sistema.configuracoes', 'relatorios.ver'],
      ecra: Fidelizacao,
      menu: 'entidades',
    },
  ],
};
