import type { Area } from '../tipos';
import { PERMISSOES_EMITIR } from '../documentos/tipos';
import { Quadro } from './Quadro';
import './quadro.css';

// Its menu entry joins the "Documentos" group, for those who issue documents or see the reports (the method
// needs only a session).
export const quadro: Area = {
  nome: 'quadro',
  rotas: [
    {
      rota: '/quadro',
      titulo: 'Propostas e encomendas',
      permissao: [...PERMISSOES_EMITIR, 'relatorios.ver'],
      ecra: Quadro,
      menu: 'documentos',
    },
  ],
};
