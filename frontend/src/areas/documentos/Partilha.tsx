// A document sent by e-mail (the customer's address offered) and shared as a chat message (the message, the
// phone typed or the customer's stored one, the link opened in this computer's browser from the program's
// window, or copied when the page runs in a browser).
import { useEffect, useState } from 'react';
import { naConcha } from '../../concha';
import { chamar, mensagemDeErro } from '../../estado/api';
import {
  Botao,
  BotaoCancelar,
  CampoArea,
  CampoTexto,
  Carregando,
  Dialogo,
  ErroFormulario,
  useAvisos,
} from '../../ui';
import { EsperaEmail } from '../email/Espera';
import type { MensagemDocumento } from '../email/metodos';

/** The customer's stored phone and e-mail and the message, read once the dialog opens. */
function useMensagem(id: number) {
  const [m, setM] = useState<MensagemDocumento | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  useEffect(() => {
    let vivo = true;
    chamar('documentos.mensagem', { id })
      .then((r) => vivo && setM(r))
      .catch((e: unknown) => vivo && setErro(mensagemDeErro(e)));
    return () => {
      vivo = false;
    };
  }, [id]);
  return { m, setM, erro };
}

export function DialogoEmail({ id, numero, aoFechar }: { id: number; numero: string; aoFechar: () => void }) {
  const avisos = useAvisos();
  const { m, erro: erroLeitura } = useMensagem(id);
  const [para, setPara] = useState<string | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [aEnviar, setAEnviar] = useState(false);
  const valor = para ?? m?.email ?? '';
  return (
    <Dialogo
      titulo={'Enviar ' + numero + ' por email'}
      aoFechar={aoFechar}
      aoEnviar={() => {
        setErro(null);
        setAEnviar(true);
        chamar('documentos.enviarEmail', { id, para: valor.trim() })
          .then((r) => {
            avisos.sucesso(
              `${numero} enviado para ${r.para.join(', ')}. Resposta do servidor: ${r.resposta}`,
            );
            aoFechar();
          })
          .catch((e: unknown) => setErro(mensagemDeErro(e)))
          .finally(() => setAEnviar(false));
      }}
      rodape={
        <>
          <BotaoCancelar aoCancelar={aoFechar} />
          <Botao type="submit" variante="primario" aTrabalhar={aEnviar} disabled={!valor.trim()}>
            Enviar
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro ?? erroLeitura} />
      {!m && !erroLeitura ? (
        <Carregando />
      ) : (
        <CampoTexto
          rotulo="Para"
          name="para"
          type="email"
          value={valor}
          aoMudar={setPara}
          spellCheck={false}
          ajuda={
            m?.email
              ? 'O email do cliente; pode escrever outro, ou vários separados por vírgulas.'
              : 'O cliente não tem email na ficha; vários endereços separados por vírgulas.'
          }
        />
      )}
      <p className="nota">
        O documento segue no corpo da mensagem, com as cópias definidas no email da empresa.
      </p>
      <EsperaEmail aEnviar={aEnviar} />
    </Dialogo>
  );
}

export function DialogoPartilha({
  id,
  numero,
  aoFechar,
}: {
  id: number;
  numero: string;
  aoFechar: () => void;
}) {
  const avisos = useAvisos();
  const { m, setM, erro: erroLeitura } = useMensagem(id);
  const [telefone, setTelefone] = useState<string | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [aTrabalhar, setATrabalhar] = useState(false);
  const janela = naConcha();
  const valor = telefone ?? m?.telefone ?? '';

  const copiar = async (texto: string, feito: string) => {
    try {
      await navigator.clipboard.writeText(texto);
      avisos.sucesso(feito);
    } catch {
      setErro('Não foi possível copiar: seleccione o texto e copie-o à mão.');
    }
  };

  // The link with the phone as it is now typed (the back end checks it and answers with the link).
  const ligacao = async (): Promise<string | null> => {
    setErro(null);
    try {
      const r = await chamar('documentos.mensagem', { id, telefone: valor.trim() || null });
      setM(r);
      return r.url;
    } catch (e) {
      setErro(mensagemDeErro(e));
      return null;
    }
  };

  const abrir = async () => {
    setATrabalhar(true);
    try {
      const url = await ligacao();
      if (!url) return;
      if (janela) {
        await chamar('partilha.abrir', { url });
        aoFechar();
      } else await copiar(url, 'Ligação copiada: cole-a no navegador.');
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setATrabalhar(false);
    }
  };

  return (
    <Dialogo
      largo
      titulo={'Partilhar ' + numero}
      aoFechar={aoFechar}
      aoEnviar={() => void abrir()}
      rodape={
        <>
          <Botao onClick={aoFechar}>Fechar</Botao>
          {m && (
            <Botao onClick={() => void copiar(m.texto, 'Mensagem copiada.')} data-copiar-mensagem>
              Copiar a mensagem
            </Botao>
          )}
          <Botao type="submit" variante="primario" aTrabalhar={aTrabalhar} disabled={!m}>
            {janela ? 'Abrir no WhatsApp' : 'Copiar a ligação do WhatsApp'}
          </Botao>
        </>
      }
    >
      <ErroFormulario mensagem={erro ?? erroLeitura} />
      {!m && !erroLeitura ? (
        <Carregando />
      ) : (
        <>
          <CampoTexto
            rotulo="Telefone"
            name="telefone"
            type="tel"
            value={valor}
            aoMudar={setTelefone}
            ajuda={
              m?.telefone
                ? 'O telefone do cliente; pode escrever outro.'
                : 'O cliente não tem telefone na ficha; em branco, escolhe o contacto no WhatsApp.'
            }
          />
          <CampoArea rotulo="Mensagem" name="mensagem" value={m?.texto ?? ''} readOnly rows={10} />
        </>
      )}
    </Dialogo>
  );
}
