// The areas' screens by route. Each route's permission comes from the menu (estado/menu.ts), so that the menu
// and a directly typed address never disagree.
import type { ReactNode } from 'react';
import { Utilizadores } from './utilizadores/Utilizadores';
import { Perfis } from './utilizadores/Perfis';
import { Politica } from './seguranca/Politica';
import { Sessoes } from './seguranca/Sessoes';
import { Acessos } from './seguranca/Acessos';
import { Auditoria } from './auditoria/Auditoria';
import { Empresa } from './empresa/Empresa';
import { Certificacao } from './empresa/Certificacao';
import { Postos } from './configuracao/Postos';
import { Parametros } from './configuracao/Parametros';
import { Actividade } from './configuracao/Actividade';
import { Aparencia } from './configuracao/Aparencia';
import { MeuPerfil } from './conta/MeuPerfil';
import { MinhaSenha } from './conta/MinhaSenha';
import { DoisPassos } from './conta/DoisPassos';

export const ECRAS: Record<string, () => ReactNode> = {
  '/utilizadores': () => <Utilizadores />,
  '/perfis': () => <Perfis />,
  '/seguranca': () => <Politica />,
  '/sessoes': () => <Sessoes todos />,
  '/acessos': () => <Acessos />,
  '/auditoria': () => <Auditoria />,
  '/empresa': () => <Empresa />,
  '/certificacao': () => <Certificacao />,
  '/postos': () => <Postos />,
  '/parametros': () => <Parametros />,
  '/actividade': () => <Actividade />,
  '/aparencia': () => <Aparencia />,
  '/conta/perfil': () => <MeuPerfil />,
  '/conta/senha': () => <MinhaSenha />,
  '/conta/dois-passos': () => <DoisPassos />,
  '/conta/aparelhos': () => <Sessoes todos={false} />,
};
