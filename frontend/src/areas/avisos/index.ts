import type { Area } from '../tipos';
import { Avisos } from './Avisos';

// Its menu entry joins the "Sistema" group that the sistema area opens. Every method needs "sistema.api".
export const avisos: Area = {
  nome: 'avisos',
  rotas: [{ rota: '/avisos', titulo: 'Webhooks', permissao: 'sistema.api', ecra: Avisos, menu: 'sistema' }],
};
