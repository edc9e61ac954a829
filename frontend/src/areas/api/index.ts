import type { Area } from '../tipos';
import { Api } from './Api';
import { Chaves } from './Chaves';
import { Pedidos } from './Pedidos';
import './api.css';

// Its menu entries join the "Sistema" group that the sistema area opens. Every method needs "sistema.api".
export const api: Area = {
  nome: 'api',
  rotas: [
    { rota: '/api', titulo: 'API de integração', permissao: 'sistema.api', ecra: Api, menu: 'sistema' },
    { rota: '/api/chaves', titulo: 'Chaves da API', permissao: 'sistema.api', ecra: Chaves, menu: 'sistema' },
    { rota: '/api/pedidos', titulo: 'Registo de pedidos da API', permissao: 'sistema.api', ecra: Pedidos },
  ],
};
