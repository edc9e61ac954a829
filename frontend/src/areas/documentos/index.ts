import type { Area } from '../tipos';
import { Documentos } from './Documentos';
import { Editor } from './Editor';
import { PERMISSOES_EMITIR } from './tipos';
import './documentos.css';

export const documentos: Area = {
  nome: 'documentos',
  grupos: [{ chave: 'documentos', titulo: 'Documentos', ordem: 11 }],
  rotas: [
    {
      rota: '/emitir',
      titulo: 'Novo documento',
      permissao: PERMISSOES_EMITIR,
      ecra: Editor,
      menu: 'documentos',
      caixa: true,
    },
    {
      rota: '/documentos',
      titulo: 'Documentos emitidos',
      permissao: [...PERMISSOES_EMITIR, 'documentos.anular', 'relatorios.ver'],
      ecra: Documentos,
      menu: 'documentos',
      caixa: true,
    },
  ],
};
