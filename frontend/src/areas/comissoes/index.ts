import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './comissoes.css';

// Its menu entry joins the "Recursos humanos" group: the statement and the rates need "relatorios.ver",
// changing a rate and posting into payroll "rh.processamento".
export const comissoes: Area = {
  nome: 'comissoes',
  rotas: [
    {
      rota: '/comissoes',
      titulo: 'Comissões',
      permissao: ['relatorios.ver', 'rh.processamento'],
      ecra: aParte(() => import('./Comissoes'), 'Comissoes'),
      menu: 'rh',
    },
  ],
};
