import type { Area } from '../tipos';
import { Relatorios } from './Relatorios';
import './relatorios.css';

export const relatorios: Area = {
  nome: 'relatorios',
  grupos: [{ chave: 'relatorios', titulo: 'Relatórios', ordem: 18 }],
  rotas: [
    {
      rota: '/relatorios',
      titulo: 'Relatórios',
      permissao: 'relatorios.ver',
      ecra: Relatorios,
      menu: 'relatorios',
    },
    {
      rota: '/relatorios/stock',
      titulo: 'Relatório de stock',
      permissao: 'relatorios.ver',
      ecra: Relatorios,
    },
    {
      rota: '/relatorios/fornecedores',
      titulo: 'Relatório de fornecedores',
      permissao: 'relatorios.ver',
      ecra: Relatorios,
    },
  ],
};
