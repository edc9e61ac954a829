import type { Area } from '../tipos';
import { Sugestao } from './Sugestao';

export const compras: Area = {
  nome: 'compras',
  rotas: [
    {
      rota: '/compras/sugestao',
      titulo: 'Sugestão de compras',
      permissao: 'compras.fatura',
      ecra: Sugestao,
      menu: 'documentos',
    },
  ],
};
