import type { Area } from '../tipos';
import { Importacao } from './Importacao';
import './importacao.css';

// Its menu entry joins the "Sistema" group that the sistema area opens.
export const importacao: Area = {
  nome: 'importacao',
  rotas: [
    {
      rota: '/importar',
      titulo: 'Importar dados',
      permissao: 'sistema.importar',
      ecra: Importacao,
      menu: 'sistema',
    },
  ],
};
