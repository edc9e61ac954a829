// Service worker of the browser front end: keeps only the shell of the page, never data.
const CASCA = 'vormali-casca-v1';
const ACTIVOS = 'vormali-activos-v1';
const MAX_ACTIVOS = 80;
const FIXOS = ['/', '/manifest.webmanifest', '/favicon.svg', '/icons/icon-192.png', '/icons/icon-512.png'];

self.addEventListener('install', (ev) => {
  ev.waitUntil(
    caches
      .open(CASCA)
      .then((c) => c.addAll(FIXOS))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (ev) => {
  ev.waitUntil(
    caches
      .keys()
      .then((nomes) =>
        Promise.all(nomes.filter((n) => n !== CASCA && n !== ACTIVOS).map((n) => caches.delete(n))),
      )
      .then(() => self.clients.claim()),
  );
});

async function aparar(cache) {
  const chaves = await cache.keys();
  for (let i = 0; i < chaves.length - MAX_ACTIVOS; i++) await cache.delete(chaves[i]);
}

self.addEventListener('fetch', (ev) => {
  const pedido = ev.request;
  if (pedido.method !== 'GET') return;
  const url = new URL(pedido.url);
  if (url.origin !== self.location.origin) return;
  if (url.pathname === '/rpc' || url.pathname.startsWith('/rede/')) return;

  if (pedido.mode === 'navigate') {
    ev.respondWith(
      fetch(pedido)
        .then((r) => {
          if (r.ok) {
            const copia = r.clone();
            caches.open(CASCA).then((c) => c.put('/', copia));
          }
          return r;
        })
        .catch(() => caches.match('/', { cacheName: CASCA }).then((r) => r || Response.error())),
    );
    return;
  }

  if (url.pathname.startsWith('/assets/')) {
    ev.respondWith(
      caches.match(pedido, { cacheName: ACTIVOS }).then(
        (guardado) =>
          guardado ||
          fetch(pedido).then((r) => {
            if (r.ok) {
              const copia = r.clone();
              caches.open(ACTIVOS).then((c) => c.put(pedido, copia).then(() => aparar(c)));
            }
            return r;
          }),
      ),
    );
    return;
  }

  ev.respondWith(
    caches.match(pedido).then((guardado) => {
      const rede = fetch(pedido).then((r) => {
        if (r.ok) {
          const copia = r.clone();
          caches.open(CASCA).then((c) => c.put(pedido, copia));
        }
        return r;
      });
      if (guardado) {
        rede.catch(() => undefined);
        return guardado;
      }
      return rede;
    }),
  );
});
