// Runs the browser tests (`npm run e2e`): every e2e/*.e2e.mjs through node's test runner, at least two files at
// a time. A file waits on its browser and its back end for much of its run, so one file alone leaves half of a
// two-core machine idle, and there the runner's own choice (one less than the cores) is one. A Node.js without
// the option (before 20.10) runs the files as its runner chooses.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const aqui = path.dirname(fileURLToPath(import.meta.url));
// The files named on the command line (`npm run e2e -- e2e/venda.e2e.mjs`), else every *.e2e.mjs of this folder.
const pedidos = process.argv.slice(2);
const FICHEIROS = pedidos.length
  ? pedidos
  : readdirSync(aqui)
      .filter((f) => f.endsWith('.e2e.mjs'))
      .sort()
      .map((f) => `e2e/${f}`);

// Files whose cases time keys and scans to tens of milliseconds: they run alone, after the others.
const SOZINHOS = new Set(['e2e/teclado.e2e.mjs']);

const nucleos = os.availableParallelism ? os.availableParallelism() : os.cpus().length;
const [maior, menor] = process.versions.node.split('.').map(Number);
const opcao =
  maior > 20 || (maior === 20 && menor >= 10) ? [`--test-concurrency=${Math.max(2, nucleos - 1)}`] : [];

/** Runs `ficheiros` through node's test runner; its exit status. */
function correr(ficheiros, opcoes) {
  if (ficheiros.length === 0) return Promise.resolve(0);
  return new Promise((fim) => {
    const filho = spawn(process.execPath, ['--test', ...opcoes, ...ficheiros], {
      cwd: path.resolve(aqui, '..'),
      stdio: 'inherit',
    });
    filho.on('exit', (codigo, sinal) => fim(codigo ?? (sinal ? 1 : 0)));
  });
}

const juntos = await correr(
  FICHEIROS.filter((f) => !SOZINHOS.has(f)),
  opcao,
);
const sos = await correr(
  FICHEIROS.filter((f) => SOZINHOS.has(f)),
  [],
);
process.exitCode = juntos || sos;
