// What the first-run wizard collects, its own checks per step, and the parameters of "setup.inicializar".
import { MOEDAS_POS } from '../../estado/constantes';
import { PASSOS_DOS_ERROS_DA_INSTALACAO } from './metodos';
import { caracteres } from '../../ui/validacao';
import { avisoNifEmpresa } from '../entidades/nif';
import { lerDinheiro, lerNumero } from '../../ui/numeros';
import type { Cores } from '../../ui/paletas';

export interface Artigo {
  referencia: string;
  descricao: string;
  familia: string;
  preco: string;
  tipo: 'P' | 'S';
}

export interface DadosAssistente {
  empresa: {
    nome: string;
    designacao_comercial: string;
    nif: string;
    endereco: string;
    localidade: string;
    provincia: string;
    telefone: string;
    email: string;
    regime_iva: string;
  };
  admin: { nome: string; login: string; senha: string; confirmar: string };
  ramo: string;
  modo: string;
  cores: Cores;
  moedas: Record<string, { usar: boolean; cambio: string }>;
  familias: string;
  artigos: Artigo[];
  /** The name of this computer's station (station 1); blank keeps "Posto#1". */
  posto: string;
}

export const PASSOS = [
  'Empresa',
  'Administrador',
  'Actividade',
  'Cores',
  'Moedas',
  'Catálogo',
  'Confirmar',
] as const;

/** The step that shows a message of "setup.inicializar". */
export function passoDoErro(m: string): number {
  return PASSOS_DOS_ERROS_DA_INSTALACAO.find(([inicio]) => m.startsWith(inicio))?.[1] ?? PASSOS.length - 1;
}

/** A price typed in the Angolan form ("1 234,50") in cêntimos; empty is 0; null when it is no amount. */
export function centimos(texto: string): number | null {
  const r = lerDinheiro(texto, { minimo: 0 });
  return 'erro' in r ? null : (r.valor ?? 0);
}

/** An exchange rate typed with a decimal comma (or point); null when it is none. */
export function numero(texto: string): number | null {
  const r = lerNumero(texto, { decimais: 6, minimo: 0 });
  return 'erro' in r ? null : r.valor;
}

/** The parameters of "setup.inicializar" from what the wizard collected. */
export function paramsInicializar(d: DadosAssistente) {
  const opc = (s: string) => (s.trim() === '' ? null : s.trim());
  const familias = d.familias
    .split('\n')
    .map((s) => s.trim())
    .filter(Boolean);
  const artigos = d.artigos
    .filter((a) => a.referencia.trim() || a.descricao.trim() || a.preco.trim())
    .map((a) => ({
      referencia: a.referencia.trim(),
      descricao: a.descricao.trim(),
      familia: opc(a.familia),
      preco: centimos(a.preco) ?? -1,
      tipo: a.tipo,
    }));
  return {
    empresa: {
      nome: d.empresa.nome,
      designacao_comercial: opc(d.empresa.designacao_comercial),
      nif: d.empresa.nif,
      endereco: opc(d.empresa.endereco),
      localidade: opc(d.empresa.localidade),
      provincia: opc(d.empresa.provincia),
      telefone: opc(d.empresa.telefone),
      email: opc(d.empresa.email),
      regime_iva: d.empresa.regime_iva,
    },
    admin: { nome: d.admin.nome, login: d.admin.login, senha: d.admin.senha },
    ramo: d.ramo,
    cores: d.cores,
    moedas_pos: Object.entries(d.moedas)
      .filter(([, m]) => m.usar)
      .map(([codigo, m]) => ({ codigo, cambio: numero(m.cambio) ?? 0 })),
    modo: d.modo,
    base: familias.length || artigos.length ? { familias, artigos } : null,
    posto: opc(d.posto),
  };
}

/** The errors the wizard itself catches, per step. */
export function errosDoPasso(passo: number, d: DadosAssistente): Record<string, string> {
  const e: Record<string, string> = {};
  if (passo === 0) {
    if (!d.empresa.nome.trim()) e.nome = 'Escreva o nome da empresa.';
    const avisoNif = avisoNifEmpresa(d.empresa.nif);
    if (!d.empresa.nif.trim()) e.nif = 'Escreva o NIF da empresa.';
    else if (avisoNif) e.nif = avisoNif;
  } else if (passo === 1) {
    if (!d.admin.nome.trim()) e.admin_nome = 'Escreva o nome do administrador.';
    if (!d.admin.login.trim()) e.admin_login = 'Escolha um nome de utilizador.';
    if (caracteres(d.admin.senha) < 4) e.admin_senha = 'A senha deve ter pelo menos 4 caracteres.';
    else if (d.admin.confirmar !== d.admin.senha) e.admin_confirmar = 'As duas senhas não são iguais.';
  } else if (passo === 3) {
    if (
      d.cores.paleta === 'personalizada' &&
      !(
        /^#[0-9a-f]{6}$/i.test((d.cores.marca ?? '').trim()) &&
        /^#[0-9a-f]{6}$/i.test((d.cores.destaque ?? '').trim())
      )
    )
      e.cores = 'Escolha as duas cores do jogo personalizado (a principal e a de destaque).';
  } else if (passo === 4) {
    for (const m of MOEDAS_POS) {
      const v = d.moedas[m.codigo];
      if (v?.usar && !((numero(v.cambio) ?? 0) > 0))
        e['moeda_' + m.codigo] = `Indique o câmbio do dia de ${m.descricao} (quantos kwanzas vale 1).`;
    }
  } else if (passo === 5) {
    // Each cell's message under the cell; a row left blank is ignored.
    d.artigos.forEach((a, i) => {
      if (!a.referencia.trim() && !a.descricao.trim() && !a.preco.trim()) return;
      if (!a.referencia.trim()) e[`artigo_${i}_referencia`] = 'Escreva a referência.';
      else if (!/^[A-Za-z0-9._/-]{1,20}$/.test(a.referencia.trim()))
        e[`artigo_${i}_referencia`] = 'Só letras, algarismos e - _ . / (até 20).';
      if (!a.descricao.trim()) e[`artigo_${i}_descricao`] = 'Escreva a descrição.';
      const preco = lerDinheiro(a.preco, { minimo: 0 });
      if ('erro' in preco) e[`artigo_${i}_preco`] = preco.erro;
    });
  }
  return e;
}

export function novosDados(): DadosAssistente {
  return {
    empresa: {
      nome: '',
      designacao_comercial: '',
      nif: '',
      endereco: '',
      localidade: '',
      provincia: 'Luanda',
      telefone: '',
      email: '',
      regime_iva: 'GERAL',
    },
    admin: { nome: '', login: 'admin', senha: '', confirmar: '' },
    ramo: 'comercio',
    modo: 'loja',
    cores: { paleta: 'petroleo' },
    moedas: Object.fromEntries(MOEDAS_POS.map((m) => [m.codigo, { usar: false, cambio: '' }])),
    familias: '',
    artigos: [{ referencia: '', descricao: '', familia: '', preco: '', tipo: 'P' }],
    posto: '',
  };
}
