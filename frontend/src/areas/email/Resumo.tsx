// The daily summary by e-mail (the insights panel's "Resumo de ontem › Por email"): on or off, the addresses,
// the hour from which it goes out, the last day the schedule sent it, whether mail is configured, and a send
// now to the saved addresses. Reading needs "relatorios.ver"; saving and sending "sistema.configuracoes".
import { useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import { useSessao } from '../../estado/sessao';
import { useCarga } from '../../estado/useCarga';
import { navegar } from '../../rotas';
import {
  Botao,
  CabecalhoPagina,
  Caixa,
  CampoSelecao,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  isoParaData,
  useAvisos,
  useFormulario,
} from '../../ui';
import { HORAS } from './dados';
import { EsperaEmail } from './Espera';
import { ERROS_DE_CAMPO, type ResumoEmail } from './metodos';

type ValoresResumo = { ativo: boolean; para: string; hora: string };

const valoresDe = (r: ResumoEmail): ValoresResumo => ({ ativo: r.ativo, para: r.para, hora: String(r.hora) });

export function Resumo() {
  const carga = useCarga('inteligencia.resumoConfig');
  return (
    <>
      <CabecalhoPagina
        titulo="Resumo diário por email"
        descricao="Painel › Resumo de ontem › Por email: as vendas, as previsões e os alertas do dia anterior, todas as manhãs na caixa de correio."
      />
      <ComCarga carga={carga}>{(r) => <FormularioResumo r={r} aoGuardar={carga.definir} />}</ComCarga>
    </>
  );
}

function FormularioResumo({ r, aoGuardar }: { r: ResumoEmail; aoGuardar: (r: ResumoEmail) => void }) {
  const avisos = useAvisos();
  const { tem } = useSessao();
  const pode = tem('sistema.configuracoes');
  const f = useFormulario<ValoresResumo>(valoresDe(r), {
    regras: {
      para: [
        (v, todos) =>
          todos.ativo && typeof v === 'string' && v.trim() === ''
            ? 'Indique o email para onde vai o resumo.'
            : null,
      ],
    },
    errosDoServidor: ERROS_DE_CAMPO['inteligencia.resumoGuardar'],
  });
  const v = f.valores;
  const [aEnviar, setAEnviar] = useState(false);
  const [envio, setEnvio] = useState<{ ok: boolean; texto: string } | null>(null);

  const enviarAgora = async () => {
    setAEnviar(true);
    setEnvio(null);
    try {
      const x = await chamar('inteligencia.resumoEnviar');
      setEnvio({ ok: true, texto: x.mensagem });
    } catch (e) {
      setEnvio({ ok: false, texto: mensagemDeErro(e) });
    } finally {
      setAEnviar(false);
    }
  };

  return (
    <Cartao titulo="Envio diário">
      {!r.email_configurado && (
        <div className="alerta atencao" role="note" data-sem-email>
          O envio por email ainda não está configurado: o resumo não pode seguir.{' '}
          {tem('sistema.configuracoes') && (
            <Botao tamanho="pequeno" onClick={() => navegar('/email')}>
              Configurar o email
            </Botao>
          )}
        </div>
      )}
      <form
        noValidate
        onSubmit={(ev) => {
          ev.preventDefault();
          void f.enviar(async (x) => {
            const novo = await chamar('inteligencia.resumoGuardar', {
              ativo: x.ativo,
              para: x.para.trim(),
              hora: Number(x.hora),
            });
            aoGuardar(novo);
            f.repor(valoresDe(novo));
            avisos.sucesso(novo.ativo ? 'Resumo diário ligado.' : 'Resumo diário desligado.');
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <dl className="definicoes">
          <dt>Último envio automático</dt>
          <dd data-enviado>{r.enviado ? isoParaData(r.enviado) : 'Ainda nenhum'}</dd>
        </dl>
        <fieldset className="sem-moldura" disabled={!pode || f.aEnviar}>
          <Caixa
            name="ativo"
            rotulo="Enviar todos os dias o resumo de ontem"
            marcada={v.ativo}
            aoMudar={(x) => f.mudar('ativo', x)}
          />
          <div className="grelha-2">
            <CampoTexto
              rotulo="Para"
              name="para"
              value={v.para}
              aoMudar={(x) => f.mudar('para', x)}
              erro={f.erros.para}
              spellCheck={false}
              ajuda="Um ou mais endereços, separados por vírgulas."
            />
            <CampoSelecao
              rotulo="A partir das"
              name="hora"
              value={v.hora}
              aoMudar={(x) => f.mudar('hora', x)}
              opcoes={HORAS}
              ajuda="Hora deste computador; o resumo segue na primeira verificação depois dela."
            />
          </div>
        </fieldset>
        {envio && (
          <div className={'alerta ' + (envio.ok ? 'sucesso' : 'erro')} role="status" data-envio-resumo>
            {envio.texto}
          </div>
        )}
        <EsperaEmail aEnviar={aEnviar} />
        {pode && (
          <div className="linha-accoes fim">
            <Botao onClick={() => void enviarAgora()} aTrabalhar={aEnviar} disabled={f.aEnviar}>
              Enviar agora
            </Botao>
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Guardar
            </Botao>
          </div>
        )}
        {pode && <p className="nota">"Enviar agora" envia o resumo de ontem para os endereços guardados.</p>}
      </form>
    </Cartao>
  );
}
