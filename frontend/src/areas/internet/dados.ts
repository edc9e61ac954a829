// The Internet connection screen's data, apart from the drawing.
import type { GuardarInternet, ProxyEmUso } from './metodos';

export type ValoresInternet = {
  proxy: string;
  utilizador: string;
  senha: string;
  retirar_senha: boolean;
  excepcoes: string;
  do_sistema: boolean;
};

/**
 * The params of "internet.guardar". The password goes only when one is typed (as typed: it may hold
 * blanks); an empty field keeps the saved one, and "" asks for its removal.
 */
export function paramsGuardar(v: ValoresInternet): GuardarInternet {
  const p: GuardarInternet = {
    proxy: v.proxy.trim(),
    utilizador: v.utilizador.trim(),
    excepcoes: v.excepcoes.trim(),
    do_sistema: v.do_sistema,
  };
  if (v.retirar_senha) p.senha = '';
  else if (v.senha !== '') p.senha = v.senha;
  return p;
}

/** How the proxy in use reads: "Directa" or its address, where it comes from and whether it signs in. */
export function textoProxy(p: ProxyEmUso | null): string {
  if (!p) return 'Directa, sem proxy';
  const origem = p.origem === 'configurado' ? 'deste posto' : `do sistema (${p.origem})`;
  return `${p.endereco}, ${origem}${p.autenticacao ? ', com autenticação' : ''}`;
}

/** Milliseconds as people read them: "85 ms", "1,2 s". */
export function duracao(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)} ms`;
  return `${(Math.round(ms / 100) / 10).toString().replace('.', ',')} s`;
}
