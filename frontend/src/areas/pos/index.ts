import type { Area } from '../tipos';
import { Pos } from './Pos';
import './metodos';
import './pos.css';

export const pos: Area = {
  nome: 'pos',
  rotas: [
    {
      rota: '/pos',
      titulo: 'Ponto de venda',
      permissao: 'vendas.fatura_recibo',
      ecra: Pos,
      menu: 'venda',
      menuRecolhido: true,
      caixa: true,
    },
  ],
};
