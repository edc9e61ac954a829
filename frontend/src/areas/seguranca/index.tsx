import type { Area } from '../tipos';
import { Acessos } from './Acessos';
import { Politica } from './Politica';
import { Sessoes } from './Sessoes';

export const seguranca: Area = {
  nome: 'seguranca',
  rotas: [
    {
      rota: '/seguranca',
      titulo: 'Política de segurança',
      permissao: 'sistema.utilizadores',
      ecra: Politica,
      menu: 'administracao',
    },
    {
      rota: '/sessoes',
      titulo: 'Sessões abertas',
      permissao: 'sistema.utilizadores',
      ecra: () => <Sessoes todos />,
      menu: 'administracao',
    },
    {
      rota: '/acessos',
      titulo: 'Registo de acessos',
      permissao: 'sistema.auditoria',
      ecra: Acessos,
      menu: 'registos',
    },
  ],
};
