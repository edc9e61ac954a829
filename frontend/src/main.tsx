// The design system's styles come first: each area's own styles, imported with the area, come after them.
import './ui/tema.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { naConcha } from './concha';
import { ligacaoDoNavegador } from './ligacao/navegador';
import { definirLigacaoServidor } from './ponte';

// In a browser the page speaks the station protocol to the server station it was loaded from.
if (!naConcha() && /^https?:$/.test(window.location.protocol)) definirLigacaoServidor(ligacaoDoNavegador());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// In a browser the service worker keeps the page's shell for when the network is down.
if (!naConcha() && 'serviceWorker' in navigator && window.location.protocol !== 'file:') {
  navigator.serviceWorker.register('/sw.js').catch(() => undefined);
}
