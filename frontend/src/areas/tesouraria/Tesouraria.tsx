// Treasury: the cash boxes and bank accounts with their balances, the cost centres, and the movements of a
// period with the manual entry or exit, the transfer between two accounts and the annulment (both sides of a
// transfer go together).
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CabecalhoPagina,
  Caixa,
  CampoData,
  CampoDinheiro,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  Separadores,
  Tabela,
  dataHora,
  diaIso,
  dinheiroValido,
  formatarKz,
  isoParaData,
  kwanzas,
  obrigatorio,
  useAvisos,
  useFormulario,
  valorDinheiro,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import { DialogoMotivo } from '../entidades/Extrato';
import { ERROS_DE_CAMPO, type CentroCusto, type ContaTesouraria, type LinhaFluxo } from './metodos';

export function Tesouraria() {
  const [separador, setSeparador] = useState('contas');
  return (
    <>
      <CabecalhoPagina
        titulo="Tesouraria"
        descricao="Onde está o dinheiro da empresa: caixas e contas bancárias, centros de custo e movimentos."
      />
      <Separadores
        rotulo="Tesouraria"
        actual={separador}
        aoMudar={setSeparador}
        lista={[
          { chave: 'contas', titulo: 'Contas' },
          { chave: 'movimentos', titulo: 'Movimentos' },
          { chave: 'centros', titulo: 'Centros de custo' },
        ]}
      />
      {separador === 'contas' && <Contas />}
      {separador === 'movimentos' && <Movimentos />}
      {separador === 'centros' && <Centros />}
    </>
  );
}

function Contas() {
  const lista = useCarga('tesouraria.contas');
  const avisos = useAvisos();
  const [editar, setEditar] = useState<ContaTesouraria | 'nova' | null>(null);
  const colunas: Coluna<ContaTesouraria>[] = [
    {
      chave: 'descricao',
      titulo: 'Conta',
      mostrar: (c) => (
        <>
          <strong>{c.descricao}</strong>
          {!c.ativo && <span className="chip ao-lado">Inactiva</span>}
        </>
      ),
    },
    { chave: 'tipo', titulo: 'Tipo', valor: (c) => (c.tipo === 'BANCO' ? 'Banco' : 'Caixa') },
    { chave: 'banco', titulo: 'Banco', prioridade: 2, valor: (c) => c.banco ?? '—' },
    { chave: 'iban', titulo: 'IBAN', prioridade: 3, semQuebra: true, valor: (c) => c.iban ?? '—' },
    { chave: 'saldo', titulo: 'Saldo', numerica: true, semQuebra: true, mostrar: (c) => kwanzas(c.saldo) },
  ];
  return (
    <>
      <div className="linha-accoes topo fim">
        <Botao variante="primario" onClick={() => setEditar('nova')}>
          Nova conta
        </Botao>
      </div>
      <Tabela
        rotulo="Contas de tesouraria"
        colunas={colunas}
        carga={lista}
        chave={(c) => c.id}
        aoAbrir={(c) => setEditar(c)}
      />
      {editar && (
        <DialogoConta
          conta={editar === 'nova' ? null : editar}
          aoFechar={() => setEditar(null)}
          aoGuardar={async () => {
            setEditar(null);
            avisos.sucesso('Conta guardada.');
            await lista.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoConta({
  conta,
  aoFechar,
  aoGuardar,
}: {
  conta: ContaTesouraria | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const f = useFormulario(
    {
      descricao: conta?.descricao ?? '',
      tipo: conta?.tipo ?? 'BANCO',
      banco: conta?.banco ?? '',
      agencia: conta?.agencia ?? '',
      numero: conta?.numero ?? '',
      iban: conta?.iban ?? '',
      saldo_inicial: conta ? formatarKz(conta.saldo_inicial) : '',
      ativo: conta ? conta.ativo === 1 : true,
    },
    {
      regras: {
        descricao: [obrigatorio('Escreva a descrição.')],
        saldo_inicial: [dinheiroValido({}, false)],
      },
      errosDoServidor: ERROS_DE_CAMPO['tesouraria.contaGuardar'],
    },
  );
  const v = f.valores;
  const opc = (t: string) => (t.trim() === '' ? null : t.trim());
  return (
    <Dialogo
      titulo={conta ? conta.descricao : 'Nova conta'}
      aoFechar={aoFechar}
      aoEnviar={() =>
        void f.enviar(async (x) => {
          await chamar('tesouraria.contaGuardar', {
            id: conta?.id ?? null,
            descricao: x.descricao,
            tipo: x.tipo as 'BANCO',
            banco: opc(x.banco),
            agencia: opc(x.agencia),
            numero: opc(x.numero),
            iban: opc(x.iban),
            saldo_inicial: valorDinheiro(x.saldo_inicial) ?? 0,
            ativo: x.ativo,
          });
          await aoGuardar();
        })
      }
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Descrição"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          erro={f.erros.descricao}
        />
        <CampoSelecao
          rotulo="Tipo"
          name="tipo"
          value={v.tipo}
          aoMudar={(x) => f.mudar('tipo', x as 'BANCO')}
          opcoes={[
            { valor: 'CAIXA', rotulo: 'Caixa' },
            { valor: 'BANCO', rotulo: 'Banco' },
          ]}
        />
        {v.tipo === 'BANCO' && (
          <>
            <CampoTexto rotulo="Banco" name="banco" value={v.banco} aoMudar={(x) => f.mudar('banco', x)} />
            <CampoTexto
              rotulo="Agência"
              name="agencia"
              value={v.agencia}
              aoMudar={(x) => f.mudar('agencia', x)}
            />
            <CampoTexto
              rotulo="Número da conta"
              name="numero"
              value={v.numero}
              aoMudar={(x) => f.mudar('numero', x)}
            />
            <CampoTexto rotulo="IBAN" name="iban" value={v.iban} aoMudar={(x) => f.mudar('iban', x)} />
          </>
        )}
        <CampoDinheiro
          rotulo="Saldo inicial (Kz)"
          name="saldo_inicial"
          valor={v.saldo_inicial}
          aoMudar={(x) => f.mudar('saldo_inicial', x)}
          erro={f.erros.saldo_inicial}
        />
      </div>
      <Caixa rotulo="Conta activa" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
    </Dialogo>
  );
}

function Centros() {
  const lista = useCarga('tesouraria.centros');
  const avisos = useAvisos();
  const [editar, setEditar] = useState<CentroCusto | 'novo' | null>(null);
  const f = useFormulario(
    { descricao: '', tipo: 'DESPESA', ativo: true },
    {
      regras: { descricao: [obrigatorio('Escreva a descrição.')] },
      errosDoServidor: ERROS_DE_CAMPO['tesouraria.centroGuardar'],
    },
  );
  const abrir = (c: CentroCusto | 'novo') => {
    setEditar(c);
    f.repor(
      c === 'novo'
        ? { descricao: '', tipo: 'DESPESA', ativo: true }
        : { descricao: c.descricao, tipo: c.tipo, ativo: c.ativo === 1 },
    );
  };
  const v = f.valores;
  return (
    <>
      <div className="linha-accoes topo fim">
        <Botao variante="primario" onClick={() => abrir('novo')}>
          Novo centro de custo
        </Botao>
      </div>
      <Tabela
        rotulo="Centros de custo"
        colunas={[
          {
            chave: 'descricao',
            titulo: 'Descrição',
            mostrar: (c) => (
              <>
                {c.descricao}
                {!c.ativo && <span className="chip ao-lado">Inactivo</span>}
              </>
            ),
          },
          { chave: 'tipo', titulo: 'Tipo', valor: (c) => (c.tipo === 'RECEITA' ? 'Receita' : 'Despesa') },
        ]}
        carga={lista}
        chave={(c) => c.id}
        aoAbrir={abrir}
      />
      {editar && (
        <Dialogo
          titulo={editar === 'novo' ? 'Novo centro de custo' : editar.descricao}
          aoFechar={() => setEditar(null)}
          aoEnviar={() =>
            void f.enviar(async (x) => {
              await chamar('tesouraria.centroGuardar', {
                id: editar === 'novo' ? null : editar.id,
                descricao: x.descricao,
                tipo: x.tipo as 'DESPESA',
                ativo: x.ativo,
              });
              setEditar(null);
              avisos.sucesso('Centro de custo guardado.');
              await lista.recarregar();
            })
          }
          rodape={
            <>
              <BotaoCancelar aoCancelar={() => setEditar(null)} />
              <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
                Guardar
              </Botao>
            </>
          }
        >
          <ErroFormulario mensagem={f.erroGeral} />
          <CampoTexto
            rotulo="Descrição"
            name="descricao"
            value={v.descricao}
            aoMudar={(x) => f.mudar('descricao', x)}
            erro={f.erros.descricao}
          />
          <CampoSelecao
            rotulo="Tipo"
            name="tipo"
            value={v.tipo}
            aoMudar={(x) => f.mudar('tipo', x)}
            opcoes={[
              { valor: 'DESPESA', rotulo: 'Despesa' },
              { valor: 'RECEITA', rotulo: 'Receita' },
            ]}
          />
          {editar !== 'novo' && (
            <Caixa rotulo="Activo" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
          )}
        </Dialogo>
      )}
    </>
  );
}

const ORIGENS: Record<string, string> = { DOCUMENTO: 'Documento', CAIXA: 'Caixa', TESOURARIA: 'Tesouraria' };

function Movimentos() {
  const [de, setDe] = useState(diaIso(30));
  const [ate, setAte] = useState(diaIso(0));
  const [conta, setConta] = useState('');
  const contas = useCarga('tesouraria.contas');
  const fluxo = useCarga('tesouraria.fluxo', { de, ate, conta_id: conta ? Number(conta) : null });
  const avisos = useAvisos();
  const [dialogo, setDialogo] = useState<'movimento' | 'transferencia' | null>(null);
  const [anular, setAnular] = useState<LinhaFluxo | null>(null);
  const recarregar = async () => {
    await fluxo.recarregar();
    await contas.recarregar();
  };
  const colunas: Coluna<LinhaFluxo>[] = [
    { chave: 'data_hora', titulo: 'Data', semQuebra: true, mostrar: (m) => dataHora(m.data_hora) },
    { chave: 'conta', titulo: 'Conta' },
    {
      chave: 'descricao',
      titulo: 'Descrição',
      mostrar: (m) => (
        <>
          {m.descricao ?? '—'}
          {m.documento && <span className="mono ao-lado">{m.documento}</span>}
          <span className="chip ao-lado">{ORIGENS[m.origem] ?? m.origem}</span>
          {m.anulado ? <span className="chip mau ao-lado">Anulado</span> : null}
        </>
      ),
    },
    { chave: 'rubrica', titulo: 'Centro de custo', prioridade: 3, valor: (m) => m.rubrica ?? '—' },
    {
      chave: 'entrada',
      titulo: 'Entrada',
      numerica: true,
      semQuebra: true,
      valor: (m) => (m.tipo === 'ENTRADA' ? m.valor : 0),
      mostrar: (m) => (m.tipo === 'ENTRADA' ? kwanzas(m.valor) : ''),
    },
    {
      chave: 'saida',
      titulo: 'Saída',
      numerica: true,
      semQuebra: true,
      valor: (m) => (m.tipo === 'SAIDA' ? m.valor : 0),
      mostrar: (m) => (m.tipo === 'SAIDA' ? kwanzas(m.valor) : ''),
    },
  ];
  return (
    <>
      <div className="linha-accoes topo fim">
        <Botao onClick={() => setDialogo('transferencia')}>Transferência</Botao>
        <Botao variante="primario" onClick={() => setDialogo('movimento')}>
          Novo movimento
        </Botao>
      </div>
      <Cartao>
        <div className="grelha-filtros">
          <CampoData rotulo="De" name="de" valor={de} aoMudar={(x) => x && setDe(x)} />
          <CampoData rotulo="Até" name="ate" valor={ate} aoMudar={(x) => x && setAte(x)} />
          <CampoSelecao
            rotulo="Conta"
            name="conta"
            value={conta}
            aoMudar={setConta}
            opcoes={[
              { valor: '', rotulo: 'Todas' },
              ...(contas.dados ?? []).map((c) => ({ valor: String(c.id), rotulo: c.descricao })),
            ]}
          />
        </div>
      </Cartao>
      <Tabela
        rotulo="Movimentos de tesouraria"
        colunas={colunas}
        linhas={fluxo.dados?.movimentos}
        carregando={fluxo.carregando}
        chave={(m) => m.chave}
        accoes={(m) =>
          m.origem === 'TESOURARIA' && !m.anulado ? (
            <Botao tamanho="pequeno" variante="perigo" onClick={() => setAnular(m)}>
              Anular
            </Botao>
          ) : null
        }
        vazio={<p className="estado-vazio">Sem movimentos no período.</p>}
      />
      {fluxo.erro && <ErroFormulario mensagem={fluxo.erro} />}
      {dialogo && (
        <DialogoMovimento
          transferencia={dialogo === 'transferencia'}
          contas={(contas.dados ?? []).filter((c) => c.ativo)}
          aoFechar={() => setDialogo(null)}
          aoFeito={async (texto) => {
            setDialogo(null);
            avisos.sucesso(texto);
            await recarregar();
          }}
        />
      )}
      {anular && (
        <DialogoMotivo
          titulo="Anular o movimento"
          texto={`${anular.descricao ?? 'Movimento'} de ${kwanzas(anular.valor)}, ${isoParaData(anular.data)}. Uma transferência é anulada nos dois lados.`}
          aoFechar={() => setAnular(null)}
          aoConfirmar={async (motivo) => {
            await chamar('tesouraria.anular', { id: anular.origem_id, motivo });
            setAnular(null);
            avisos.sucesso('Movimento anulado.');
            await recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoMovimento({
  transferencia,
  contas,
  aoFechar,
  aoFeito,
}: {
  transferencia: boolean;
  contas: ContaTesouraria[];
  aoFechar: () => void;
  aoFeito: (texto: string) => Promise<void>;
}) {
  const centros = useCarga(transferencia ? null : 'tesouraria.centros');
  const primeira = contas[0] ? String(contas[0].id) : '';
  const segunda = contas[1] ? String(contas[1].id) : '';
  const f = useFormulario(
    {
      tipo: 'SAIDA',
      conta_id: primeira,
      para_conta: segunda,
      valor: '',
      descricao: '',
      centro_custo_id: '',
      documento: '',
      data: diaIso(0),
    },
    {
      regras: {
        valor: [dinheiroValido({ minimo: 0.01 })],
        conta_id: [obrigatorio('Escolha a conta.')],
        ...(transferencia
          ? { para_conta: [obrigatorio('Escolha a conta.')] }
          : { descricao: [obrigatorio('Escreva a descrição.')] }),
      },
      errosDoServidor: transferencia
        ? ERROS_DE_CAMPO['tesouraria.transferencia']
        : ERROS_DE_CAMPO['tesouraria.movimento'],
    },
  );
  const v = f.valores;
  const opcoesContas = contas.map((c) => ({
    valor: String(c.id),
    rotulo: `${c.descricao} (${kwanzas(c.saldo)})`,
  }));
  const enviar = () =>
    f.enviar(async (x) => {
      const valor = valorDinheiro(x.valor) ?? 0;
      if (transferencia) {
        await chamar('tesouraria.transferencia', {
          de_conta: Number(x.conta_id),
          para_conta: Number(x.para_conta),
          valor,
          descricao: x.descricao.trim() || null,
        });
        await aoFeito('Transferência registada.');
      } else {
        await chamar('tesouraria.movimento', {
          tipo: x.tipo as 'SAIDA',
          conta_id: Number(x.conta_id),
          valor,
          descricao: x.descricao,
          centro_custo_id: x.centro_custo_id ? Number(x.centro_custo_id) : null,
          entidade_id: null,
          documento: x.documento.trim() || null,
          data: x.data || null,
        });
        await aoFeito('Movimento registado.');
      }
    });
  return (
    <Dialogo
      titulo={transferencia ? 'Transferência entre contas' : 'Novo movimento'}
      aoFechar={aoFechar}
      aoEnviar={() => void enviar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Registar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        {!transferencia && (
          <CampoSelecao
            rotulo="Tipo"
            name="tipo"
            value={v.tipo}
            aoMudar={(x) => f.mudar('tipo', x)}
            opcoes={[
              { valor: 'SAIDA', rotulo: 'Saída' },
              { valor: 'ENTRADA', rotulo: 'Entrada' },
            ]}
          />
        )}
        <CampoSelecao
          rotulo={transferencia ? 'Da conta' : 'Conta'}
          name="conta_id"
          value={v.conta_id}
          aoMudar={(x) => f.mudar('conta_id', x)}
          erro={f.erros.conta_id}
          opcoes={opcoesContas}
        />
        {transferencia && (
          <CampoSelecao
            rotulo="Para a conta"
            name="para_conta"
            value={v.para_conta}
            aoMudar={(x) => f.mudar('para_conta', x)}
            erro={f.erros.para_conta}
            opcoes={[{ valor: '', rotulo: 'Escolha a conta' }, ...opcoesContas]}
          />
        )}
        <CampoDinheiro
          rotulo="Valor (Kz)"
          name="valor"
          minimo={0}
          valor={v.valor}
          aoMudar={(x) => f.mudar('valor', x)}
          erro={f.erros.valor}
        />
        <CampoTexto
          rotulo={transferencia ? 'Descrição (opcional)' : 'Descrição'}
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          erro={f.erros.descricao}
        />
        {!transferencia && (
          <>
            <CampoSelecao
              rotulo="Centro de custo"
              name="centro_custo_id"
              value={v.centro_custo_id}
              aoMudar={(x) => f.mudar('centro_custo_id', x)}
              opcoes={[
                { valor: '', rotulo: 'Nenhum' },
                ...(centros.dados ?? [])
                  .filter((c) => c.ativo)
                  .map((c) => ({ valor: String(c.id), rotulo: c.descricao })),
              ]}
            />
            <CampoTexto
              rotulo="Documento (opcional)"
              name="documento"
              value={v.documento}
              aoMudar={(x) => f.mudar('documento', x)}
              erro={f.erros.documento}
            />
            <CampoData
              rotulo="Data"
              name="data"
              valor={v.data}
              aoMudar={(x) => x !== null && f.mudar('data', x)}
              erro={f.erros.data}
            />
          </>
        )}
      </div>
    </Dialogo>
  );
}
