// A screen loaded the first time it is opened. The areas a shop opens seldom (payroll, the import, the sector
// modules, the integration settings...) stay out of the script that every start of the program loads; the
// frame shows "A abrir…" for the moment their file takes to arrive.
import { lazy, type ComponentType } from 'react';

export function aParte<M>(carregar: () => Promise<M>, nome: keyof M): ComponentType {
  return lazy(async () => ({ default: (await carregar())[nome] as ComponentType }));
}
