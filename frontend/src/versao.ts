// The program's version, the project version of the top CMakeLists.txt (put here by the build: vite.config.ts).
declare const __VERSAO__: string;

export const VERSAO: string = __VERSAO__;
