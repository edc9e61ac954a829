// SAF-T (AO): the three files of a period (invoicing, the State's customers, acquisitions), with a progress
// indicator while the program writes the file and then the file itself: its name, its folder and what it
// holds. Nothing is exported while a date field holds no date, and that refusal goes once the date is corrected.
import { useEffect, useRef, useState } from 'react';
import { chamar, mensagemDeErro } from '../../estado/api';
import {
  Botao,
  CabecalhoPagina,
  CampoData,
  CampoSelecao,
  Cartao,
  ErroFormulario,
  formatarNumero,
  isoParaData,
  MSG_DATA_POR_CORRIGIR,
  comDataPorCorrigir,
  kwanzas,
  recusaPorData,
  soDatas,
  useMensagemComCausa,
} from '../../ui';
import type { ResumoSaft } from './metodos';
import { descreverPeriodo, fimDoAnoSeCruza, mesDe, partesDoCaminho, tamanho } from './periodo';

type Ficheiro = 'saft.exportar' | 'saft.exportarEstado' | 'saft.exportarCompras';

const FICHEIROS: Array<{ valor: Ficheiro; rotulo: string }> = [
  { valor: 'saft.exportar', rotulo: 'Facturação' },
  { valor: 'saft.exportarEstado', rotulo: 'Facturação a entidades do Estado' },
  { valor: 'saft.exportarCompras', rotulo: 'Aquisições (compras)' },
];

export function Saft() {
  const inicial = mesDe(new Date());
  const [de, setDe] = useState(inicial.de);
  const [ate, setAte] = useState(inicial.ate);
  const [ficheiro, setFicheiro] = useState<Ficheiro>('saft.exportar');
  const [aExportar, setAExportar] = useState(false);
  const [segundos, setSegundos] = useState(0);
  const [erro, setErro] = useState<string | null>(null);
  const [resultado, setResultado] = useState<{
    tipo: Ficheiro;
    r: ResumoSaft;
    de: string;
    ate: string;
  } | null>(null);

  useEffect(() => {
    if (!aExportar) return;
    setSegundos(0);
    const t = window.setInterval(() => setSegundos((s) => s + 1), 1000);
    return () => window.clearInterval(t);
  }, [aExportar]);

  const accoes = useRef<HTMLDivElement>(null);
  useMensagemComCausa(
    erro === MSG_DATA_POR_CORRIGIR ? erro : null,
    () => comDataPorCorrigir(accoes.current),
    () => setErro(null),
  );
  const exportar = async () => {
    setErro(null);
    // A date being corrected is not the period: the field keeps the last good one, which is not on screen.
    const recusa = recusaPorData(accoes.current);
    if (recusa) return setErro(recusa);
    setResultado(null);
    setAExportar(true);
    try {
      const r = await chamar(ficheiro, { de, ate });
      setResultado({ tipo: ficheiro, r, de, ate });
    } catch (e) {
      setErro(mensagemDeErro(e));
    } finally {
      setAExportar(false);
    }
  };

  // A file covers one fiscal year: a period that passes into another year is offered its year's end.
  const fimDoAno = fimDoAnoSeCruza(de, ate);

  const mes = (anterior: boolean) => {
    const p = mesDe(new Date(), anterior);
    setDe(p.de);
    setAte(p.ate);
  };

  return (
    <>
      <CabecalhoPagina
        titulo="SAF-T (AO)"
        descricao="O ficheiro de auditoria tributária de um período, para entregar à AGT."
      />
      <Cartao titulo="Período e ficheiro">
        <div className="grelha-filtros">
          <CampoSelecao
            rotulo="Ficheiro"
            name="ficheiro"
            value={ficheiro}
            aoMudar={(x) => setFicheiro(x as Ficheiro)}
            opcoes={FICHEIROS}
          />
          <CampoData rotulo="De" name="de" valor={de} aoMudar={soDatas(setDe)} />
          <CampoData rotulo="Até" name="ate" valor={ate} aoMudar={soDatas(setAte)} />
        </div>
        {/* The screen opens on this month: it says so, and names the period chosen after. */}
        <p className="suave" data-periodo>
          {descreverPeriodo(de, ate, new Date())}
        </p>
        <div className="linha-accoes" ref={accoes}>
          <Botao tamanho="pequeno" onClick={() => mes(false)}>
            Este mês
          </Botao>
          <Botao tamanho="pequeno" onClick={() => mes(true)}>
            Mês anterior
          </Botao>
          <span className="empurra" />
          <Botao variante="primario" aTrabalhar={aExportar} onClick={() => void exportar()}>
            Exportar
          </Botao>
        </div>
        {fimDoAno && (
          <div className="alerta atencao" role="note" data-periodo-dois-anos>
            <span>
              Um ficheiro SAF-T cobre um só ano fiscal: este período passa de {de.slice(0, 4)} para{' '}
              {ate.slice(0, 4)}.
            </span>{' '}
            <Botao tamanho="pequeno" onClick={() => setAte(fimDoAno)}>
              Até {isoParaData(fimDoAno)}
            </Botao>
          </div>
        )}
        <ErroFormulario mensagem={erro} />
        {aExportar && (
          <div className="progresso" role="status" aria-live="polite">
            <div className="progresso-barra" aria-hidden="true">
              <span />
            </div>
            <span>A gerar o ficheiro… {segundos > 0 ? `${segundos} s` : ''}</span>
          </div>
        )}
      </Cartao>
      {resultado && <Resultado {...resultado} />}
    </>
  );
}

function Resultado({ tipo, r, de, ate }: { tipo: Ficheiro; r: ResumoSaft; de: string; ate: string }) {
  const { pasta, nome } = partesDoCaminho(r.ficheiro);
  const contagens: Array<[string, string]> =
    tipo === 'saft.exportarCompras'
      ? [
          ['Documentos', formatarNumero(r.documentos ?? 0)],
          ['Fornecedores', formatarNumero(r.fornecedores ?? 0)],
          ['Sem assinatura', formatarNumero(r.sem_assinatura ?? 0)],
          ['Base tributável', kwanzas(r.total_liquido ?? 0)],
          ['IVA', kwanzas(r.total_iva ?? 0)],
        ]
      : [
          ['Facturas', formatarNumero(r.facturas ?? 0)],
          ['Documentos de conferência', formatarNumero(r.documentos_trabalho ?? 0)],
          ['Guias', formatarNumero(r.guias ?? 0)],
          ['Recibos', formatarNumero(r.recibos ?? 0)],
        ];
  return (
    <Cartao titulo="Ficheiro gravado">
      <p role="status">
        {FICHEIROS.find((f) => f.valor === tipo)?.rotulo} de {isoParaData(de)} a {isoParaData(ate)}.
      </p>
      <dl className="definicoes">
        <dt>Nome</dt>
        <dd className="mono" data-ficheiro>
          {nome}
        </dd>
        <dt>Pasta</dt>
        <dd className="mono">{pasta}</dd>
        <dt>Tamanho</dt>
        <dd>{tamanho(r.bytes)}</dd>
      </dl>
      <p className="suave">
        A pasta é a das exportações do programa (as Transferências do utilizador). Entregue o ficheiro no
        Portal do Contribuinte.
      </p>
      <div className="numeros-resumo" aria-label="Conteúdo do ficheiro">
        {contagens.map(([t, v]) => (
          <div className="numero-resumo" key={t}>
            <small>{t}</small>
            <strong>{v}</strong>
          </div>
        ))}
      </div>
    </Cartao>
  );
}
