import type { Area } from '../tipos';
import { Lotes } from './Lotes';
import { Stock } from './Stock';
import './stock.css';

const STOCK = ['stock.entrada', 'stock.saida', 'stock.transferencia', 'stock.inventario'];

export const stock: Area = {
  nome: 'stock',
  rotas: [
    { rota: '/stock', titulo: 'Stock', permissao: STOCK, ecra: Stock, menu: 'catalogo' },
    { rota: '/lotes', titulo: 'Lotes e validades', permissao: STOCK, ecra: Lotes, menu: 'catalogo' },
  ],
};
