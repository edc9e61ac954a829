import type { Area } from '../tipos';
import { Avisos } from './Avisos';

// Its menu entry joins the "Sistema" group that the sistema area opens. Every method needs "sistema.api".
// The address "/avisos" is not this screen's: the back end's alerts and answers name it for the customers' debts.
export const avisos: Area = {
  nome: 'avisos',
  rotas: [{ rota: '/webhooks', titulo: 'Webhooks', permissao: 'sistema.api', ecra: Avisos, menu: 'sistema' }],
};
