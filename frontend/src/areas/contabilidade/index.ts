import type { Area } from '../tipos';
import { aParte } from '../aParte';

// Its menu entry joins the "Relatórios" group: the journal and the plan need "relatorios.ver"; saving the
// plan "sistema.configuracoes".
export const contabilidade: Area = {
  nome: 'contabilidade',
  rotas: [
    {
      rota: '/contabilidade',
      titulo: 'Contabilidade',
      permissao: 'relatorios.ver',
      ecra: aParte(() => import('./Contabilidade'), 'Contabilidade'),
      menu: 'relatorios',
    },
  ],
};
