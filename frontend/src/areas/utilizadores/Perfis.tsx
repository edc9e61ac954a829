// Access profiles: the three that come with the installation and the company's own, with the permissions grouped
// as the catalogue groups them.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { NIVEIS } from '../../estado/constantes';
import type { PerfilAcesso } from '../../estado/tipos';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  EscolhaPermissoes,
  ErroFormulario,
  Tabela,
  obrigatorio,
  useAvisos,
  useConfirmar,
  useFormulario,
  type Coluna,
} from '../../ui';
import type { ParamsDe } from '../../estado/metodos';
import { ERROS_DE_CAMPO } from './metodos';

export function Perfis() {
  const lista = useCarga('perfis.listar');
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [editar, setEditar] = useState<PerfilAcesso | 'novo' | null>(null);

  const eliminar = async (p: PerfilAcesso) => {
    if (
      !(await confirmar({
        titulo: 'Eliminar perfil',
        texto: `Eliminar o perfil «${p.descricao}»?`,
        confirmar: 'Eliminar',
        perigo: true,
      }))
    )
      return;
    try {
      await chamar('perfis.eliminar', { codigo: p.codigo });
      avisos.sucesso('Perfil eliminado.');
      await lista.recarregar();
    } catch (e) {
      avisos.erro((e as Error).message);
    }
  };

  const colunas: Coluna<PerfilAcesso>[] = [
    { chave: 'descricao', titulo: 'Perfil', mostrar: (p) => <strong>{p.descricao}</strong> },
    { chave: 'codigo', titulo: 'Código', mostrar: (p) => <span className="mono">{p.codigo}</span> },
    { chave: 'nivel', titulo: 'Nível', valor: (p) => NIVEIS[p.nivel] ?? String(p.nivel) },
    { chave: 'permissoes', titulo: 'Permissões', numerica: true, valor: (p) => p.permissoes.length },
    { chave: 'utilizadores', titulo: 'Utilizadores', numerica: true },
    {
      chave: 'tipo',
      titulo: 'Tipo',
      valor: (p) => (p.sistema ? 'De origem' : 'Da empresa'),
      mostrar: (p) => (
        <>
          <span className={'chip' + (p.sistema ? ' info' : '')}>
            {p.sistema ? 'De origem' : 'Da empresa'}
          </span>
          {p.sistema && p.personalizado && <span className="chip atencao">Alterado</span>}
        </>
      ),
    },
  ];

  return (
    <>
      <CabecalhoPagina
        titulo="Perfis de acesso"
        descricao="Cada utilizador recebe um perfil; o perfil diz o que pode fazer."
        accoes={
          <Botao variante="primario" onClick={() => setEditar('novo')}>
            Novo perfil
          </Botao>
        }
      />
      <Tabela
        rotulo="Perfis de acesso"
        colunas={colunas}
        carga={lista}
        chave={(p) => p.codigo}
        aoAbrir={setEditar}
        accoes={(p) =>
          !p.sistema && (
            <Botao tamanho="pequeno" variante="perigo" onClick={() => void eliminar(p)}>
              Eliminar
            </Botao>
          )
        }
      />
      {editar && (
        <FormularioPerfil
          perfil={editar === 'novo' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Perfil guardado.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function FormularioPerfil({
  perfil,
  aoFechar,
  aoGuardar,
}: {
  perfil: PerfilAcesso | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const admin = perfil?.codigo === 'ADMIN';
  const sistema = !!perfil?.sistema;
  const f = useFormulario(
    {
      descricao: perfil?.descricao ?? '',
      nivel: String(perfil?.nivel ?? 1),
      permissoes: perfil?.permissoes ?? [],
    },
    {
      regras: { descricao: [obrigatorio('Indique o nome do perfil.')] },
      errosDoServidor: ERROS_DE_CAMPO['perfis.guardar'],
    },
  );
  const guardar = (repor = false) =>
    f.enviar(async (v) => {
      const p: ParamsDe<'perfis.guardar'> = {
        codigo: perfil?.codigo ?? null,
        descricao: v.descricao,
        nivel: Number(v.nivel),
      };
      if (!repor) p.permissoes = v.permissoes;
      await chamar('perfis.guardar', p);
      await aoGuardar();
    });
  return (
    <Dialogo
      titulo={perfil ? perfil.descricao : 'Novo perfil'}
      largo
      aoFechar={aoFechar}
      aoEnviar={admin ? aoFechar : () => void guardar()}
      rodape={
        admin ? (
          <Botao type="submit" variante="primario">
            Fechar
          </Botao>
        ) : (
          <>
            {sistema && perfil?.personalizado && (
              <Botao variante="discreto" className="empurra" onClick={() => void guardar(true)}>
                Repor as permissões de origem
              </Botao>
            )}
            <BotaoCancelar aoCancelar={aoFechar} />
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Guardar
            </Botao>
          </>
        )
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      {admin && <div className="alerta info">O perfil Administrador tem sempre todas as permissões.</div>}
      {sistema && !admin && <p className="nota">Nos perfis de origem só as permissões se alteram.</p>}
      <div className="grelha-2">
        <CampoTexto
          rotulo="Nome do perfil"
          name="descricao"
          disabled={sistema}
          value={f.valores.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          erro={f.erros.descricao}
        />
        <CampoSelecao
          rotulo="Nível"
          name="nivel"
          disabled={sistema}
          value={f.valores.nivel}
          aoMudar={(x) => f.mudar('nivel', x)}
          opcoes={
            admin
              ? [{ valor: '3', rotulo: 'Administrador' }]
              : [
                  { valor: '1', rotulo: 'Caixa' },
                  { valor: '2', rotulo: 'Gestor' },
                ]
          }
        />
      </div>
      <EscolhaPermissoes
        valor={f.valores.permissoes}
        soLeitura={admin}
        aoMudar={(x) => f.mudar('permissoes', x)}
      />
    </Dialogo>
  );
}
