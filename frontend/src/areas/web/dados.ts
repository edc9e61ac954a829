// The Internet access screen's data, apart from the drawing: the state in words and the checks of the forms.
import type { EstadoWeb } from './metodos';

/** One line saying where the access stands, and its chip class. */
export function situacaoWeb(e: EstadoWeb): { texto: string; chip: string } {
  if (!e.activo) return { texto: 'Desligado', chip: '' };
  if (e.tunel.ligado) return { texto: 'Ligado', chip: 'ok' };
  if (e.tunel.a_correr) return { texto: 'A ligar…', chip: 'atencao' };
  if (e.tunel.erro) return { texto: 'Com erro', chip: 'mau' };
  return { texto: 'Parado', chip: 'atencao' };
}

/** Whether the screen should read the state again soon: the tunnel is starting. */
export function aLigar(e: EstadoWeb): boolean {
  return e.activo && e.tunel.a_correr && !e.tunel.ligado;
}

/** The form's own checks; the name's rules are the web service's, and its message comes back as it is. */
export function errosActivar(modo: 'vormali' | 'proprio', nome: string, endereco: string, token: string) {
  const e: Record<string, string> = {};
  if (modo === 'vormali' && !nome.trim()) e.nome = 'Escolha o nome do endereço.';
  if (modo === 'proprio' && !endereco.trim())
    e.endereco = 'Escreva o endereço, por exemplo vendas.minhaloja.ao.';
  if (modo === 'proprio' && !token.trim()) e.token = 'Cole o token do túnel ou o comando de instalação.';
  return e;
}
