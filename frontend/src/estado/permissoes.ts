// The catalogue of the 50 permission codes with the labels the screens show. The back end knows only the codes;
// the labels and the groups (by the code's prefix, as the catalogue arranges them) belong to the front end.

export interface Permissao {
  codigo: string;
  rotulo: string;
}

export interface GrupoPermissoes {
  grupo: string;
  titulo: string;
  permissoes: Permissao[];
}

/** The 50 codes in catalogue order. */
export const CATALOGO: Permissao[] = [
  { codigo: 'artigos.criar', rotulo: 'Criar artigos' },
  { codigo: 'artigos.editar', rotulo: 'Editar artigos' },
  { codigo: 'stock.entrada', rotulo: 'Entradas de stock' },
  { codigo: 'stock.saida', rotulo: 'Saídas de stock' },
  { codigo: 'stock.transferencia', rotulo: 'Transferências entre armazéns' },
  { codigo: 'stock.inventario', rotulo: 'Inventário' },
  { codigo: 'vendas.fatura', rotulo: 'Factura' },
  { codigo: 'vendas.fatura_recibo', rotulo: 'Factura-recibo' },
  { codigo: 'vendas.proforma', rotulo: 'Pró-forma' },
  { codigo: 'vendas.nota_credito', rotulo: 'Nota de crédito' },
  { codigo: 'vendas.nota_debito', rotulo: 'Nota de débito' },
  { codigo: 'vendas.limite_credito', rotulo: 'Vender acima do limite de crédito' },
  { codigo: 'vendas.documento_manual', rotulo: 'Documentos manuais' },
  { codigo: 'clientes', rotulo: 'Clientes' },
  { codigo: 'compras.fatura', rotulo: 'Facturas de compra' },
  { codigo: 'fornecedores', rotulo: 'Fornecedores' },
  { codigo: 'tesouraria.recibo', rotulo: 'Recibos' },
  { codigo: 'tesouraria.pagamento', rotulo: 'Pagamentos' },
  { codigo: 'tesouraria.fluxo', rotulo: 'Fluxo de caixa' },
  { codigo: 'documentos.anular', rotulo: 'Anular documentos' },
  { codigo: 'caixa.movimentos', rotulo: 'Entradas e saídas de caixa' },
  { codigo: 'caixa.ver_totais', rotulo: 'Ver totais do caixa' },
  { codigo: 'pos.alterar_preco', rotulo: 'Alterar preço na venda' },
  { codigo: 'pos.desconto', rotulo: 'Dar desconto' },
  { codigo: 'pos.quantidade', rotulo: 'Alterar quantidade' },
  { codigo: 'pos.eliminar_linha', rotulo: 'Eliminar linha' },
  { codigo: 'pos.suspenso', rotulo: 'Suspender vendas' },
  { codigo: 'pos.fecho_caixa', rotulo: 'Fecho de caixa' },
  { codigo: 'pos.relatorio', rotulo: 'Relatório do ponto de venda' },
  { codigo: 'pos.config_posto', rotulo: 'Configurar postos' },
  { codigo: 'relatorios.ver', rotulo: 'Ver relatórios' },
  { codigo: 'rh.funcionarios', rotulo: 'Funcionários' },
  { codigo: 'rh.processamento', rotulo: 'Processamento salarial' },
  { codigo: 'oficina', rotulo: 'Oficina' },
  { codigo: 'escola', rotulo: 'Escola' },
  { codigo: 'sistema.saft', rotulo: 'SAF-T' },
  { codigo: 'sistema.backup', rotulo: 'Cópias de segurança' },
  { codigo: 'sistema.series', rotulo: 'Séries' },
  { codigo: 'sistema.utilizadores', rotulo: 'Utilizadores e segurança' },
  { codigo: 'sistema.configuracoes', rotulo: 'Configurações' },
  { codigo: 'sistema.tabelas', rotulo: 'Tabelas' },
  { codigo: 'sistema.atualizacoes', rotulo: 'Actualizações' },
  { codigo: 'sistema.fe', rotulo: 'Facturação electrónica' },
  { codigo: 'sistema.importar', rotulo: 'Importar dados' },
  { codigo: 'sistema.parametrizacao', rotulo: 'Parâmetros de documentos' },
  { codigo: 'sistema.certificacao', rotulo: 'Certificação AGT' },
  { codigo: 'sistema.auditoria', rotulo: 'Auditoria e acessos' },
  { codigo: 'tesouraria.regularizar', rotulo: 'Regularizações de contas' },
  { codigo: 'rh.configuracao', rotulo: 'Configuração de RH' },
  { codigo: 'sistema.api', rotulo: 'API de integração' },
];

const TITULOS_GRUPO: Record<string, string> = {
  artigos: 'Artigos',
  stock: 'Stock',
  vendas: 'Vendas',
  clientes: 'Clientes',
  compras: 'Compras',
  fornecedores: 'Fornecedores',
  tesouraria: 'Tesouraria',
  documentos: 'Documentos',
  caixa: 'Caixa',
  pos: 'Ponto de venda',
  relatorios: 'Relatórios',
  rh: 'Recursos humanos',
  oficina: 'Oficina',
  escola: 'Escola',
  sistema: 'Sistema',
};

/** A code's prefix: the text before the first dot (the whole code when it has none). */
export function grupoDe(codigo: string): string {
  const i = codigo.indexOf('.');
  return i < 0 ? codigo : codigo.slice(0, i);
}

/** The codes grouped by prefix, groups in the order in which each first appears in the catalogue. */
export function gruposPermissoes(): GrupoPermissoes[] {
  const grupos: GrupoPermissoes[] = [];
  const porChave = new Map<string, GrupoPermissoes>();
  for (const p of CATALOGO) {
    const g = grupoDe(p.codigo);
    let grupo = porChave.get(g);
    if (!grupo) {
      grupo = { grupo: g, titulo: TITULOS_GRUPO[g] ?? g, permissoes: [] };
      porChave.set(g, grupo);
      grupos.push(grupo);
    }
    grupo.permissoes.push(p);
  }
  return grupos;
}

export function rotuloPermissao(codigo: string): string {
  return CATALOGO.find((p) => p.codigo === codigo)?.rotulo ?? codigo;
}

/** The list in catalogue order, without repeats or unknown codes. */
export function ordenarPermissoes(lista: Iterable<string>): string[] {
  const escolhidos = new Set(lista);
  return CATALOGO.filter((p) => escolhidos.has(p.codigo)).map((p) => p.codigo);
}
