// What this installation is and holds: version, platform, folders, database size, last backup and counts;
// it can be exported as a text file (for support), whose written path is shown.
import { Fragment, useState } from 'react';
import { chamar } from '../../estado/api';
import { useCarga } from '../../estado/useCarga';
import { Botao, CabecalhoPagina, Cartao, ComCarga, diaIso, useAvisos } from '../../ui';
import { linhasInfo, textoInfo } from './dados';

export function Informacao() {
  const carga = useCarga('sistema.info');
  const avisos = useAvisos();
  const [gravado, setGravado] = useState<string | null>(null);
  const [aExportar, setAExportar] = useState(false);

  const exportar = async () => {
    if (!carga.dados) return;
    setAExportar(true);
    try {
      const agora = new Date().toLocaleString('pt-PT');
      const r = await chamar('sistema.exportar', {
        nome: `vormali-informacao-${diaIso()}.txt`,
        conteudo: textoInfo(carga.dados, agora),
      });
      setGravado(r.ficheiro);
    } catch (e) {
      avisos.erro((e as Error).message);
    } finally {
      setAExportar(false);
    }
  };

  return (
    <>
      <CabecalhoPagina
        titulo="Informação do sistema"
        descricao="O que é esta instalação e o que guarda. Útil para o apoio técnico."
        accoes={
          <>
            <Botao onClick={() => void carga.recarregar()}>Actualizar</Botao>
            <Botao aTrabalhar={aExportar} disabled={!carga.dados} onClick={() => void exportar()}>
              Exportar para ficheiro
            </Botao>
          </>
        }
      />
      {gravado && (
        <div className="alerta sucesso" role="status">
          Gravado em <span className="caminho">{gravado}</span>
        </div>
      )}
      <ComCarga carga={carga}>
        {(i) => (
          <Cartao>
            <dl className="definicoes">
              {linhasInfo(i).map(([r, v]) => (
                <Fragment key={r}>
                  <dt>{r}</dt>
                  <dd className={r.startsWith('Pasta') ? 'caminho' : undefined}>{v}</dd>
                </Fragment>
              ))}
            </dl>
          </Cartao>
        )}
      </ComCarga>
    </>
  );
}
