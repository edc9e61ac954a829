import type { Area } from '../tipos';
import { Series } from './Series';

export const series: Area = {
  nome: 'series',
  rotas: [{ rota: '/series', titulo: 'Séries', permissao: 'sistema.series', ecra: Series, menu: 'fiscal' }],
};
