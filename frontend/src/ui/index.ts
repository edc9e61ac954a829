// The design system: what the screens import.
export { Botao } from './Botao';
export { CampoTexto, CampoArea, CampoSelecao, Caixa, ErroFormulario, type Opcao } from './Campos';
export { Dialogo, BotaoCancelar, ConfirmacaoProvider, RodapeGuardar, useConfirmar } from './Dialogo';
export { AvisosProvider, useAvisos } from './Avisos';
export { Carregando, Vazio, ErroCarga, ComCarga } from './Estados';
export { CabecalhoPagina, Cartao, Separadores, dataHora, diaIso } from './Pagina';
export { Tabela, type Coluna, type CargaTabela } from './Tabela';
export { Moldura } from './Moldura';
export { Grafico, type OpcoesGrafico } from './Grafico';
export { QR } from './QR';
export { EscolhaCores } from './EscolhaCores';
export { EscolhaPermissoes } from './EscolhaPermissoes';
export { useFormulario } from './useFormulario';
export { useAdiado } from './useAdiado';
export { aposEdicoes, useMensagemComCausa } from './useCausa';
export * from './validacao';
export { aplicarCores, JOGOS, type Cores } from './paletas';
export {
  CampoNumero,
  CampoDinheiro,
  valorNumero,
  valorDinheiro,
  numeroValido,
  dinheiroValido,
} from './CampoNumero';
export {
  CampoData,
  MSG_DATA_POR_CORRIGIR,
  comDataPorCorrigir,
  dataPorCorrigir,
  recusaPorData,
  soDatas,
} from './CampoData';
export {
  contagem,
  erroSemRemedio,
  formatarNumero,
  formatarKz,
  kwanzas,
  lerNumero,
  lerDinheiro,
} from './numeros';
export { tamanhoLegivel, type RegraNumero } from './numeros';
export { EmCurso, tempoDecorrido } from './EmCurso';
export { Exportacao } from './Exportacao';
export { csvDe, type ColunaExportada, type SeccaoExportada } from './exportar';
export { MESES, isoParaData, dataParaIso, isoDoDia, somarDias } from './datas';
