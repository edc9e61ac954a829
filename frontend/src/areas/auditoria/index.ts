import type { Area } from '../tipos';
import { aParte } from '../aParte';

export const auditoria: Area = {
  nome: 'auditoria',
  grupos: [{ chave: 'registos', titulo: 'Registos', ordem: 30 }],
  rotas: [
    {
      rota: '/auditoria',
      titulo: 'Auditoria',
      permissao: 'sistema.auditoria',
      ecra: aParte(() => import('./Auditoria'), 'Auditoria'),
      menu: 'registos',
    },
  ],
};
