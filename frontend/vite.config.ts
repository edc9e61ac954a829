// The front end is one script drawn into #root; its built files are embedded in the program, so the build
// writes plain hashed files under /assets/ and nothing that needs a server. The version shown in the screens
// is the project version of the top CMakeLists.txt: CMake passes it as VORMALI_VERSAO, and a build or test run
// by hand reads it from that file.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';

function versao(): string {
  if (process.env.VORMALI_VERSAO) return process.env.VORMALI_VERSAO;
  const cmake = readFileSync(fileURLToPath(new URL('../CMakeLists.txt', import.meta.url)), 'utf8');
  const m = /project\(\s*vormali\s+VERSION\s+([0-9.]+)/i.exec(cmake);
  if (!m) throw new Error('CMakeLists.txt não diz a versão do projecto.');
  return m[1];
}

export default defineConfig({
  esbuild: { jsx: 'automatic' },
  define: { __VERSAO__: JSON.stringify(versao()) },
  server: { port: 1420, strictPort: true },
  build: {
    target: 'es2020',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // The charts' chunk (ECharts) is over the default warning size; only the chart screens load it.
    chunkSizeWarningLimit: 800,
  },
  test: { environment: 'node' },
});
