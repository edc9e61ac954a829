// Users: the list, creating and changing, PIN, unlocking, temporary password and resetting two-step verification.
import { useState, type ReactNode } from 'react';
import { chamar } from '../../estado/api';
import type { Armazem, PerfilAcesso, UtilizadorLista } from '../../estado/tipos';
import { useCarga } from '../../estado/useCarga';
import { useSessao } from '../../estado/sessao';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  Caixa,
  CampoSelecao,
  CampoNumero,
  CampoTexto,
  Dialogo,
  EscolhaPermissoes,
  ErroFormulario,
  Tabela,
  dataHora,
  minimoCaracteres,
  formatarNumero,
  numeroValido,
  obrigatorio,
  pinValido,
  useAvisos,
  useConfirmar,
  useFormulario,
  valorNumero,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import { ERROS_DE_CAMPO } from './metodos';

/** Warehouses to choose a user's store from; empty while the lookup tables do not answer. */
export function useArmazens(): Armazem[] {
  const c = useCarga('tabelas');
  return (c.dados?.armazens ?? []).map((a) => ({ id: a.id, nome: a.nome ?? a.descricao ?? String(a.id) }));
}

/** A user's discount limit, in percent. */
const LIMITE_DESCONTO = { decimais: 2, minimo: 0, maximo: 100 };

export function Utilizadores() {
  const lista = useCarga('utilizadores.listar');
  const perfis = useCarga('perfis.listar');
  const armazens = useArmazens();
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const { sessao } = useSessao();
  const [editar, setEditar] = useState<UtilizadorLista | 'novo' | null>(null);
  const [senha, setSenha] = useState<UtilizadorLista | null>(null);

  const desbloquear = async (u: UtilizadorLista) => {
    try {
      await chamar('utilizadores.desbloquear', { id: u.id });
      avisos.sucesso(`A conta de ${u.nome} foi desbloqueada.`);
      await lista.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
    }
  };

  const reporDoisPassos = async (u: UtilizadorLista) => {
    if (
      !(await confirmar({
        titulo: 'Repor a verificação em dois passos',
        texto: `${u.nome} passa a entrar só com a senha e pode voltar a ligar a verificação. Continuar?`,
        confirmar: 'Repor',
        perigo: true,
      }))
    )
      return;
    try {
      await chamar('utilizadores.doisPassosRepor', { id: u.id });
      avisos.sucesso(`Verificação em dois passos de ${u.nome} reposta.`);
      await lista.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
    }
  };

  const colunas: Coluna<UtilizadorLista>[] = [
    {
      chave: 'nome',
      titulo: 'Nome',
      mostrar: (u) => (
        <>
          <strong>{u.nome}</strong>
          {u.id === sessao?.id && <span className="chip info ao-lado">Você</span>}
        </>
      ),
    },
    { chave: 'login', titulo: 'Utilizador' },
    { chave: 'perfil', titulo: 'Perfil', valor: (u) => u.perfil_descricao ?? u.perfil },
    {
      chave: 'estado',
      titulo: 'Estado',
      valor: (u) =>
        [
          u.ativo ? 'Activo' : 'Inactivo',
          u.bloqueado_ate ? 'Bloqueado' : '',
          u.tem_pin ? 'PIN' : '',
          u.dois_passos ? 'Dois passos' : '',
          u.mudar_senha ? 'Senha provisória' : '',
        ].join(' '),
      mostrar: (u) => (
        <>
          {u.ativo ? <span className="chip ok">Activo</span> : <span className="chip">Inactivo</span>}
          {u.bloqueado_ate && (
            <span className="chip mau">Bloqueado até {dataHora(u.bloqueado_ate).slice(11)}</span>
          )}
          {u.tem_pin && <span className="chip">PIN</span>}
          {u.dois_passos && <span className="chip info">Dois passos</span>}
          {u.mudar_senha && <span className="chip atencao">Senha provisória</span>}
        </>
      ),
    },
    {
      chave: 'ultimo_acesso',
      titulo: 'Último acesso',
      semQuebra: true,
      mostrar: (u) => dataHora(u.ultimo_acesso),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Utilizadores"
        descricao="Quem entra no programa, com que perfil e que permissões. Abra um utilizador para o alterar, desbloquear ou lhe dar uma senha provisória."
        accoes={
          <Botao variante="primario" onClick={() => setEditar('novo')}>
            Novo utilizador
          </Botao>
        }
      />
      <Tabela
        rotulo="Utilizadores"
        colunas={colunas}
        carga={lista}
        chave={(u) => u.id}
        aoAbrir={(u) => setEditar(u)}
        ordemInicial={{ chave: 'nome', crescente: true }}
        vazio={<p className="estado-vazio">Ainda não há utilizadores.</p>}
      />
      {editar && (
        <FormularioUtilizador
          utilizador={editar === 'novo' ? null : editar}
          perfis={perfis.dados ?? []}
          armazens={armazens}
          aoFechar={() => setEditar(null)}
          accoesConta={
            editar !== 'novo' && (
              <div className="linha-accoes topo">
                {editar.bloqueado_ate && (
                  <Botao
                    tamanho="pequeno"
                    onClick={() => {
                      setEditar(null);
                      void desbloquear(editar);
                    }}
                  >
                    Desbloquear a conta
                  </Botao>
                )}
                <Botao
                  tamanho="pequeno"
                  onClick={() => {
                    setEditar(null);
                    setSenha(editar);
                  }}
                >
                  Dar senha provisória
                </Botao>
                {editar.dois_passos && (
                  <Botao
                    tamanho="pequeno"
                    variante="perigo"
                    onClick={() => {
                      setEditar(null);
                      void reporDoisPassos(editar);
                    }}
                  >
                    Repor dois passos
                  </Botao>
                )}
              </div>
            )
          }
          aoGuardar={async (novo) => {
            setEditar(null);
            avisos.sucesso(novo ? 'Utilizador criado.' : 'Utilizador guardado.');
            await lista.recarregar();
          }}
        />
      )}
      {senha && (
        <DialogoSenhaProvisoria
          utilizador={senha}
          aoFechar={() => {
            setSenha(null);
            void lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function FormularioUtilizador({
  utilizador,
  perfis,
  armazens,
  aoFechar,
  aoGuardar,
  accoesConta,
}: {
  utilizador: UtilizadorLista | null;
  perfis: PerfilAcesso[];
  armazens: Armazem[];
  aoFechar: () => void;
  aoGuardar: (novo: boolean) => Promise<void>;
  accoesConta?: ReactNode;
}) {
  const { politica } = useSessao();
  const min = politica?.senha_min ?? 6;
  const novo = utilizador === null;
  const f = useFormulario(
    {
      nome: utilizador?.nome ?? '',
      login: utilizador?.login ?? '',
      perfil: utilizador?.perfil ?? 'CAIXA',
      ativo: utilizador ? utilizador.ativo === 1 : true,
      senha: '',
      mudar_senha: utilizador ? utilizador.mudar_senha : true,
      pin: '',
      remover_pin: false,
      limite_desconto: formatarNumero(utilizador?.limite_desconto ?? 0),
      armazem_id: utilizador?.armazem_id != null ? String(utilizador.armazem_id) : '',
      proprias: utilizador?.permissoes_proprias ?? false,
      permissoes: utilizador?.permissoes ?? ([] as string[]),
    },
    {
      regras: {
        nome: [obrigatorio('Escreva o nome.')],
        login: [obrigatorio('Escolha o nome de utilizador.')],
        senha: novo
          ? [
              obrigatorio('Escolha uma senha.'),
              minimoCaracteres(min, `A senha deve ter pelo menos ${min} caracteres.`),
            ]
          : [minimoCaracteres(min, `A senha deve ter pelo menos ${min} caracteres.`)],
        pin: [pinValido()],
        limite_desconto: [numeroValido(LIMITE_DESCONTO)],
      },
      errosDoServidor: ERROS_DE_CAMPO['utilizadores.guardar'],
    },
  );
  const v = f.valores;
  const perfilEscolhido = perfis.find((p) => p.codigo === v.perfil);

  const guardar = () =>
    f.enviar(async (x) => {
      await chamar('utilizadores.guardar', {
        id: utilizador?.id ?? null,
        nome: x.nome,
        login: x.login,
        perfil: x.perfil,
        ativo: x.ativo,
        senha: x.senha === '' ? null : x.senha,
        pin: x.remover_pin ? '-' : x.pin.trim() === '' ? null : x.pin.trim(),
        permissoes: x.proprias && x.perfil !== 'ADMIN' ? x.permissoes : null,
        limite_desconto: valorNumero(x.limite_desconto, LIMITE_DESCONTO) ?? 0,
        mudar_senha: x.mudar_senha,
        armazem_id: x.armazem_id === '' ? null : Number(x.armazem_id),
      });
      await aoGuardar(novo);
    });

  const opcoesArmazem = [
    { valor: '', rotulo: 'Todas as lojas' },
    ...armazens.map((a) => ({ valor: String(a.id), rotulo: a.nome })),
  ];
  if (v.armazem_id && !armazens.some((a) => String(a.id) === v.armazem_id))
    opcoesArmazem.push({ valor: v.armazem_id, rotulo: 'Loja n.º ' + v.armazem_id });

  return (
    <Dialogo
      titulo={novo ? 'Novo utilizador' : utilizador.nome}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      {accoesConta}
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Nome"
          name="nome"
          value={v.nome}
          aoMudar={(x) => f.mudar('nome', x)}
          erro={f.erros.nome}
        />
        <CampoTexto
          rotulo="Utilizador"
          name="login"
          autoCapitalize="none"
          spellCheck={false}
          value={v.login}
          aoMudar={(x) => f.mudar('login', x)}
          erro={f.erros.login}
        />
        <CampoSelecao
          rotulo="Perfil"
          name="perfil"
          value={v.perfil}
          aoMudar={(x) => f.mudar('perfil', x)}
          erro={f.erros.perfil}
          opcoes={(perfis.length ? perfis : [{ codigo: v.perfil, descricao: v.perfil } as PerfilAcesso]).map(
            (p) => ({ valor: p.codigo, rotulo: p.descricao }),
          )}
        />
        <CampoSelecao
          rotulo="Loja"
          name="armazem_id"
          value={v.armazem_id}
          aoMudar={(x) => f.mudar('armazem_id', x)}
          erro={f.erros.armazem_id}
          opcoes={opcoesArmazem}
          ajuda="Um utilizador de uma loja só entra nos postos dessa loja."
        />
        <CampoTexto
          rotulo={novo ? 'Senha' : 'Nova senha'}
          name="senha"
          type="password"
          autoComplete="new-password"
          value={v.senha}
          aoMudar={(x) => f.mudar('senha', x)}
          erro={f.erros.senha}
          ajuda={novo ? `Pelo menos ${min} caracteres.` : 'Deixe vazio para manter a senha actual.'}
        />
        <CampoTexto
          rotulo={utilizador?.tem_pin ? 'Novo PIN' : 'PIN'}
          name="pin"
          type="password"
          inputMode="numeric"
          autoComplete="off"
          maxLength={8}
          disabled={v.remover_pin}
          value={v.pin}
          aoMudar={(x) => f.mudar('pin', x.replace(/[^0-9]/g, ''))}
          erro={f.erros.pin}
          ajuda={
            utilizador?.tem_pin ? 'Deixe vazio para manter o PIN actual.' : '4 a 8 algarismos; opcional.'
          }
        />
        <CampoNumero
          rotulo="Limite de desconto (%)"
          name="limite_desconto"
          {...LIMITE_DESCONTO}
          valor={v.limite_desconto}
          aoMudar={(x) => f.mudar('limite_desconto', x)}
          erro={f.erros.limite_desconto}
          ajuda="De 0 a 100; 0 = sem limite."
        />
        <div className="alinhado-campo">
          <Caixa rotulo="Conta activa" name="ativo" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
          <Caixa
            rotulo="Mudar a senha na próxima entrada"
            name="mudar_senha"
            marcada={v.mudar_senha}
            aoMudar={(x) => f.mudar('mudar_senha', x)}
          />
          {utilizador?.tem_pin && (
            <Caixa
              rotulo="Retirar o PIN"
              name="remover_pin"
              marcada={v.remover_pin}
              aoMudar={(x) => f.mudar('remover_pin', x)}
            />
          )}
        </div>
      </div>
      {v.perfil === 'ADMIN' ? (
        <p className="nota">O administrador tem sempre todas as permissões.</p>
      ) : (
        <>
          <Caixa
            rotulo="Permissões próprias"
            ajuda={`Sem esta opção, o utilizador tem as permissões do perfil ${perfilEscolhido?.descricao ?? v.perfil}.`}
            marcada={v.proprias}
            aoMudar={(x) => {
              f.mudar('proprias', x);
              if (x && !utilizador?.permissoes_proprias)
                f.mudar('permissoes', perfilEscolhido?.permissoes ?? []);
            }}
          />
          <EscolhaPermissoes
            valor={v.proprias ? v.permissoes : (perfilEscolhido?.permissoes ?? [])}
            soLeitura={!v.proprias}
            aoMudar={(x) => f.mudar('permissoes', x)}
          />
        </>
      )}
    </Dialogo>
  );
}

function DialogoSenhaProvisoria({
  utilizador,
  aoFechar,
}: {
  utilizador: UtilizadorLista;
  aoFechar: () => void;
}) {
  const [resultado, setResultado] = useState<{ senha: string; login: string } | null>(null);
  const f = useFormulario(
    { senha: '' },
    {
      errosDoServidor: ERROS_DE_CAMPO['utilizadores.redefinirSenha'],
    },
  );
  return (
    <Dialogo
      titulo={'Senha provisória — ' + utilizador.nome}
      aoFechar={aoFechar}
      aoEnviar={
        resultado
          ? aoFechar
          : () =>
              void f.enviar(async (x) =>
                setResultado(
                  await chamar('utilizadores.redefinirSenha', {
                    id: utilizador.id,
                    senha: x.senha.trim() === '' ? null : x.senha,
                  }),
                ),
              )
      }
      rodape={
        resultado ? (
          <Botao type="submit" variante="primario">
            Feito
          </Botao>
        ) : (
          <>
            <BotaoCancelar aoCancelar={aoFechar} />
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Dar senha provisória
            </Botao>
          </>
        )
      }
    >
      {resultado ? (
        <>
          <div className="alerta sucesso">
            Senha provisória criada. Entregue-a a {utilizador.nome}; vai ter de a mudar ao entrar.
          </div>
          <dl className="definicoes">
            <dt>Utilizador</dt>
            <dd className="mono">{resultado.login}</dd>
            <dt>Senha provisória</dt>
            <dd className="mono grande" data-senha-provisoria>
              {resultado.senha}
            </dd>
          </dl>
          <p className="nota">Esta senha não volta a ser mostrada.</p>
        </>
      ) : (
        <>
          <p>As sessões abertas de {utilizador.nome} terminam e a conta fica desbloqueada.</p>
          <ErroFormulario mensagem={f.erroGeral} />
          <CampoTexto
            rotulo="Senha provisória (opcional)"
            name="senha"
            type="text"
            autoComplete="off"
            value={f.valores.senha}
            aoMudar={(x) => f.mudar('senha', x)}
            erro={f.erros.senha}
            ajuda="Deixe vazio para o programa gerar uma."
          />
        </>
      )}
    </Dialogo>
  );
}
