// Test server for the browser tests: serves the built front end (dist/) and answers POST /rpc by handing each
// call, one JSON line at a time and in order, to a `vormali --consola --dados DIR` child process.
//
//   import { iniciarServidor } from './servidor.mjs';
//   const s = await iniciarServidor({ dados: '/tmp/x' });   // s.url, s.chamar(method, params), await s.fechar()
//
// Run on its own (node e2e/servidor.mjs [DIR]) it prints its address and serves until stopped.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { readFile, mkdtemp } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const aqui = path.dirname(fileURLToPath(import.meta.url));
/** The built front end: VORMALI_DIST (the build folder's frontend-dist when CTest runs), else dist/ here. */
export const PASTA_DIST = process.env.VORMALI_DIST
  ? path.resolve(process.env.VORMALI_DIST)
  : path.resolve(aqui, '..', 'dist');

/** The program to run: VORMALI_BIN, else the lead's build folder beside the front end. */
export function programa() {
  if (process.env.VORMALI_BIN) return process.env.VORMALI_BIN;
  return path.resolve(aqui, '..', '..', 'build', 'vormali');
}

export const MSG_SEM_SERVIDOR = 'Não foi possível contactar o servidor Vormali.';

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
  '.json': 'application/json',
};

/** One console child; `chamar` queues calls so that each reply line is matched to its call. */
function consola(bin, dados, env) {
  const filho = spawn(bin, ['--consola', '--dados', dados], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: env ? { ...process.env, ...env } : process.env,
  });
  const espera = [];
  let erros = '';
  let terminou = null;
  filho.stderr.on('data', (d) => {
    erros += d.toString();
    if (erros.length > 20000) erros = erros.slice(-10000);
  });
  createInterface({ input: filho.stdout }).on('line', (linha) => {
    const p = espera.shift();
    if (!p) return;
    try {
      p.resolver(JSON.parse(linha));
    } catch {
      p.resolver({ erro: 'Resposta ilegível da consola: ' + linha.slice(0, 200) });
    }
  });
  filho.on('exit', (codigo, sinal) => {
    terminou = `a consola terminou (código ${codigo}, sinal ${sinal}): ${erros.slice(-2000)}`;
    for (const p of espera.splice(0)) p.resolver({ erro: terminou });
  });
  filho.on('error', (e) => {
    terminou = 'não foi possível correr ' + bin + ': ' + e.message;
    for (const p of espera.splice(0)) p.resolver({ erro: terminou });
  });
  return {
    chamar(method, params) {
      if (terminou) return Promise.resolve({ erro: terminou });
      return new Promise((resolver) => {
        espera.push({ resolver });
        filho.stdin.write(JSON.stringify({ method, params: params ?? null }) + '\n');
      });
    },
    fechar() {
      return new Promise((resolver) => {
        if (terminou) return resolver();
        filho.once('exit', () => resolver());
        filho.stdin.end();
        setTimeout(() => filho.kill('SIGKILL'), 5000).unref();
      });
    },
    sinal: (nome) => filho.kill(nome),
    /** Killed at once, as by a power cut; resolves once it is gone. */
    matar() {
      return new Promise((resolver) => {
        if (terminou) return resolver();
        filho.once('exit', () => resolver());
        filho.kill('SIGKILL');
      });
    },
    erros: () => erros,
  };
}

function lerCorpo(req) {
  return new Promise((resolver, rejeitar) => {
    const partes = [];
    let total = 0;
    req.on('data', (d) => {
      total += d.length;
      if (total > 8 * 1024 * 1024) rejeitar(new Error('pedido demasiado grande'));
      else partes.push(d);
    });
    req.on('end', () => resolver(Buffer.concat(partes).toString('utf8')));
    req.on('error', rejeitar);
  });
}

// `env`: variables added to the program's environment (HOME, so that its exports folder is a test folder).
export async function iniciarServidor({ dados, bin = programa(), dist = PASTA_DIST, porta = 0, env } = {}) {
  if (!existsSync(path.join(dist, 'index.html')))
    throw new Error(`Falta ${dist}/index.html: corra "npm run build" primeiro.`);
  if (!existsSync(bin)) throw new Error(`Falta o programa ${bin} (defina VORMALI_BIN).`);
  const pasta = dados ?? (await mkdtemp(path.join(tmpdir(), 'vormali-e2e-')));
  let c = consola(bin, pasta, env);
  const raiz = path.resolve(dist);
  // While "off", the page's calls fail as with a back end that cannot be reached (the program keeps running).
  let desligado = false;

  const servidor = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? '/', 'http://localhost');
      if (req.method === 'POST' && url.pathname === '/rpc' && desligado) {
        res.writeHead(503, {
          'content-type': 'application/json; charset=utf-8',
          'cache-control': 'no-store',
        });
        res.end(JSON.stringify({ erro: MSG_SEM_SERVIDOR }));
        return;
      }
      // The shell's "reiniciar": the program starts again on the same data folder (a pending restore is
      // applied then), and the page loads anew.
      if (req.method === 'POST' && url.pathname === '/reiniciar') {
        await c.fechar();
        c = consola(bin, pasta, env);
        res.writeHead(204, { 'cache-control': 'no-store' }).end();
        return;
      }
      if (req.method === 'POST' && url.pathname === '/rpc') {
        const pedido = JSON.parse(await lerCorpo(req));
        const r = await c.chamar(String(pedido.method ?? ''), pedido.params ?? null);
        res.writeHead(200, {
          'content-type': 'application/json; charset=utf-8',
          'cache-control': 'no-store',
        });
        res.end(JSON.stringify(r));
        return;
      }
      if (req.method !== 'GET' && req.method !== 'HEAD') {
        res.writeHead(405).end();
        return;
      }
      // Only files inside dist/ are served; "/" is the page.
      const pedido = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
      const ficheiro = path.resolve(raiz, '.' + pedido);
      if (!ficheiro.startsWith(raiz + path.sep)) {
        res.writeHead(404).end();
        return;
      }
      const corpo = await readFile(ficheiro).catch(() => null);
      if (!corpo) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {
        'content-type': TIPOS[path.extname(ficheiro)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      res.end(req.method === 'HEAD' ? undefined : corpo);
    } catch (e) {
      res.writeHead(500, { 'content-type': 'text/plain; charset=utf-8' }).end(String(e));
    }
  });
  await new Promise((r) => servidor.listen(porta, '127.0.0.1', r));
  const { port } = servidor.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    dados: pasta,
    chamar: async (m, p) => {
      const r = await c.chamar(m, p);
      if ('erro' in r) throw new Error(r.erro);
      return r.ok;
    },
    errosConsola: () => c.erros(),
    /** From now on the page's calls fail as if the back end could not be reached. */
    desligar() {
      desligado = true;
    },
    ligar() {
      desligado = false;
    },
    /** Sends the program a signal ("SIGSTOP" freezes it, "SIGCONT" lets it go on). */
    sinal: (nome) => c.sinal(nome),
    /** The program killed, as by a power cut: resolves once it is gone. */
    matar: () => c.matar(),
    /** The program started again on the same data folder (after `matar`). */
    arrancar() {
      c = consola(bin, pasta, env);
    },
    async fechar() {
      await new Promise((r) => servidor.close(() => r()));
      await c.fechar();
    },
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const s = await iniciarServidor({ dados: process.argv[2], porta: Number(process.env.PORTA ?? 0) });
  console.log(`Vormali (teste) em ${s.url} com os dados em ${s.dados}`);
  const parar = async () => {
    await s.fechar();
    process.exit(0);
  };
  process.on('SIGINT', parar);
  process.on('SIGTERM', parar);
}

// The desktop shell's interface (window.__VORMALI__), forwarding "rpc" to the test server. The page's calls
// in flight are counted (`__rpcEmCurso`, with the time of the last change in `__rpcMudou`): the test server's
// own calls share the page's session, and a test waits for the page to be quiet before making them.
export function conchaDeTeste() {
  window.__rpcEmCurso = 0;
  window.__rpcMudou = performance.now();
  const contar = (n) => {
    window.__rpcEmCurso += n;
    window.__rpcMudou = performance.now();
  };
  window.__VORMALI__ = {
    rotulo: 'main',
    async invocar(comando, argumentos) {
      if (comando === 'reiniciar') {
        await fetch('/reiniciar', { method: 'POST' });
        window.location.reload();
        return null;
      }
      if (comando !== 'rpc') return null;
      contar(1);
      try {
        const r = await fetch('/rpc', {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify(argumentos),
        });
        const j = await r.json();
        if ('erro' in j) throw j.erro;
        return j.ok;
      } finally {
        contar(-1);
      }
    },
    async janela() {
      return null;
    },
    ouvir() {
      return () => {};
    },
    async emitir() {
      return null;
    },
  };
}

/** Debian's chromium, headless, on a profile folder of the test's own, at the given window size. */
export function abrirChromium(pastaPerfil, viewport) {
  return chromium.launchPersistentContext(pastaPerfil, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport,
    locale: 'pt-PT',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/** Where the tests write their screenshots: VORMALI_CAPTURAS (the build folder's capturas/), else e2e/capturas. */
export const PASTA_CAPTURAS = process.env.VORMALI_CAPTURAS
  ? path.resolve(process.env.VORMALI_CAPTURAS)
  : path.join(aqui, 'capturas');

/** The two sizes a changed screen is photographed at. */
export const TAMANHOS = [
  { width: 1366, height: 768 },
  { width: 1024, height: 768 },
];

/** The page as it is at each of the two sizes ("<nome>-1366.png", "<nome>-1024.png"); then back to `depois`. */
export async function capturarNosDoisTamanhos(pagina, nome, depois = TAMANHOS[0]) {
  for (const t of TAMANHOS) {
    await pagina.setViewportSize(t);
    await pagina.waitForTimeout(200);
    // The menu folding into its drawer slides: the picture waits for the end of every finite transition.
    await pagina.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
          .map((a) => a.finished.catch(() => undefined)),
      ),
    );
    await pagina.screenshot({ path: path.join(PASTA_CAPTURAS, `${nome}-${t.width}.png`) });
  }
  await pagina.setViewportSize(depois);
}
