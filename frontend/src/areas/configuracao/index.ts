import type { Area } from '../tipos';
import { Actividade } from './Actividade';
import { Aparencia } from './Aparencia';
import { Parametros } from './Parametros';
import { Postos } from './Postos';
import { Impressora } from './Impressora';
import { PERMISSAO_IMPRESSORA } from './impressora';

export const configuracao: Area = {
  nome: 'configuracao',
  grupos: [{ chave: 'configuracao', titulo: 'Configuração', ordem: 50 }],
  rotas: [
    { rota: '/postos', titulo: 'Postos', permissao: 'pos.config_posto', ecra: Postos, menu: 'configuracao' },
    {
      rota: '/impressora',
      titulo: 'Impressora térmica',
      permissao: PERMISSAO_IMPRESSORA,
      ecra: Impressora,
      menu: 'configuracao',
    },
    {
      rota: '/parametros',
      titulo: 'Documentos e pagamentos',
      permissao: 'sistema.parametrizacao',
      ecra: Parametros,
      menu: 'configuracao',
    },
    {
      rota: '/actividade',
      titulo: 'Ramo e tipo de gestão',
      permissao: 'sistema.configuracoes',
      ecra: Actividade,
      menu: 'configuracao',
    },
    {
      rota: '/aparencia',
      titulo: 'Aparência',
      permissao: 'sistema.configuracoes',
      ecra: Aparencia,
      menu: 'configuracao',
    },
  ],
};
