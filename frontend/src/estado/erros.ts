// The back end's texts that the screens recognise, in one list: the replies that say the session ended, is
// locked or must change its password, and the beginnings of the messages that belong under one field of a
// form. The back end answers a failed call with its display text only, so these texts are the contract;
// erros.test.ts checks every one of them against the back end's sources, so a text changed there fails the
// front end's tests instead of silently landing at the top of a form.

export const SESSAO_INVALIDA = 'Sessão inválida. Inicie sessão novamente.';
export const SESSAO_BLOQUEADA = 'A sessão está bloqueada. Introduza a sua senha ou PIN para continuar.';
export const MUDAR_SENHA = 'Mude a sua senha provisória antes de continuar.';

/** Replies after which the session must be read again (sign-in, lock or password screen). */
export const TEXTOS_DE_SESSAO: readonly string[] = [SESSAO_INVALIDA, SESSAO_BLOQUEADA, MUDAR_SENHA];

/** Beginning of the sign-in refusal on a device that holds another user's session. */
export const CONTA_DIFERENTE = 'Conta diferente: ';

/** Beginnings of a method's messages and the form field that shows them (the others go to the form's top). */
export const ERROS_DE_CAMPO = {
  'utilizadores.guardar': [
    ['Perfil inválido', 'perfil'],
    ['Nome e utilizador', 'nome'],
    ['O PIN deve', 'pin'],
    ['Este PIN já', 'pin'],
    ['Loja (armazém)', 'armazem_id'],
    ['Um administrador vê todas', 'armazem_id'],
    ['A senha deve', 'senha'],
    ['Escolha uma senha', 'senha'],
    ['Já existe um utilizador', 'login'],
  ],
  'utilizadores.redefinirSenha': [
    ['A senha deve', 'senha'],
    ['Escolha uma senha', 'senha'],
  ],
  'auth.alterarSenha': [
    ['A senha actual', 'atual'],
    ['A senha deve', 'nova'],
    ['Escolha uma senha', 'nova'],
    ['A nova senha tem de ser', 'nova'],
  ],
  'auth.recuperarConcluir': [
    ['A senha deve', 'nova'],
    ['Escolha uma senha', 'nova'],
    ['A nova senha tem de ser', 'nova'],
  ],
  'auth.guardarPerfil': [
    ['Escreva o seu nome', 'nome'],
    ['O email', 'email'],
    ['O telefone', 'telefone'],
    ['A fotografia', 'foto'],
  ],
  'auth.doisPassosLigar': [
    ['O código não confere', 'codigo'],
    ['A senha não está certa', 'senha'],
  ],
  'auth.doisPassosDesligar': [
    ['O código não confere', 'codigo'],
    ['A senha não está certa', 'senha'],
  ],
  'perfis.guardar': [['Indique o nome', 'descricao']],
  'posto.guardar': [
    ['Indique a descrição', 'descricao'],
    ['O prefixo', 'serie_prefixo'],
    ['Armazém inválido', 'armazem_id'],
  ],
  'parametros.tipoGuardar': [
    ['A descrição', 'descricao'],
    ['O número de vias', 'vias'],
    ['A validade', 'validade_dias'],
    ['Formato', 'formato'],
  ],
  'parametros.modoGuardar': [
    ['Conta inválida', 'conta_id'],
    ['O numerário', 'ativo'],
  ],
  'empresa.guardar': [
    ['O logótipo', 'logo'],
    ['NIF inválido', 'nif'],
  ],
  'entidades.guardar': [
    ['NIF inválido', 'nif'],
    ['O NIF ', 'nif'],
    ['O nome é obrigatório', 'nome'],
    ['O tipo da ficha', 'tipo'],
    ['O país indica-se', 'pais'],
    ['O código de país', 'pais'],
  ],
  'entidades.enderecoGuardar': [['Indique a descrição e o endereço', 'endereco']],
  'contas.regularizar': [
    ['Indique a justificação', 'justificacao'],
    ['Indique o tipo e o valor', 'valor'],
  ],
  'contas.devolver': [['Valor inválido', 'valor']],
  'tesouraria.contaGuardar': [['Indique a descrição e o tipo da conta', 'descricao']],
  'tesouraria.centroGuardar': [['Indique a descrição e o tipo', 'descricao']],
  'tesouraria.movimento': [
    ['Indique o valor e a descrição', 'valor'],
    ['Data do movimento inválida', 'data'],
    ['As referências RH- e HON-', 'documento'],
  ],
  'tesouraria.transferencia': [['Escolha contas diferentes', 'para_conta']],
  'promocoes.regraGuardar': [
    ['Dê um nome à promoção', 'descricao'],
    ['Indique as horas', 'hora_inicio'],
    ['As horas escrevem-se', 'hora_inicio'],
    ['Leve N pague M', 'leve'],
    ['Indique a quantidade mínima', 'quantidade_min'],
    ['Data da promoção', 'data_inicio'],
  ],
  'promocoes.cupaoGuardar': [
    ['O código do cupão', 'codigo'],
    ['Já existe o cupão', 'codigo'],
    ['Indique o desconto do cupão', 'valor'],
    ['Data do cupão', 'data_inicio'],
  ],
  'fidelizacao.configGuardar': [
    ['Indique quanto se compra por ponto', 'compra_por_ponto'],
    ['O saldo mínimo para pagar', 'minimo_resgate'],
  ],
  'fidelizacao.ajustar': [
    ['Indique os pontos', 'pontos'],
    ['Indique o motivo do ajuste', 'motivo'],
  ],
  'artigos.guardar': [
    ['A descrição do artigo', 'descricao'],
    ['Taxa de IVA inválida', 'taxa_iva_id'],
    ['Artigos isentos de IVA exigem', 'motivo_isencao'],
    ['O ISBN', 'codigo_barras'],
    ['O código de barras', 'codigo_barras'],
    ['Já existe um artigo com a referência', 'referencia'],
    ['Tipo de inventário inválido', 'tipo_inventario'],
    ['O código da balança', 'codigo_balanca'],
    ['O código de balança', 'codigo_balanca'],
    ['A quantidade do código', 'codigos'],
    ['O código ', 'codigos'],
    ['O desconto da promoção', 'promo_desconto'],
    ['A promoção termina', 'promo_fim'],
    ['Data da promoção', 'promo_inicio'],
    ['Indique os componentes', 'componentes'],
    ['Componente não encontrado', 'componentes'],
    ['Um componente não pode', 'componentes'],
    ['Os dados do ramo', 'dados'],
    ['No máximo 40 dados', 'dados'],
    ['Nome de dado de ramo', 'dados'],
    ['O dado «', 'dados'],
  ],
  'agt.importarChave': [
    ['Chave inválida', 'pem'],
    ['A chave tem ', 'pem'],
  ],
  'series.guardar': [
    ['A série ', 'serie'],
    ['Tipo de documento inválido.', 'tipo_codigo'],
    ['Data inválida: ', 'data_inicio'],
    ['A data inicial é posterior', 'data_inicio'],
    ['Uma série de documentos manuais', 'padrao'],
  ],
  'fe.guardar': [
    ['Ambiente inválido', 'ambiente'],
    ['Indique o utilizador e a senha', 'utilizador'],
    ['Indique o número de validação', 'numero_validacao'],
  ],
  'sistema.copiasGuardar': [
    ['A pasta ', 'pasta_externa'],
    ['Não é possível gravar em', 'pasta_externa'],
    ['A senha das cópias cifradas tem de ter', 'senha'],
    ['Indique a senha das cópias cifradas', 'senha'],
  ],
  'internet.guardar': [
    ['Só são aceites proxies', 'proxy'],
    ['Porta do proxy inválida', 'proxy'],
    ['Indique o proxy como', 'proxy'],
  ],
  'atualizacao.guardar': [['A chave pública não é', 'chave_publica']],
  'rede.guardar': [
    ['A chave de rede tem de ter', 'chave'],
    ['Indique o endereço do servidor', 'servidor'],
  ],
  'api.guardar': [
    ['Escolha uma porta entre', 'porta'],
    ['A porta ', 'porta'],
    ['Para o Cloudflare Access indique', 'cf_equipa'],
    ['O domínio da equipa do Cloudflare Access', 'cf_equipa'],
    ['O AUD da aplicação', 'cf_aud'],
  ],
  'api.chaveCriar': [
    ['Dê um nome à chave', 'nome'],
    ['Escolha um utilizador activo', 'utilizador_id'],
    ['Só um administrador cria chaves', 'utilizador_id'],
    ['O posto escolhido', 'posto_id'],
    ['Escolha pelo menos uma permissão', 'permissoes'],
    ['Não pode dar à chave', 'permissoes'],
    ['Permissão desconhecida para chaves', 'permissoes'],
    ['Endereço IP inválido: ', 'ips'],
    ['Rede inválida: ', 'ips'],
    ['Validade inválida', 'expira_em'],
    ['A validade já passou', 'expira_em'],
  ],
  'api.webhookGuardar': [
    ['Dê um nome ao aviso', 'nome'],
    ['Indique o endereço completo que recebe', 'url'],
    ['O endereço dos avisos não pode', 'url'],
    ['Escolha pelo menos um evento', 'eventos'],
  ],
  'email.configGuardar': [
    ['Indique o servidor de email', 'servidor'],
    ['Indique a porta do servidor de email', 'porta'],
    ['Indique o email do remetente', 'remetente'],
    ['Endereço de email inválido: ', 'copia'],
    ['A senha do email não pode seguir', 'seguranca'],
  ],
  'inteligencia.resumoGuardar': [
    ['Endereço de email inválido: ', 'para'],
    ['Indique o email para onde vai o resumo', 'para'],
  ],
} as const satisfies Record<string, ReadonlyArray<readonly [string, string]>>;

/** The wizard's step (counted from 0) that shows a message of "setup.inicializar"; the others go to the last. */
export const PASSOS_DOS_ERROS_DA_INSTALACAO: ReadonlyArray<readonly [string, number]> = [
  ['Nome e NIF', 0],
  ['NIF inválido', 0],
  ['O logótipo', 0],
  ['A senha', 1],
  ['Ramo', 2],
  ['Tipo de gestão', 2],
  ['A gestão hospitalar', 2],
  ['Jogo de cores', 3],
  ['Escolha as duas cores', 3],
  ['Moeda desconhecida', 4],
  ['Indique o câmbio', 4],
  ['No máximo', 5],
  ['Cada ', 5],
  ['A referência', 5],
  ['O preço', 5],
  ['O tipo', 5],
  ['A família', 5],
  ['A unidade', 5],
  ['O motivo', 5],
  ['Falta a taxa', 5],
];

/** Every text above, for the check against the back end. */
export function todosOsTextos(): string[] {
  const campos = Object.values(ERROS_DE_CAMPO).flatMap((l) => l.map(([t]) => t as string));
  return [...TEXTOS_DE_SESSAO, CONTA_DIFERENTE, ...campos, ...PASSOS_DOS_ERROS_DA_INSTALACAO.map(([t]) => t)];
}
