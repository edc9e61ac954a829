// AGT certification: the key that signs documents (shown, imported from a PEM file) and the software's
// certificate number.
import { useRef, useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import {
  Botao,
  CabecalhoPagina,
  CampoArea,
  CampoTexto,
  Cartao,
  ComCarga,
  ErroFormulario,
  dataHora,
  obrigatorio,
  useAvisos,
  useConfirmar,
  useFormulario,
} from '../../ui';
import { ERROS_DE_CAMPO, type InfoAgt } from './metodos';

export function Certificacao() {
  const carga = useCarga('agt.info');
  return (
    <>
      <CabecalhoPagina
        titulo="Certificação AGT"
        descricao="A chave privada que assina cada documento de venda e o número de certificado atribuído ao software."
      />
      <ComCarga carga={carga}>
        {(i) => (
          <>
            <Chave info={i} aoMudar={() => void carga.recarregar()} />
            <Certificado info={i} aoMudar={() => void carga.recarregar()} />
          </>
        )}
      </ComCarga>
    </>
  );
}

function Chave({ info, aoMudar }: { info: InfoAgt; aoMudar: () => void }) {
  const avisos = useAvisos();
  const confirmar = useConfirmar();
  const [importar, setImportar] = useState(false);
  const ficheiro = useRef<HTMLInputElement>(null);
  const f = useFormulario(
    { pem: '' },
    {
      regras: { pem: [obrigatorio('Cole o conteúdo do ficheiro PEM ou escolha o ficheiro.')] },
      errosDoServidor: ERROS_DE_CAMPO['agt.importarChave'],
    },
  );
  return (
    <Cartao titulo="Chave de assinatura">
      <dl className="definicoes">
        <dt>Origem</dt>
        <dd>
          {info.chave_origem === 'IMPORTADA' ? (
            <span className="chip ok">Importada</span>
          ) : (
            <span className="chip atencao">De desenvolvimento</span>
          )}
        </dd>
        {info.chave_importada_em && (
          <>
            <dt>Importada em</dt>
            <dd>{dataHora(info.chave_importada_em)}</dd>
          </>
        )}
        <dt>Versão da chave</dt>
        <dd>{info.versao_chave}</dd>
      </dl>
      <div className="campo-rotulo">Chave pública</div>
      <pre className="bloco" data-chave-publica>
        {info.chave_publica}
      </pre>
      <div className="linha-accoes">
        <Botao
          onClick={() =>
            void navigator.clipboard?.writeText(info.chave_publica).then(
              () => avisos.sucesso('Chave pública copiada.'),
              () => avisos.erro('Não foi possível copiar.'),
            )
          }
        >
          Copiar a chave pública
        </Botao>
        {!importar && <Botao onClick={() => setImportar(true)}>Importar chave privada…</Botao>}
      </div>
      {importar && (
        <form
          noValidate
          className="seccao"
          onSubmit={(e) => {
            e.preventDefault();
            void f.enviar(async (v) => {
              const sim = await confirmar({
                titulo: 'Importar chave privada',
                texto:
                  'A chave importada passa a assinar todos os documentos novos. A chave actual fica arquivada para verificar os documentos já assinados. Continuar?',
                confirmar: 'Importar',
                perigo: true,
              });
              if (!sim) return;
              await chamar('agt.importarChave', { pem: v.pem });
              f.repor({ pem: '' });
              setImportar(false);
              avisos.sucesso('Chave privada importada.');
              aoMudar();
            });
          }}
        >
          <ErroFormulario mensagem={f.erroGeral} />
          <input
            ref={ficheiro}
            type="file"
            accept=".pem,.key,.txt"
            hidden
            onChange={async (e) => {
              const fic = e.target.files?.[0];
              e.target.value = '';
              if (fic) f.mudar('pem', await fic.text());
            }}
          />
          <CampoArea
            rotulo="Chave privada RSA (PEM)"
            name="pem"
            rows={6}
            spellCheck={false}
            className="mono"
            value={f.valores.pem}
            aoMudar={(x) => f.mudar('pem', x)}
            erro={f.erros.pem}
            ajuda="BEGIN PRIVATE KEY ou BEGIN RSA PRIVATE KEY, de exactamente 1024 bits."
          />
          <div className="linha-accoes">
            <Botao onClick={() => ficheiro.current?.click()}>Escolher ficheiro</Botao>
            <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
              Importar
            </Botao>
            <Botao variante="discreto" onClick={() => setImportar(false)}>
              Cancelar
            </Botao>
          </div>
        </form>
      )}
    </Cartao>
  );
}

function Certificado({ info, aoMudar }: { info: InfoAgt; aoMudar: () => void }) {
  const avisos = useAvisos();
  const f = useFormulario({ certificado: info.certificado });
  return (
    <Cartao titulo="Certificado do software">
      <form
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enviar(async (v) => {
            await chamar('agt.guardarCertificado', { certificado: v.certificado });
            avisos.sucesso('Número de certificado guardado.');
            aoMudar();
          });
        }}
      >
        <ErroFormulario mensagem={f.erroGeral} />
        <div className="estreito">
          <CampoTexto
            rotulo="Número do certificado"
            name="certificado"
            value={f.valores.certificado}
            aoMudar={(x) => f.mudar('certificado', x)}
            ajuda="Vazio enquanto a AGT não atribuir um; os documentos registam então a versão de chave 0."
          />
        </div>
        {info.certificado_anterior && (
          <p className="nota">Certificado do sistema anterior: {info.certificado_anterior}</p>
        )}
        <Botao type="submit" variante="primario" aTrabalhar={f.aEnviar}>
          Guardar
        </Botao>
      </form>
    </Cartao>
  );
}
