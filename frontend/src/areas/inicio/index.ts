import type { Area } from '../tipos';
import { Inicio } from './Inicio';
import './inicio.css';

export const inicio: Area = {
  nome: 'inicio',
  grupos: [{ chave: 'inicio', titulo: 'Geral', ordem: 0 }],
  rotas: [{ rota: '/', titulo: 'Início', ecra: Inicio, menu: 'inicio', caixa: true }],
};
