import type { Area } from '../tipos';
import { FluxoCaixa } from './FluxoCaixa';
import { Tesouraria } from './Tesouraria';

export const tesouraria: Area = {
  nome: 'tesouraria',
  grupos: [{ chave: 'tesouraria', titulo: 'Tesouraria', ordem: 14 }],
  rotas: [
    {
      rota: '/tesouraria',
      titulo: 'Contas e movimentos',
      permissao: 'tesouraria.fluxo',
      ecra: Tesouraria,
      menu: 'tesouraria',
    },
    {
      rota: '/fluxo-caixa',
      titulo: 'Fluxo de caixa',
      permissao: 'tesouraria.fluxo',
      ecra: FluxoCaixa,
      menu: 'tesouraria',
    },
  ],
};
