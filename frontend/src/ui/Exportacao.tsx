// A report's "Imprimir" and "Exportar CSV": the print shows the whole report on paper (every row, not the
// page of the table on screen) under its title and filters; the CSV goes through the program's exported files
// (the exports folder, or a download in a browser), and the place it was written to is shown. The CSV is refused
// while a date field of the screen holds no date, and the refusal goes once the date is corrected.
import { useRef, useState } from 'react';
import { chamar, mensagemDeErro } from '../estado/api';
import { imprimir } from '../ponte';
import { useAvisos } from './Avisos';
import { Botao } from './Botao';
import { comDataPorCorrigir, recusaPorData } from './CampoData';
import { csvDe, nomeFicheiro, type SeccaoExportada } from './exportar';
import { formatarNumero, kwanzas } from './numeros';
import { diaIso } from './Pagina';

export interface ExportacaoProps {
  /** The report's name: the printed heading and the file's name. */
  titulo: string;
  /** The filters of what is shown (period, grouping), printed under the heading. */
  subtitulo?: string;
  // A report's sections each have rows of their own type.
  seccoes: ReadonlyArray<SeccaoExportada<any>>;
}

export function Exportacao({ titulo, subtitulo, seccoes }: ExportacaoProps) {
  const avisos = useAvisos();
  const [aExportar, setAExportar] = useState(false);
  const vazio = seccoes.every((s) => s.linhas.length === 0);
  const accoes = useRef<HTMLDivElement>(null);
  const exportar = async () => {
    // The rows on screen are those of the last good dates: while a date field is wrong they are not the
    // period it shows. The refusal goes once the date is corrected.
    const recusa = recusaPorData(accoes.current);
    if (recusa) return avisos.erro(recusa, () => comDataPorCorrigir(accoes.current));
    setAExportar(true);
    try {
      const r = await chamar('sistema.exportar', {
        nome: nomeFicheiro(titulo, diaIso()),
        conteudo: csvDe(seccoes),
      });
      avisos.sucesso(`Gravado em ${r.ficheiro}`);
    } catch (e) {
      avisos.erro(mensagemDeErro(e));
    } finally {
      setAExportar(false);
    }
  };
  return (
    <>
      <div className="linha-accoes fim nao-imprimir exportacao" ref={accoes}>
        <Botao tamanho="pequeno" disabled={vazio} onClick={() => imprimir()}>
          Imprimir
        </Botao>
        <Botao tamanho="pequeno" disabled={vazio} aTrabalhar={aExportar} onClick={() => void exportar()}>
          Exportar CSV
        </Botao>
      </div>
      <div className="relatorio-impressao so-impressao" aria-hidden="true">
        <h1>{titulo}</h1>
        {subtitulo && <p>{subtitulo}</p>}
        {seccoes.map((s, i) => (
          <section key={i}>
            {s.titulo && <h2>{s.titulo}</h2>}
            <table className="tabela">
              <thead>
                <tr>
                  {s.colunas.map((c) => (
                    <th key={c.titulo}>{c.titulo}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {s.linhas.map((l, j) => (
                  <tr key={j}>
                    {s.colunas.map((c) => {
                      const v = c.valor(l);
                      return (
                        <td key={c.titulo} className={typeof v === 'number' ? 'num' : undefined}>
                          {v === null || v === undefined || v === ''
                            ? '—'
                            : typeof v === 'number'
                              ? c.dinheiro
                                ? kwanzas(v)
                                : formatarNumero(v)
                              : v}
                        </td>
                      );
                    })}
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
        ))}
      </div>
    </>
  );
}
