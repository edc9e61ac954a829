import type { Area } from '../tipos';
import { Fe } from './Fe';

export const fe: Area = {
  nome: 'fe',
  grupos: [{ chave: 'fiscal', titulo: 'AGT e fiscal', ordem: 16 }],
  rotas: [
    {
      rota: '/facturacao-electronica',
      titulo: 'Facturação electrónica',
      permissao: ['sistema.fe', 'relatorios.ver'],
      ecra: Fe,
      menu: 'fiscal',
    },
  ],
};
