// The system screens' data, apart from the drawing: the checks of the backup password and the text of the
// installation information as it is exported.
import { caracteres, formatarNumero, tamanhoLegivel } from '../../ui';
import type { InfoSistema } from './metodos';

/**
 * The messages of the backup password fields. With encryption on, a password is needed unless one is saved;
 * a new one has at least 8 characters (counted as the back end counts them, after trimming) and is typed
 * twice alike.
 */
export function errosSenhaCopias(
  v: { cifrar_externa: boolean; senha: string; confirmar: string },
  temSenha: boolean,
): { senha?: string; confirmar?: string } {
  if (!v.cifrar_externa) return {};
  const s = v.senha.trim();
  if (s === '') {
    return temSenha ? {} : { senha: 'Indique a senha: sem ela a cópia cifrada não se restaura.' };
  }
  if (caracteres(s) < 8) return { senha: 'A senha tem de ter pelo menos 8 caracteres.' };
  if (v.senha !== v.confirmar) return { confirmar: 'As duas senhas não são iguais.' };
  return {};
}

/** The installation information as label and value, in the order shown and exported. */
export function linhasInfo(i: InfoSistema): [string, string][] {
  const n = (x: number) => formatarNumero(x, 0);
  return [
    ['Versão do Vormali', i.versao],
    ['Sistema', i.plataforma],
    ['SQLite', i.sqlite],
    ['Migrações aplicadas', n(i.migracoes)],
    ['Pasta dos dados', i.pasta_dados],
    ['Pasta das exportações', i.pasta_exportacao],
    ['Tamanho da base de dados', tamanhoLegivel(i.base_bytes)],
    ['Última cópia de segurança', i.ultima_copia ?? 'Nenhuma'],
    ['Artigos', n(i.artigos)],
    ['Clientes e fornecedores', n(i.entidades)],
    ['Documentos', n(i.documentos)],
    ['Documentos importados', n(i.importados)],
    ['Utilizadores', n(i.utilizadores)],
  ];
}

/** The text file of the installation information: one "label: value" per line. */
export function textoInfo(i: InfoSistema, quando: string): string {
  return (
    ['Vormali — informação do sistema', quando, '', ...linhasInfo(i).map(([r, v]) => `${r}: ${v}`)].join(
      '\n',
    ) + '\n'
  );
}
