import type { Area } from '../tipos';
import { Auditoria } from './Auditoria';

export const auditoria: Area = {
  nome: 'auditoria',
  grupos: [{ chave: 'registos', titulo: 'Registos', ordem: 30 }],
  rotas: [
    {
      rota: '/auditoria',
      titulo: 'Auditoria',
      permissao: 'sistema.auditoria',
      ecra: Auditoria,
      menu: 'registos',
    },
  ],
};
