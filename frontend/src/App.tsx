// The one router: the route after "#" picks a screen of the areas (areas/index.ts). A screen without frame
// (the customer window) is drawn alone; every other one inside the application, which asks for the
// installation, a session and the screen's permission first.
import { Aplicacao } from './areas/Aplicacao';
import { ROTAS } from './areas';
import { rotaDe } from './estado/menu';
import { useRota } from './rotas';
import { PedidoChave } from './ligacao/PedidoChave';

export function App() {
  const rota = useRota();
  const r = rotaDe(rota, ROTAS);
  return (
    <>
      {r?.semMoldura ? <r.ecra /> : <Aplicacao rota={rota} />}
      <PedidoChave />
    </>
  );
}
