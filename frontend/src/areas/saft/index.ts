import type { Area } from '../tipos';
import { Integridade } from './Integridade';
import { Saft } from './Saft';
import './saft.css';

export const saft: Area = {
  nome: 'saft',
  rotas: [
    { rota: '/saft', titulo: 'SAF-T (AO)', permissao: 'sistema.saft', ecra: Saft, menu: 'fiscal' },
    {
      rota: '/integridade',
      titulo: 'Verificação de integridade',
      permissao: ['sistema.certificacao', 'sistema.auditoria'],
      ecra: Integridade,
      menu: 'fiscal',
    },
  ],
};
