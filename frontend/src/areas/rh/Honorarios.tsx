// The fees of self-employed workers: the month's fees, processing one (base fee × quantity, with the flat IRT
// withheld), paying it from a treasury account and cancelling it with a reason.
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CampoDinheiro,
  CampoNumero,
  CampoSelecao,
  CampoTexto,
  Cartao,
  Dialogo,
  ErroFormulario,
  Tabela,
  Vazio,
  formatarNumero,
  kwanzas,
  useAvisos,
  valorNumero,
  type Coluna,
} from '../../ui';
import {
  DialogoAnularComMotivo,
  DialogoPagarDeConta,
  EscolhaMes,
  centimos,
  nomeMes,
  useMesAno,
} from './comum';
import type { Honorario, Independente } from './metodos';

export const UNIDADE_HONORARIO: Record<string, string> = { MENSAL: 'meses', DIA: 'dias', HORA: 'horas' };

export function Honorarios() {
  const m = useMesAno();
  const carga = useCarga('rh.honorarios', m.periodo);
  const avisos = useAvisos();
  const [processar, setProcessar] = useState(false);
  const [pagar, setPagar] = useState<Honorario | null>(null);
  const [anular, setAnular] = useState<Honorario | null>(null);
  const lista = {
    dados: carga.dados?.honorarios,
    carregando: carga.carregando,
    erro: carga.erro,
    recarregar: carga.recarregar,
  };
  const colunas: Coluna<Honorario>[] = [
    { chave: 'nome', titulo: 'Trabalhador' },
    {
      chave: 'quantidade',
      titulo: 'Quantidade',
      numerica: true,
      mostrar: (h) => `${formatarNumero(h.quantidade)} ${UNIDADE_HONORARIO[h.tipo] ?? ''}`,
    },
    { chave: 'iliquido', titulo: 'Ilíquido', numerica: true, mostrar: (h) => kwanzas(h.iliquido) },
    {
      chave: 'irt',
      titulo: 'IRT',
      numerica: true,
      prioridade: 2,
      mostrar: (h) => `${kwanzas(h.irt)} (${formatarNumero(h.irt_pct)} %)`,
    },
    { chave: 'liquido', titulo: 'Líquido', numerica: true, mostrar: (h) => kwanzas(h.liquido) },
    {
      chave: 'estado',
      titulo: 'Estado',
      mostrar: (h) =>
        h.estado === 'ANULADO' ? (
          <span className="chip mau" title={h.motivo_anulacao ?? undefined}>
            Anulado
          </span>
        ) : h.pago ? (
          <span className="chip ok">Pago</span>
        ) : (
          <span className="chip info">Por pagar</span>
        ),
    },
  ];
  return (
    <>
      <Cartao titulo={'Honorários de ' + nomeMes(m.periodo.ano, m.periodo.mes)}>
        <EscolhaMes m={m} />
        <p className="suave">
          Trabalhadores por conta própria; retenção de IRT de{' '}
          {carga.dados ? formatarNumero(carga.dados.irt_pct) : '…'} %.
        </p>
        <div className="linha-accoes">
          <Botao variante="primario" onClick={() => setProcessar(true)}>
            Processar honorário
          </Botao>
        </div>
      </Cartao>
      <Tabela
        rotulo="Honorários do mês"
        colunas={colunas}
        carga={lista}
        chave={(h) => h.id}
        vazio={<Vazio titulo="Não há honorários neste mês." />}
        accoes={(h) =>
          h.estado === 'PROCESSADO' &&
          !h.pago && (
            <span className="linha-accoes-tabela">
              <Botao tamanho="pequeno" onClick={() => setPagar(h)}>
                Pagar
              </Botao>
              <Botao tamanho="pequeno" variante="perigo" onClick={() => setAnular(h)}>
                Anular
              </Botao>
            </span>
          )
        }
      />
      {processar && (
        <DialogoProcessar
          periodo={m.periodo}
          independentes={carga.dados?.independentes ?? []}
          aoFechar={() => setProcessar(false)}
          aoGuardar={async (liquido) => {
            setProcessar(false);
            avisos.sucesso('Honorário processado: líquido de ' + kwanzas(liquido) + '.');
            await carga.recarregar();
          }}
        />
      )}
      {pagar && (
        <DialogoPagarDeConta
          titulo={'Pagar o honorário de ' + pagar.nome}
          valor={pagar.liquido}
          pagar={(conta_id) => chamar('rh.honorarioPagar', { id: pagar.id, conta_id })}
          aoFechar={() => setPagar(null)}
          aoPago={async () => {
            setPagar(null);
            avisos.sucesso('Honorário pago.');
            await carga.recarregar();
          }}
        />
      )}
      {anular && (
        <DialogoAnularComMotivo
          titulo={'Anular o honorário de ' + anular.nome}
          anular={(motivo) => chamar('rh.honorarioAnular', { id: anular.id, motivo })}
          aoFechar={() => setAnular(null)}
          aoAnulado={async () => {
            setAnular(null);
            avisos.sucesso('Honorário anulado.');
            await carga.recarregar();
          }}
        />
      )}
    </>
  );
}

function DialogoProcessar({
  periodo,
  independentes,
  aoFechar,
  aoGuardar,
}: {
  periodo: { ano: number; mes: number };
  independentes: Independente[];
  aoFechar: () => void;
  aoGuardar: (liquido: number) => Promise<void>;
}) {
  const [quem, setQuem] = useState(String(independentes[0]?.id ?? ''));
  const [quantidade, setQuantidade] = useState('1');
  const [base, setBase] = useState('');
  const [descricao, setDescricao] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const escolhido = independentes.find((i) => String(i.id) === quem);
  return (
    <Dialogo
      titulo={'Processar honorário — ' + nomeMes(periodo.ano, periodo.mes)}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        const q = valorNumero(quantidade, { decimais: 3 });
        const b = base.trim() === '' ? null : centimos(base);
        if (q === null) return setErro('Escreva a quantidade.');
        setAEnviar(true);
        chamar('rh.honorarioProcessar', {
          ...periodo,
          funcionario_id: Number(quem),
          quantidade: q,
          valor_base: b,
          descricao: descricao.trim() || null,
        })
          .then((r) => aoGuardar(r.liquido))
          .catch((e) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit" aTrabalhar={aEnviar} disabled={!escolhido}>
            Processar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      {independentes.length === 0 ? (
        <p className="suave">
          Não há trabalhadores por conta própria activos. Marque-os na ficha do funcionário («Trabalhador por
          conta própria»).
        </p>
      ) : (
        <>
          <CampoSelecao
            rotulo="Trabalhador"
            value={quem}
            aoMudar={setQuem}
            opcoes={independentes.map((i) => ({ valor: String(i.id), rotulo: i.nome }))}
          />
          <div className="grelha-2">
            <CampoNumero
              rotulo={`Quantidade (${UNIDADE_HONORARIO[escolhido?.tipo_honorario ?? ''] ?? 'unidades'})`}
              valor={quantidade}
              aoMudar={setQuantidade}
              decimais={3}
              minimo={0}
            />
            <CampoDinheiro
              rotulo="Honorário base (Kz)"
              valor={base}
              aoMudar={setBase}
              minimo={0}
              ajuda={escolhido ? `Vazio: o da ficha, ${kwanzas(escolhido.honorario)}.` : undefined}
            />
          </div>
          <CampoTexto rotulo="Descrição" value={descricao} aoMudar={setDescricao} />
        </>
      )}
    </Dialogo>
  );
}
