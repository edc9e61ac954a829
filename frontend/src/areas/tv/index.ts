import type { Area } from '../tipos';
import { Metas } from './Metas';
import { Painel } from './Painel';
import './tv.css';

// The board is drawn alone, full screen (its calls need the station's signed-in session), in a window of its
// own that its menu entry opens; the entry is for those who see reports or configure. Both entries join the "Avenças e sectores" group.
export const tv: Area = {
  nome: 'tv',
  rotas: [
    {
      rota: '/tv',
      titulo: 'Painel de vendas',
      permissao: ['relatorios.ver', 'sistema.configuracoes'],
      ecra: Painel,
      menu: 'sectores',
      semMoldura: true,
      janela: true,
    },
    {
      rota: '/metas',
      titulo: 'Metas de vendas',
      permissao: 'sistema.configuracoes',
      ecra: Metas,
      menu: 'sectores',
    },
  ],
};
