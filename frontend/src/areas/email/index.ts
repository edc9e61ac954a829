import type { Area } from '../tipos';
import { Email } from './Email';
import { Resumo } from './Resumo';

// Its menu entry joins the "Configuração" group that the configuracao area opens. The daily summary has no
// entry of its own: the insights panel and the e-mail screen lead to it.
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
    { rota: '/email/resumo', titulo: 'Resumo diário por email', permissao: 'relatorios.ver', ecra: Resumo },
  ],
};
