import type { Area } from '../tipos';
import { aParte } from '../aParte';

// Its menu entry joins the "Configuração" group that the configuracao area opens. The daily summary has no
// entry of its own: the insights panel and the e-mail screen lead to it.
export const email: Area = {
  nome: 'email',
  rotas: [
    {
      rota: '/email',
      titulo: 'Email',
      permissao: 'sistema.configuracoes',
      ecra: aParte(() => import('./Email'), 'Email'),
      menu: 'configuracao',
    },
    {
      rota: '/email/resumo',
      titulo: 'Resumo diário por email',
      permissao: 'relatorios.ver',
      ecra: aParte(() => import('./Resumo'), 'Resumo'),
    },
  ],
};
