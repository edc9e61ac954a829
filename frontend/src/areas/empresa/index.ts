import type { Area } from '../tipos';
import { Certificacao } from './Certificacao';
import { Empresa } from './Empresa';
import './empresa.css';

export const empresa: Area = {
  nome: 'empresa',
  grupos: [{ chave: 'empresa', titulo: 'Empresa', ordem: 40 }],
  rotas: [
    {
      rota: '/empresa',
      titulo: 'Dados da empresa',
      permissao: 'sistema.configuracoes',
      ecra: Empresa,
      menu: 'empresa',
    },
    {
      rota: '/certificacao',
      titulo: 'Certificação AGT',
      permissao: 'sistema.certificacao',
      ecra: Certificacao,
      menu: 'empresa',
    },
  ],
};
