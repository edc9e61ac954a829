import type { Area } from '../tipos';
import { Copias } from './Copias';
import { Informacao } from './Informacao';

// Opens the "Sistema" side-menu group, which the import, updates and Internet connection screens join.
export const sistema: Area = {
  nome: 'sistema',
  grupos: [{ chave: 'sistema', titulo: 'Sistema', ordem: 55 }],
  rotas: [
    {
      rota: '/copias',
      titulo: 'Cópias de segurança',
      permissao: 'sistema.backup',
      ecra: Copias,
      menu: 'sistema',
    },
    {
      rota: '/sistema',
      titulo: 'Informação do sistema',
      permissao: ['sistema.configuracoes', 'sistema.backup', 'sistema.atualizacoes'],
      ecra: Informacao,
      menu: 'sistema',
    },
  ],
};
