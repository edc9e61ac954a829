// Promotion rules (take N pay M, a percentage from a quantity, a percentage in hours and weekdays; for one
// article, one family or everything) and discount coupons. Nothing is deleted: a rule or coupon is switched
// off.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoData,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  Separadores,
  Tabela,
  formatarKz,
  formatarNumero,
  isoParaData,
  kwanzas,
  numeroValido,
  obrigatorio,
  useAvisos,
  useFormulario,
  valorDinheiro,
  valorNumero,
  type Coluna,
  RodapeGuardar,
} from '../../ui';
import { useTabelas } from '../artigos/useTabelas';
import { ERROS_DE_CAMPO, type Cupao, type Regra, type TipoRegra } from './metodos';

const TIPOS: Record<TipoRegra, string> = {
  LEVE_PAGUE: 'Leve N, pague M',
  QUANTIDADE: 'Desconto por quantidade',
  HORARIO: 'Desconto por horário',
};
const DIAS = ['Seg', 'Ter', 'Qua', 'Qui', 'Sex', 'Sáb', 'Dom'];
const QTD = { decimais: 3, minimo: 0 };
const PCT = { decimais: 2, minimo: 0, maximo: 100 };

function periodo(de: string | null, ate: string | null): string {
  if (!de && !ate) return 'Sempre';
  return `${de ? isoParaData(de) : '…'} a ${ate ? isoParaData(ate) : '…'}`;
}

export function Promocoes() {
  const [separador, setSeparador] = useState('regras');
  const lista = useCarga('promocoes.listar');
  const avisos = useAvisos();
  const [regra, setRegra] = useState<Regra | 'nova' | null>(null);
  const [cupao, setCupao] = useState<Cupao | 'novo' | null>(null);

  const colunasRegras: Coluna<Regra>[] = [
    {
      chave: 'descricao',
      titulo: 'Promoção',
      mostrar: (r) => (
        <>
          <strong>{r.descricao}</strong>
          {!r.ativo && <span className="chip ao-lado">Inactiva</span>}
        </>
      ),
    },
    { chave: 'tipo', titulo: 'Tipo', valor: (r) => TIPOS[r.tipo] ?? r.tipo },
    {
      chave: 'regra',
      titulo: 'Condição',
      valor: (r) =>
        r.tipo === 'LEVE_PAGUE'
          ? `Leve ${formatarNumero(r.leve ?? 0)}, pague ${formatarNumero(r.pague ?? 0)}`
          : r.tipo === 'QUANTIDADE'
            ? `${formatarNumero(r.desconto_pct ?? 0)} % a partir de ${formatarNumero(r.quantidade_min ?? 0)}`
            : `${formatarNumero(r.desconto_pct ?? 0)} % das ${r.hora_inicio ?? ''} às ${r.hora_fim ?? ''}${
                r.dias_semana
                  ? ' (' + [...r.dias_semana].map((d) => DIAS[Number(d) - 1]).join(', ') + ')'
                  : ''
              }`,
    },
    {
      chave: 'alvo',
      titulo: 'Aplica-se a',
      prioridade: 2,
      valor: (r) => r.artigo ?? (r.familia ? 'Família ' + r.familia : 'Todos os artigos'),
    },
    { chave: 'periodo', titulo: 'Período', prioridade: 3, valor: (r) => periodo(r.data_inicio, r.data_fim) },
  ];
  const colunasCupoes: Coluna<Cupao>[] = [
    {
      chave: 'codigo',
      titulo: 'Código',
      mostrar: (c) => (
        <>
          <strong className="mono">{c.codigo}</strong>
          {!c.ativo && <span className="chip ao-lado">Inactivo</span>}
        </>
      ),
    },
    { chave: 'descricao', titulo: 'Descrição', prioridade: 2 },
    {
      chave: 'valor',
      titulo: 'Desconto',
      numerica: true,
      semQuebra: true,
      mostrar: (c) => (c.tipo === 'PCT' ? formatarNumero(c.valor) + ' %' : kwanzas(c.valor)),
    },
    {
      chave: 'valor_minimo',
      titulo: 'Compra mínima',
      numerica: true,
      prioridade: 3,
      mostrar: (c) => (c.valor_minimo ? kwanzas(c.valor_minimo) : '—'),
    },
    {
      chave: 'utilizacoes',
      titulo: 'Usos',
      numerica: true,
      valor: (c) => `${c.utilizacoes}${c.utilizacoes_max ? ' / ' + c.utilizacoes_max : ''}`,
    },
    { chave: 'periodo', titulo: 'Validade', prioridade: 2, valor: (c) => periodo(c.data_inicio, c.data_fim) },
  ];

  const guardado = async (texto: string) => {
    setRegra(null);
    setCupao(null);
    avisos.sucesso(texto);
    await lista.recarregar();
  };

  return (
    <>
      <CabecalhoPagina
        titulo="Promoções e cupões"
        descricao="Regras de desconto que o ponto de venda aplica sozinho, e cupões que o cliente apresenta."
        accoes={
          separador === 'regras' ? (
            <Botao variante="primario" onClick={() => setRegra('nova')}>
              Nova promoção
            </Botao>
          ) : (
            <Botao variante="primario" onClick={() => setCupao('novo')}>
              Novo cupão
            </Botao>
          )
        }
      />
      <Separadores
        rotulo="Promoções"
        actual={separador}
        aoMudar={setSeparador}
        lista={[
          { chave: 'regras', titulo: 'Promoções' },
          { chave: 'cupoes', titulo: 'Cupões' },
        ]}
      />
      {separador === 'regras' ? (
        <Tabela
          rotulo="Promoções"
          colunas={colunasRegras}
          linhas={lista.dados?.regras}
          carregando={lista.carregando}
          chave={(r) => r.id}
          aoAbrir={setRegra}
          vazio={<p className="estado-vazio">Ainda não há promoções.</p>}
        />
      ) : (
        <Tabela
          rotulo="Cupões"
          colunas={colunasCupoes}
          linhas={lista.dados?.cupoes}
          carregando={lista.carregando}
          chave={(c) => c.id}
          aoAbrir={setCupao}
          vazio={<p className="estado-vazio">Ainda não há cupões.</p>}
        />
      )}
      {lista.erro && <ErroFormulario mensagem={lista.erro} />}
      {regra && (
        <DialogoRegra
          regra={regra === 'nova' ? null : regra}
          aoFechar={() => setRegra(null)}
          aoGuardar={() => guardado('Promoção guardada.')}
        />
      )}
      {cupao && (
        <DialogoCupao
          cupao={cupao === 'novo' ? null : cupao}
          aoFechar={() => setCupao(null)}
          aoGuardar={() => guardado('Cupão guardado.')}
        />
      )}
    </>
  );
}

function DialogoRegra({
  regra,
  aoFechar,
  aoGuardar,
}: {
  regra: Regra | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const tabelas = useTabelas();
  const n = (x: number | null) => (x === null ? '' : formatarNumero(x));
  const f = useFormulario(
    {
      descricao: regra?.descricao ?? '',
      tipo: regra?.tipo ?? ('QUANTIDADE' as TipoRegra),
      alvo: regra?.artigo_id ? 'artigo' : regra?.familia_id ? 'familia' : 'todos',
      artigo_id: regra?.artigo_id ? String(regra.artigo_id) : '',
      familia_id: regra?.familia_id ? String(regra.familia_id) : '',
      leve: n(regra?.leve ?? null),
      pague: n(regra?.pague ?? null),
      quantidade_min: n(regra?.quantidade_min ?? null),
      desconto_pct: n(regra?.desconto_pct ?? null),
      hora_inicio: regra?.hora_inicio ?? '',
      hora_fim: regra?.hora_fim ?? '',
      dias_semana: regra?.dias_semana ?? '',
      data_inicio: regra?.data_inicio ?? '',
      data_fim: regra?.data_fim ?? '',
      ativo: regra ? regra.ativo === 1 : true,
    },
    {
      regras: {
        descricao: [obrigatorio('Dê um nome à promoção.')],
        leve: [numeroValido(QTD, false)],
        pague: [numeroValido(QTD, false)],
        quantidade_min: [numeroValido(QTD, false)],
        desconto_pct: [numeroValido(PCT, false)],
      },
      errosDoServidor: ERROS_DE_CAMPO['promocoes.regraGuardar'],
    },
  );
  const v = f.valores;
  const artigos = useCarga(v.alvo === 'artigo' ? 'artigos.listar' : null, { limite: -1 });
  const guardar = () =>
    f.enviar(async (x) => {
      await chamar('promocoes.regraGuardar', {
        id: regra?.id ?? null,
        descricao: x.descricao,
        tipo: x.tipo,
        artigo_id: x.alvo === 'artigo' && x.artigo_id ? Number(x.artigo_id) : null,
        familia_id: x.alvo === 'familia' && x.familia_id ? Number(x.familia_id) : null,
        leve: x.tipo === 'LEVE_PAGUE' ? valorNumero(x.leve, QTD) : null,
        pague: x.tipo === 'LEVE_PAGUE' ? valorNumero(x.pague, QTD) : null,
        quantidade_min: x.tipo === 'QUANTIDADE' ? valorNumero(x.quantidade_min, QTD) : null,
        desconto_pct: x.tipo === 'LEVE_PAGUE' ? null : valorNumero(x.desconto_pct, PCT),
        hora_inicio: x.tipo === 'HORARIO' ? x.hora_inicio || null : null,
        hora_fim: x.tipo === 'HORARIO' ? x.hora_fim || null : null,
        dias_semana: x.tipo === 'HORARIO' ? x.dias_semana || null : null,
        data_inicio: x.data_inicio || null,
        data_fim: x.data_fim || null,
        ativo: x.ativo,
      });
      await aoGuardar();
    });
  const dia = (d: string, sim: boolean) =>
    f.mudar(
      'dias_semana',
      [...'1234567'].filter((c) => (c === d ? sim : v.dias_semana.includes(c))).join(''),
    );
  return (
    <Dialogo
      titulo={regra ? regra.descricao : 'Nova promoção'}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Nome da promoção"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          erro={f.erros.descricao}
          ajuda="Aparece no talão e no ponto de venda."
        />
        <CampoSelecao
          rotulo="Tipo"
          name="tipo"
          value={v.tipo}
          aoMudar={(x) => f.mudar('tipo', x as TipoRegra)}
          opcoes={Object.entries(TIPOS).map(([valor, rotulo]) => ({ valor, rotulo }))}
        />
        <CampoSelecao
          rotulo="Aplica-se a"
          name="alvo"
          value={v.alvo}
          aoMudar={(x) => f.mudar('alvo', x)}
          opcoes={[
            { valor: 'todos', rotulo: 'Todos os artigos' },
            { valor: 'familia', rotulo: 'Uma família' },
            { valor: 'artigo', rotulo: 'Um artigo' },
          ]}
        />
        {v.alvo === 'familia' && (
          <CampoSelecao
            rotulo="Família"
            name="familia_id"
            value={v.familia_id}
            aoMudar={(x) => f.mudar('familia_id', x)}
            opcoes={[
              { valor: '', rotulo: 'Escolha a família' },
              ...(tabelas.familias ?? []).map((x) => ({ valor: String(x.id), rotulo: x.descricao })),
            ]}
          />
        )}
        {v.alvo === 'artigo' && (
          <CampoSelecao
            rotulo="Artigo"
            name="artigo_id"
            value={v.artigo_id}
            aoMudar={(x) => f.mudar('artigo_id', x)}
            opcoes={[
              { valor: '', rotulo: 'Escolha o artigo' },
              ...(artigos.dados ?? []).map((a) => ({
                valor: String(a.id),
                rotulo: `${a.referencia} — ${a.descricao}`,
              })),
            ]}
          />
        )}
        {v.tipo === 'LEVE_PAGUE' && (
          <>
            <CampoNumero
              rotulo="Leve"
              name="leve"
              {...QTD}
              valor={v.leve}
              aoMudar={(x) => f.mudar('leve', x)}
              erro={f.erros.leve}
            />
            <CampoNumero
              rotulo="Pague"
              name="pague"
              {...QTD}
              valor={v.pague}
              aoMudar={(x) => f.mudar('pague', x)}
              erro={f.erros.pague}
            />
          </>
        )}
        {v.tipo === 'QUANTIDADE' && (
          <CampoNumero
            rotulo="Quantidade mínima"
            name="quantidade_min"
            {...QTD}
            valor={v.quantidade_min}
            aoMudar={(x) => f.mudar('quantidade_min', x)}
            erro={f.erros.quantidade_min}
          />
        )}
        {v.tipo !== 'LEVE_PAGUE' && (
          <CampoNumero
            rotulo="Desconto (%)"
            name="desconto_pct"
            {...PCT}
            valor={v.desconto_pct}
            aoMudar={(x) => f.mudar('desconto_pct', x)}
            erro={f.erros.desconto_pct}
          />
        )}
        {v.tipo === 'HORARIO' && (
          <>
            <CampoTexto
              rotulo="Das (HH:MM)"
              name="hora_inicio"
              placeholder="17:00"
              value={v.hora_inicio}
              aoMudar={(x) => f.mudar('hora_inicio', x)}
              erro={f.erros.hora_inicio}
            />
            <CampoTexto
              rotulo="Às (HH:MM)"
              name="hora_fim"
              placeholder="19:00"
              value={v.hora_fim}
              aoMudar={(x) => f.mudar('hora_fim', x)}
              erro={f.erros.hora_fim}
            />
          </>
        )}
        <CampoData
          rotulo="Desde"
          name="data_inicio"
          valor={v.data_inicio}
          aoMudar={(x) => x !== null && f.mudar('data_inicio', x)}
          erro={f.erros.data_inicio}
        />
        <CampoData
          rotulo="Até"
          name="data_fim"
          valor={v.data_fim}
          aoMudar={(x) => x !== null && f.mudar('data_fim', x)}
          erro={f.erros.data_fim}
        />
      </div>
      {v.tipo === 'HORARIO' && (
        <fieldset className="dias-semana">
          <legend>Dias da semana (nenhum: todos)</legend>
          {DIAS.map((d, i) => (
            <Caixa
              key={d}
              rotulo={d}
              marcada={v.dias_semana.includes(String(i + 1))}
              aoMudar={(sim) => dia(String(i + 1), sim)}
            />
          ))}
        </fieldset>
      )}
      <Caixa rotulo="Activa" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
    </Dialogo>
  );
}

function DialogoCupao({
  cupao,
  aoFechar,
  aoGuardar,
}: {
  cupao: Cupao | null;
  aoFechar: () => void;
  aoGuardar: () => Promise<void>;
}) {
  const f = useFormulario(
    {
      codigo: cupao?.codigo ?? '',
      descricao: cupao?.descricao ?? '',
      tipo: cupao?.tipo ?? 'PCT',
      valor: cupao ? (cupao.tipo === 'PCT' ? formatarNumero(cupao.valor) : formatarKz(cupao.valor)) : '',
      valor_minimo: cupao?.valor_minimo ? formatarKz(cupao.valor_minimo) : '',
      data_inicio: cupao?.data_inicio ?? '',
      data_fim: cupao?.data_fim ?? '',
      utilizacoes_max: cupao?.utilizacoes_max ? String(cupao.utilizacoes_max) : '',
      ativo: cupao ? cupao.ativo === 1 : true,
    },
    {
      regras: {
        codigo: [obrigatorio('Escreva o código.')],
        valor: [numeroValido({ decimais: 2, minimo: 0 })],
        valor_minimo: [numeroValido({ decimais: 2, minimo: 0 }, false)],
        utilizacoes_max: [numeroValido({ decimais: 0, minimo: 0 }, false)],
      },
      errosDoServidor: ERROS_DE_CAMPO['promocoes.cupaoGuardar'],
    },
  );
  const v = f.valores;
  const guardar = () =>
    f.enviar(async (x) => {
      await chamar('promocoes.cupaoGuardar', {
        id: cupao?.id ?? null,
        codigo: x.codigo,
        descricao: x.descricao.trim() || null,
        tipo: x.tipo as 'PCT',
        valor:
          x.tipo === 'PCT' ? (valorNumero(x.valor, { decimais: 2 }) ?? 0) : (valorDinheiro(x.valor) ?? 0),
        valor_minimo: valorDinheiro(x.valor_minimo) ?? 0,
        data_inicio: x.data_inicio || null,
        data_fim: x.data_fim || null,
        utilizacoes_max: valorNumero(x.utilizacoes_max, { decimais: 0 }) || null,
        ativo: x.ativo,
      });
      await aoGuardar();
    });
  return (
    <Dialogo
      titulo={cupao ? 'Cupão ' + cupao.codigo : 'Novo cupão'}
      aoFechar={aoFechar}
      aoEnviar={() => void guardar()}
      rodape={<RodapeGuardar aoCancelar={aoFechar} aEnviar={f.aEnviar} />}
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <div className="grelha-2">
        <CampoTexto
          rotulo="Código"
          name="codigo"
          className="mono"
          value={v.codigo}
          aoMudar={(x) => f.mudar('codigo', x.toUpperCase())}
          erro={f.erros.codigo}
        />
        <CampoTexto
          rotulo="Descrição"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
        />
        <CampoSelecao
          rotulo="Tipo de desconto"
          name="tipo"
          value={v.tipo}
          aoMudar={(x) => f.mudar('tipo', x as 'PCT')}
          opcoes={[
            { valor: 'PCT', rotulo: 'Percentagem' },
            { valor: 'VALOR', rotulo: 'Valor em Kz' },
          ]}
        />
        {v.tipo === 'PCT' ? (
          <CampoNumero
            rotulo="Desconto (%)"
            name="valor"
            {...PCT}
            valor={v.valor}
            aoMudar={(x) => f.mudar('valor', x)}
            erro={f.erros.valor}
          />
        ) : (
          <CampoDinheiro
            rotulo="Desconto (Kz)"
            name="valor"
            minimo={0}
            valor={v.valor}
            aoMudar={(x) => f.mudar('valor', x)}
            erro={f.erros.valor}
          />
        )}
        <CampoDinheiro
          rotulo="Compra mínima (Kz)"
          name="valor_minimo"
          minimo={0}
          valor={v.valor_minimo}
          aoMudar={(x) => f.mudar('valor_minimo', x)}
          erro={f.erros.valor_minimo}
        />
        <CampoNumero
          rotulo="Usos permitidos"
          name="utilizacoes_max"
          decimais={0}
          minimo={0}
          valor={v.utilizacoes_max}
          aoMudar={(x) => f.mudar('utilizacoes_max', x)}
          erro={f.erros.utilizacoes_max}
          ajuda="Vazio: sem limite."
        />
        <CampoData
          rotulo="Válido desde"
          name="data_inicio"
          valor={v.data_inicio}
          aoMudar={(x) => x !== null && f.mudar('data_inicio', x)}
          erro={f.erros.data_inicio}
        />
        <CampoData
          rotulo="Válido até"
          name="data_fim"
          valor={v.data_fim}
          aoMudar={(x) => x !== null && f.mudar('data_fim', x)}
        />
      </div>
      <Caixa rotulo="Activo" marcada={v.ativo} aoMudar={(x) => f.mudar('ativo', x)} />
    </Dialogo>
  );
}
