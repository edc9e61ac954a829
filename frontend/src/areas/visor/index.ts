import type { Area } from '../tipos';
import { VisorCliente } from './VisorCliente';
import './visor.css';

// The customer-facing window: the same page opened at "#/visor-cliente", without frame or session.
export const visor: Area = {
  nome: 'visor',
  rotas: [{ rota: '/visor-cliente', titulo: 'Ecrã do cliente', ecra: VisorCliente, semMoldura: true }],
};
