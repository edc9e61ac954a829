import type { Area } from '../tipos';
import { Caixa } from './Caixa';
import './caixa.css';

export const caixa: Area = {
  nome: 'caixa',
  grupos: [{ chave: 'venda', titulo: 'Ponto de venda', ordem: 5 }],
  rotas: [
    {
      rota: '/caixa',
      titulo: 'Caixa',
      permissao: ['pos.fecho_caixa', 'caixa.movimentos', 'caixa.ver_totais', 'pos.relatorio'],
      ecra: Caixa,
      menu: 'venda',
      caixa: true,
    },
  ],
};
