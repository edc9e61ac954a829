// The application frame (top bar and navigation) around the screen of the current route; the customer window
// has no frame.
import { Inicio } from './ecras/Inicio';
import { EmPreparacao } from './ecras/EmPreparacao';
import { VisorCliente } from './ecras/VisorCliente';
import { useRota } from './rotas';
import { Aplicacao } from './areas/Aplicacao';

const MENU: { rota: string; nome: string }[] = [
  { rota: '/', nome: 'Início' },
  { rota: '/pos', nome: 'Ponto de venda' },
  { rota: '/artigos', nome: 'Artigos' },
  { rota: '/documentos', nome: 'Documentos' },
];

function Ecra({ rota }: { rota: string }) {
  if (rota === '/') return <Inicio />;
  const item = MENU.find((m) => m.rota === rota);
  return <EmPreparacao titulo={item ? item.nome : 'Página não encontrada'} />;
}

export function App() {
  const rota = useRota();
  if (rota === '/visor-cliente') return <VisorCliente />;
  // Installation, sign-in, lock and the frame with the menus come from the areas; the screens above fill it.
  return <Aplicacao rota={rota} entradasGerais={MENU} ecraGeral={(r) => <Ecra rota={r} />} />;
}
