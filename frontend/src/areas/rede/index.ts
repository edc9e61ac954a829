import type { Area } from '../tipos';
import { Rede } from './Rede';

// Its menu entry joins the "Sistema" group that the sistema area opens.
export const rede: Area = {
  nome: 'rede',
  rotas: [{ rota: '/rede', titulo: 'Rede', permissao: 'sistema.configuracoes', ecra: Rede, menu: 'sistema' }],
};
