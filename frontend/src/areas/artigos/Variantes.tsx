// Two article actions outside the article form: the variants of an article (one new article per combination
// of sizes, colours or other values, each with its own reference and the base's prices) and a code read by
// the scanner attached to an existing article as an extra code, with the quantity it sells.
import { useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  formatarNumero,
  numeroValido,
  obrigatorio,
  useAdiado,
  useFormulario,
  valorNumero,
} from '../../ui';
import { ERROS_DE_CAMPO, type Artigo } from './metodos';
import { useTabelas } from './useTabelas';
import {
  MAXIMO_COMBINACOES,
  combinacoes,
  eixosIniciais,
  eixosParaEnviar,
  type EixoEscrito,
} from './variantes';

export interface ResultadoVariantes {
  criados: Array<{ id: number; referencia: string; descricao: string }>;
  existentes: number;
}

export function DialogoVariantes({
  artigo,
  aoFechar,
  aoCriar,
}: {
  artigo: Pick<Artigo, 'id' | 'referencia' | 'descricao'>;
  aoFechar: () => void;
  aoCriar: (r: ResultadoVariantes) => Promise<void>;
}) {
  const tabelas = useTabelas();
  const f = useFormulario(
    { eixos: eixosIniciais(tabelas.ramo) },
    { errosDoServidor: ERROS_DE_CAMPO['artigos.variantes'] },
  );
  const eixos = f.valores.eixos;
  const n = combinacoes(eixos);
  const mudar = (i: number, m: Partial<EixoEscrito>) =>
    f.mudar(
      'eixos',
      eixos.map((e, j) => (j === i ? { ...e, ...m } : e)),
    );
  const criar = () =>
    f.enviar(async (v) => {
      await aoCriar(
        await chamar('artigos.variantes', { artigo_id: artigo.id, eixos: eixosParaEnviar(v.eixos) }),
      );
    });
  return (
    <Dialogo
      titulo={`Variantes de ${artigo.descricao}`}
      largo
      aoFechar={aoFechar}
      aoEnviar={() => void criar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar} disabled={n === 0}>
            {n === 1 ? 'Criar 1 artigo' : `Criar ${formatarNumero(n)} artigos`}
          </Botao>
        </>
      }
    >
      <p className="suave">
        Cada combinação passa a um artigo com os preços, a família e o IVA de {artigo.referencia}. A
        referência junta a do artigo e os valores (ex.: {artigo.referencia}-M-AZUL). Separe os valores por
        vírgulas.
      </p>
      <ErroFormulario mensagem={f.erroGeral} />
      {eixos.map((e, i) => (
        <div className="grelha-eixo" key={i}>
          <CampoTexto
            rotulo={`Nome ${i + 1}`}
            name={i === 0 ? 'eixos' : undefined}
            value={e.nome}
            placeholder="tamanho, cor…"
            aoMudar={(x) => mudar(i, { nome: x })}
            ajuda={i === 0 ? 'Letras sem acentos e _.' : undefined}
          />
          <CampoTexto
            rotulo={`Valores ${i + 1}`}
            value={e.valores}
            placeholder="S, M, L"
            aoMudar={(x) => mudar(i, { valores: x })}
          />
          <div className="alinhado-campo">
            <Botao
              tamanho="pequeno"
              variante="discreto"
              aria-label={`Tirar o eixo ${i + 1}`}
              disabled={eixos.length === 1}
              onClick={() =>
                f.mudar(
                  'eixos',
                  eixos.filter((_, j) => j !== i),
                )
              }
            >
              Tirar
            </Botao>
          </div>
        </div>
      ))}
      {f.erros.eixos && <p className="erro-campo">{f.erros.eixos}</p>}
      <div className="linha-accoes">
        <Botao tamanho="pequeno" onClick={() => f.mudar('eixos', [...eixos, { nome: '', valores: '' }])}>
          Juntar eixo
        </Botao>
        <span className="empurra" />
        <span data-combinacoes={n} className={n > MAXIMO_COMBINACOES ? 'erro-campo' : 'suave'}>
          {n > MAXIMO_COMBINACOES
            ? `${formatarNumero(n)} combinações: no máximo ${MAXIMO_COMBINACOES} de cada vez.`
            : `${formatarNumero(n)} ${n === 1 ? 'combinação' : 'combinações'}`}
        </span>
      </div>
    </Dialogo>
  );
}

const QUANTIDADE = { decimais: 3, minimo: 0.001, maximo: 100000 };

export function DialogoAssociarCodigo({
  codigo = '',
  aoFechar,
  aoAssociar,
}: {
  /** The code already read (the till's unknown code). */
  codigo?: string;
  aoFechar: () => void;
  /** Gets what a scan of the code now gives: the article, with the quantity the code sells. */
  aoAssociar: (a: Artigo & { quantidade_lida?: number }) => Promise<void>;
}) {
  const [q, setQ] = useState('');
  const pesquisa = useAdiado(q.trim());
  const lista = useCarga('artigos.listar', { q: pesquisa || undefined });
  const f = useFormulario(
    { codigo, artigo_id: '', quantidade: '1', descricao: '' },
    {
      regras: {
        codigo: [obrigatorio('Leia ou escreva o código.')],
        artigo_id: [obrigatorio('Escolha o artigo.')],
        quantidade: [numeroValido(QUANTIDADE)],
      },
      errosDoServidor: ERROS_DE_CAMPO['artigos.associarCodigo'],
    },
  );
  const v = f.valores;
  const opcoes = (lista.dados ?? []).slice(0, 50).map((a) => ({
    valor: String(a.id),
    rotulo: `${a.referencia} — ${a.descricao}`,
  }));
  const associar = () =>
    f.enviar(async (x) => {
      await aoAssociar(
        await chamar('artigos.associarCodigo', {
          artigo_id: Number(x.artigo_id),
          codigo: x.codigo,
          quantidade: valorNumero(x.quantidade, QUANTIDADE),
          descricao: x.descricao.trim() || null,
        }),
      );
    });
  return (
    <Dialogo
      titulo="Associar um código a um artigo"
      aoFechar={aoFechar}
      aoEnviar={() => void associar()}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
            Associar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={f.erroGeral} />
      <CampoTexto
        rotulo="Código lido"
        name="codigo"
        autoComplete="off"
        spellCheck={false}
        value={v.codigo}
        aoMudar={(x) => f.mudar('codigo', x)}
        erro={f.erros.codigo}
        ajuda="Passe o artigo no leitor ou escreva o código da embalagem."
      />
      <CampoTexto
        rotulo="Procurar o artigo"
        type="search"
        value={q}
        aoMudar={setQ}
        // With the code already read, the article is what is left to find.
        autoFocus={codigo !== ''}
      />
      <CampoSelecao
        rotulo="Artigo"
        name="artigo_id"
        value={v.artigo_id}
        aoMudar={(x) => f.mudar('artigo_id', x)}
        erro={f.erros.artigo_id}
        opcoes={[{ valor: '', rotulo: opcoes.length ? 'Escolha…' : 'Nenhum artigo encontrado' }, ...opcoes]}
      />
      <div className="grelha-2">
        <CampoNumero
          rotulo="Unidades que o código vende"
          name="quantidade"
          {...QUANTIDADE}
          valor={v.quantidade}
          aoMudar={(x) => f.mudar('quantidade', x)}
          erro={f.erros.quantidade}
          ajuda="Ex.: 6 numa caixa de seis."
        />
        <CampoTexto
          rotulo="Descrição do código"
          name="descricao"
          value={v.descricao}
          aoMudar={(x) => f.mudar('descricao', x)}
          ajuda="Opcional (ex.: Caixa de 6)."
        />
      </div>
    </Dialogo>
  );
}
