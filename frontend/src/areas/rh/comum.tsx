// What the payroll screens share: the month names, the month-and-year picker, the employees as options, the
// reading of typed amounts, and the dialogs paying from a treasury account and cancelling with a reason.
import { useState } from 'react';
import { mensagemDeErro } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  BotaoCancelar,
  CampoSelecao,
  CampoTexto,
  Dialogo,
  ErroFormulario,
  kwanzas,
  lerDinheiro,
  valorNumero,
  type Opcao,
} from '../../ui';

export const MESES = [
  'Janeiro',
  'Fevereiro',
  'Março',
  'Abril',
  'Maio',
  'Junho',
  'Julho',
  'Agosto',
  'Setembro',
  'Outubro',
  'Novembro',
  'Dezembro',
];

export const nomeMes = (ano: number, mes: number) => `${MESES[mes - 1] ?? mes} de ${ano}`;

export const OPCOES_MESES: Opcao[] = MESES.map((m, i) => ({ valor: String(i + 1), rotulo: m }));

/** A month and year typed in two fields, with the numbers they hold (this month while unreadable). */
export function useMesAno() {
  const agora = new Date();
  const [ano, setAno] = useState(String(agora.getFullYear()));
  const [mes, setMes] = useState(String(agora.getMonth() + 1));
  const periodo = { ano: valorNumero(ano, { decimais: 0 }) ?? agora.getFullYear(), mes: Number(mes) };
  return { ano, setAno, mes, setMes, periodo };
}

export function EscolhaMes({ m, soAno }: { m: ReturnType<typeof useMesAno>; soAno?: boolean }) {
  return (
    <div className="grelha-filtros">
      {!soAno && (
        <CampoSelecao rotulo="Mês" name="mes" value={m.mes} aoMudar={m.setMes} opcoes={OPCOES_MESES} />
      )}
      <CampoTexto rotulo="Ano" name="ano" inputMode="numeric" value={m.ano} aoMudar={m.setAno} />
    </div>
  );
}

/** The active employees as options of a choice. */
export function useOpcoesFuncionarios(): Opcao[] {
  const lista = useCarga('rh.funcionarios', {});
  return (lista.dados ?? []).map((f) => ({ valor: String(f.id), rotulo: f.nome }));
}

/** Cêntimos of a typed amount; 0 when empty, null when unreadable. */
export function centimos(t: string): number | null {
  const r = lerDinheiro(t);
  return 'valor' in r ? (r.valor ?? 0) : null;
}

/** "2026-03-01" as "01/03/2026"; other texts as they are. */
export function dataPt(iso: string | null | undefined): string {
  if (!iso) return '—';
  return /^\d{4}-\d{2}-\d{2}/.test(iso) ? `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}` : iso;
}

/** Pays `valor` from the treasury account chosen (the first one by default) through `pagar`. */
export function DialogoPagarDeConta({
  titulo,
  valor,
  pagar,
  aoFechar,
  aoPago,
}: {
  titulo: string;
  valor: number;
  pagar: (conta_id: number) => Promise<unknown>;
  aoFechar: () => void;
  aoPago: () => Promise<void>;
}) {
  const contas = useCarga('tesouraria.contas');
  const [conta, setConta] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const escolhida = conta || String(contas.dados?.[0]?.id ?? '');
  return (
    <Dialogo
      titulo={titulo}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        pagar(Number(escolhida))
          .then(aoPago)
          .catch((e) => setErro(mensagemDeErro(e)));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="primario" type="submit">
            Pagar {kwanzas(valor)}
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro ?? contas.erro} />
      <CampoSelecao
        rotulo="Conta de onde sai o dinheiro"
        value={escolhida}
        aoMudar={setConta}
        opcoes={(contas.dados ?? []).map((c) => ({ valor: String(c.id), rotulo: c.descricao }))}
      />
    </Dialogo>
  );
}

/** Cancels through `anular` with the reason typed. */
export function DialogoAnularComMotivo({
  titulo,
  anular,
  aoFechar,
  aoAnulado,
}: {
  titulo: string;
  anular: (motivo: string) => Promise<unknown>;
  aoFechar: () => void;
  aoAnulado: () => Promise<void>;
}) {
  const [motivo, setMotivo] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  return (
    <Dialogo
      titulo={titulo}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        anular(motivo)
          .then(aoAnulado)
          .catch((e) => setErro(mensagemDeErro(e)));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao variante="perigo-cheio" type="submit">
            Anular
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro} />
      <CampoTexto rotulo="Motivo" value={motivo} aoMudar={setMotivo} />
    </Dialogo>
  );
}
