import type { Area } from '../tipos';
import { aParte } from '../aParte';
import './api.css';

// Its menu entries join the "Sistema" group that the sistema area opens. Every method needs "sistema.api".
export const api: Area = {
  nome: 'api',
  rotas: [
    {
      rota: '/api',
      titulo: 'API de integração',
      permissao: 'sistema.api',
      ecra: aParte(() => import('./Api'), 'Api'),
      menu: 'sistema',
    },
    {
      rota: '/api/chaves',
      titulo: 'Chaves da API',
      permissao: 'sistema.api',
      ecra: aParte(() => import('./Chaves'), 'Chaves'),
      menu: 'sistema',
    },
    {
      rota: '/api/pedidos',
      titulo: 'Registo de pedidos da API',
      permissao: 'sistema.api',
      ecra: aParte(() => import('./Pedidos'), 'Pedidos'),
    },
  ],
};
