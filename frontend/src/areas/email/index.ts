import type { Area } from '../tipos';
import { Email } from './Email';

// Its menu entry joins the "Configuração" group that the configuracao area opens.
export const email: Area = {
  nome: 'email',
  rotas: [
    {
      rota: '/email',
      titulo: 'Email',
      permissao: 'sistema.configuracoes',
      ecra: Email,
      menu: 'configuracao',
    },
  ],
};
