import type { Area } from '../tipos';
import { Artigos } from './Artigos';
import { Tabelas } from './Tabelas';
import './artigos.css';

export const artigos: Area = {
  nome: 'artigos',
  grupos: [{ chave: 'catalogo', titulo: 'Catálogo e stock', ordem: 10 }],
  rotas: [
    {
      rota: '/artigos',
      titulo: 'Artigos',
      permissao: ['artigos.criar', 'artigos.editar'],
      ecra: Artigos,
      menu: 'catalogo',
    },
    { rota: '/tabelas', titulo: 'Tabelas', permissao: 'sistema.tabelas', ecra: Tabelas, menu: 'catalogo' },
  ],
};
