import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { naConcha } from './concha';
import './ui/tema.css';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// In a browser the service worker keeps the page's shell for when the network is down.
if (!naConcha() && 'serviceWorker' in navigator && window.location.protocol !== 'file:') {
  navigator.serviceWorker.register('/sw.js').catch(() => undefined);
}
