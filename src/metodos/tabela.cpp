// The method table. One block per area; each area's owner adds rows (and includes) only inside its own block.
// A name whose body is not built yet is simply absent and answers "Método desconhecido: " + the name.
// `auth.sessao` is answered by the dispatcher itself and has no row.
#include "metodos/tabela.hpp"

#include <stdexcept>

// ---- includes: method layer and audit ----
#include "auditoria/metodos.hpp"
// ---- end includes: method layer and audit ----

// ---- includes: auth, sessions, security ----
#include "services/auth/acessos.hpp"
#include "services/auth/bloqueio.hpp"
#include "services/auth/login.hpp"
#include "services/auth/pin.hpp"
#include "services/auth/politica.hpp"
#include "services/dois_passos/metodos.hpp"
#include "services/dois_passos/recuperacao.hpp"
// ---- end includes: auth, sessions, security ----

// ---- includes: utilizadores, perfis ----
#include "rede/registo_sessoes.hpp"
#include "services/auth/autorizar.hpp"
#include "services/auth/perfil_proprio.hpp"
#include "services/perfis/perfis.hpp"
#include "services/utilizadores/utilizadores.hpp"
// ---- end includes: utilizadores, perfis ----

// ---- includes: empresa, agt, setup, modo ----
#include "agt/metodos.hpp"
#include "services/empresa/empresa.hpp"
#include "services/empresa/modos.hpp"
#include "services/empresa/setup.hpp"
// ---- end includes: empresa, agt, setup, modo ----

// ---- includes: configuracao, posto, parametros, ramo, aparencia, artigos.variantes ----
#include "services/artigos/variantes.hpp"
#include "services/configuracao/aparencia.hpp"
#include "services/configuracao/parametros.hpp"
#include "services/configuracao/posto.hpp"
#include "services/configuracao/ramo.hpp"
// ---- end includes: configuracao, posto, parametros, ramo, aparencia, artigos.variantes ----

// ---- includes: other areas (add a block of your own below this line) ----

// ---- includes: impressao ----
#include "services/impressao/metodos.hpp"
// ---- end includes: impressao ----

// ---- includes: documentos, series ----
#include "services/documentos/creditaveis.hpp"
#include "services/documentos/series.hpp"
// ---- end includes: documentos, series ----

// ---- includes: entidades ----
#include "services/entidades/enderecos.hpp"
#include "services/entidades/entidades.hpp"
// ---- end includes: entidades ----

// ---- includes: promocoes, cupoes ----
#include "services/promocoes/cupoes.hpp"
#include "services/promocoes/promocoes.hpp"
// ---- end includes: promocoes, cupoes ----

// ---- includes: fidelizacao ----
#include "services/fidelizacao/metodos.hpp"
// ---- end includes: fidelizacao ----

// ---- includes: tesouraria ----
#include "services/tesouraria/contas.hpp"
#include "services/tesouraria/fluxo.hpp"
#include "services/tesouraria/movimentos.hpp"
// ---- end includes: tesouraria ----

// ---- includes: stock, lotes, inventario ----
#include "services/stock/inventario.hpp"
#include "services/stock/stock.hpp"
// ---- end includes: stock, lotes, inventario ----

// ---- includes: rh ----
#include "services/comissoes/comissoes.hpp"
#include "services/rh/metodos.hpp"
// ---- end includes: rh ----

// ---- includes: catalogo (artigos, tabelas, moedas) ----
#include "services/artigos/artigos.hpp"
#include "services/artigos/consulta.hpp"
#include "services/artigos/lote.hpp"
#include "services/artigos/resolver.hpp"
#include "services/fotos/fotos.hpp"
#include "services/tabelas/tabelas.hpp"
// ---- end includes: catalogo ----

// ---- end includes: other areas ----

namespace vormali {

namespace {

const MetodoTabela kMetodos[] = {
    // ---- method layer and audit ----
    {"auditoria.historico", metodo<auditoria_historico>},
    {"auditoria.listar", metodo<auditoria_listar>},
    {"auditoria.opcoes", metodo<auditoria_opcoes>},
    {"auditoria.verificar", metodo<auditoria_verificar>},
    // ---- end method layer and audit ----

    // ---- auth, sessions, security (auth.*, acessos.*, seguranca.*) ----
    {"acessos.listar", metodo<acessos_listar>},
    {"auth.bloquear", metodo<auth_bloquear>},
    {"auth.desbloquear", metodo<auth_desbloquear>},
    {"auth.login", metodo<auth_login>},
    {"auth.loginPin", metodo<auth_login_pin>},
    {"auth.logout", metodo<auth_logout>},
    {"seguranca.guardar", metodo<seguranca_guardar>},
    {"seguranca.obter", metodo<seguranca_obter>},
    {"seguranca.politica", metodo<seguranca_politica>},
    {"auth.doisPassosDesligar", metodo<auth_dois_passos_desligar>},
    {"auth.doisPassosEstado", metodo<auth_dois_passos_estado>},
    {"auth.doisPassosLigar", metodo<auth_dois_passos_ligar>},
    {"auth.doisPassosNovo", metodo<auth_dois_passos_novo>},
    {"auth.recuperarConcluir", metodo<auth_recuperar_concluir>},
    {"auth.recuperarVerificar", metodo<auth_recuperar_verificar>},
    {"utilizadores.doisPassosRepor", metodo<utilizadores_dois_passos_repor>},
    // ---- end auth, sessions, security ----

    // ---- utilizadores, perfis ----
    // (with the auth.* methods of device sessions, supervisor PIN and the own password and profile)
    {"auth.alterarSenha", metodo<auth_alterar_senha>},
    {"auth.autorizar", metodo<auth_autorizar>},
    {"auth.guardarPerfil", metodo<auth_guardar_perfil>},
    {"auth.perfil", metodo<auth_perfil>},
    {"auth.sessoes", metodo<auth_sessoes>},
    {"auth.terminarOutras", metodo<auth_terminar_outras>},
    {"auth.terminarSessao", metodo<auth_terminar_sessao>},
    {"perfis.eliminar", metodo<perfis_eliminar>},
    {"perfis.guardar", metodo<perfis_guardar>},
    {"perfis.listar", metodo<perfis_listar>},
    {"utilizadores.desbloquear", metodo<utilizadores_desbloquear>},
    {"utilizadores.guardar", metodo<utilizadores_guardar>},
    {"utilizadores.listar", metodo<utilizadores_listar>},
    {"utilizadores.redefinirSenha", metodo<utilizadores_redefinir_senha>},
    // ---- end utilizadores, perfis ----

    // ---- empresa, agt, setup ----
    {"agt.guardarCertificado", metodo<agt_guardar_certificado>},
    {"agt.importarChave", metodo<agt_importar_chave>},
    {"agt.info", metodo<agt_info>},
    {"empresa.guardar", metodo<empresa_guardar>},
    {"empresa.obter", metodo<empresa_obter>},
    {"setup.estado", metodo<setup_estado>},
    {"setup.inicializar", metodo<setup_inicializar>},
    // ---- end empresa, agt, setup ----

    // ---- configuracao, posto, parametros, ramo, aparencia, artigos.variantes ----
    {"aparencia.guardar", metodo<aparencia_guardar>},
    {"artigos.variantes", metodo<artigos_variantes>},
    {"parametros.modoGuardar", metodo<parametros_modo_guardar>},
    {"parametros.obter", metodo<parametros_obter>},
    {"parametros.opcoesGuardar", metodo<parametros_opcoes_guardar>},
    {"parametros.tipoGuardar", metodo<parametros_tipo_guardar>},
    {"posto.guardar", metodo<posto_guardar>},
    {"posto.obter", metodo<posto_obter>},
    {"posto.selecionar", metodo<posto_selecionar>},
    {"ramo.definir", metodo<ramo_definir>},
    {"ramo.obter", metodo<ramo_obter>},
    // ---- end configuracao, posto, parametros, ramo, aparencia, artigos.variantes ----

    // ---- other areas (add a block of your own below this line) ----

    // ---- impressao ----
    {"impressao.estado", metodo<impressao_estado>},
    // ---- end impressao ----

    // ---- documentos, series ----
    {"documentos.auxiliares", metodo<documentos_auxiliares>},
    {"documentos.creditavel", metodo<documentos_creditavel>},
    {"series.eliminar", metodo<series_eliminar>},
    {"series.estado", metodo<series_estado>},
    {"series.guardar", metodo<series_guardar>},
    {"series.listar", metodo<series_listar>},
    // ---- end documentos, series ----

    // ---- entidades ----
    {"entidades.eliminar", metodo<entidades_eliminar>},
    {"entidades.enderecoGuardar", metodo<entidades_endereco_guardar>},
    {"entidades.enderecos", metodo<entidades_enderecos>},
    {"entidades.guardar", metodo<entidades_guardar>},
    {"entidades.listar", metodo<entidades_listar>},
    {"entidades.lote", metodo<entidades_lote>},
    {"entidades.nifUsado", metodo<entidades_nif_usado>},
    {"entidades.obter", metodo<entidades_obter>},
    {"entidades.pendentes", metodo<entidades_pendentes>},
    // ---- end entidades ----

    // ---- promocoes, cupoes ----
    {"cupoes.validar", metodo<cupoes_validar>},
    {"promocoes.calcular", metodo<promocoes_calcular>},
    {"promocoes.cupaoGuardar", metodo<promocoes_cupao_guardar>},
    {"promocoes.listar", metodo<promocoes_listar>},
    {"promocoes.regraGuardar", metodo<promocoes_regra_guardar>},
    // ---- end promocoes, cupoes ----

    // ---- fidelizacao ----
    {"fidelizacao.ajustar", metodo<fidelizacao_ajustar>},
    {"fidelizacao.clientes", metodo<fidelizacao_clientes>},
    {"fidelizacao.config", metodo<fidelizacao_config>},
    {"fidelizacao.configGuardar", metodo<fidelizacao_config_guardar>},
    {"fidelizacao.movimentos", metodo<fidelizacao_movimentos>},
    {"fidelizacao.saldo", metodo<fidelizacao_saldo>},
    // ---- end fidelizacao ----

    // ---- tesouraria ----
    {"tesouraria.anular", metodo<tesouraria_anular>},
    {"tesouraria.centroGuardar", metodo<tesouraria_centro_guardar>},
    {"tesouraria.centros", metodo<tesouraria_centros>},
    {"tesouraria.contaGuardar", metodo<tesouraria_conta_guardar>},
    {"tesouraria.contas", metodo<tesouraria_contas>},
    {"tesouraria.fluxo", metodo<tesouraria_fluxo>},
    {"tesouraria.movimento", metodo<tesouraria_movimento>},
    {"tesouraria.porCentro", metodo<tesouraria_por_centro>},
    {"tesouraria.resumoMensal", metodo<tesouraria_resumo_mensal>},
    {"tesouraria.transferencia", metodo<tesouraria_transferencia>},
    // ---- end tesouraria ----

    // ---- stock, lotes, inventario ----
    {"artigos.componentes", metodo<artigos_componentes>},
    {"lotes.listar", metodo<lotes_listar>},
    {"saft.inventario", metodo<saft_inventario>},
    {"stock.listar", metodo<stock_listar>},
    {"stock.movimentos", metodo<stock_movimentos>},
    {"stock.recalcular", metodo<stock_recalcular>},
    // ---- end stock, lotes, inventario ----

    // ---- rh (with the comissoes.* methods) ----
    {"comissoes.lancar", metodo<comissoes_lancar>},
    {"comissoes.relatorio", metodo<comissoes_relatorio>},
    {"comissoes.taxaGuardar", metodo<comissoes_taxa_guardar>},
    {"comissoes.taxas", metodo<comissoes_taxas>},
    {"rh.adiantamento", metodo<rh_adiantamento>},
    {"rh.agregados", metodo<rh_agregados>},
    {"rh.alteracaoEliminar", metodo<rh_alteracao_eliminar>},
    {"rh.alteracaoGuardar", metodo<rh_alteracao_guardar>},
    {"rh.alteracoes", metodo<rh_alteracoes>},
    {"rh.anular", metodo<rh_anular>},
    {"rh.configGuardar", metodo<rh_config_guardar>},
    {"rh.ferias", metodo<rh_ferias>},
    {"rh.feriasGuardar", metodo<rh_ferias_guardar>},
    {"rh.funcionario", metodo<rh_funcionario>},
    {"rh.funcionarioGuardar", metodo<rh_funcionario_guardar>},
    {"rh.funcionarios", metodo<rh_funcionarios>},
    {"rh.honorarioAnular", metodo<rh_honorario_anular>},
    {"rh.honorarioPagar", metodo<rh_honorario_pagar>},
    {"rh.honorarioProcessar", metodo<rh_honorario_processar>},
    {"rh.honorarios", metodo<rh_honorarios>},
    {"rh.mapa", metodo<rh_mapa>},
    {"rh.pagar", metodo<rh_pagar>},
    {"rh.prestacaoEliminar", metodo<rh_prestacao_eliminar>},
    {"rh.prestacaoGuardar", metodo<rh_prestacao_guardar>},
    {"rh.prestacoes", metodo<rh_prestacoes>},
    {"rh.processamentos", metodo<rh_processamentos>},
    {"rh.processar", metodo<rh_processar>},
    {"rh.recibos", metodo<rh_recibos>},
    {"rh.simular", metodo<rh_simular>},
    {"rh.tabelaGuardar", metodo<rh_tabela_guardar>},
    {"rh.tabelas", metodo<rh_tabelas>},
    {"rh.vendedores", metodo<rh_vendedores>},
    // ---- end rh ----

    // ---- catalogo (artigos, tabelas, moedas) ----
    {"artigos.associarCodigo", metodo<artigos_associar_codigo>},
    {"artigos.codigo", metodo<artigos_codigo>},
    {"artigos.codigoUsado", metodo<artigos_codigo_usado>},
    {"artigos.eliminar", metodo<artigos_eliminar>},
    {"artigos.guardar", metodo<artigos_guardar>},
    {"artigos.listar", metodo<artigos_listar>},
    {"artigos.lote", metodo<artigos_lote>},
    {"artigos.obter", metodo<artigos_obter>},
    {"artigos.porIds", metodo<artigos_por_ids>},
    {"moedas.guardar", metodo<moedas_guardar>},
    {"moedas.listar", metodo<moedas_listar>},
    {"tabela.guardar", metodo<tabela_guardar>},
    {"tabelas", metodo<tabelas>},
    // ---- end catalogo ----

    // ---- end other areas ----
};

}  // namespace

const std::unordered_map<std::string_view, Corpo>& tabela_metodos() {
    static const auto tabela = [] {
        std::unordered_map<std::string_view, Corpo> t;
        for (const auto& m : kMetodos)
            if (!t.emplace(m.nome, m.corpo).second)
                throw std::logic_error("método registado duas vezes: " + std::string(m.nome));
        return t;
    }();
    return tabela;
}

const std::vector<RotaPrefixo>& rotas_prefixo() {
    // The order is part of the contract. Replace nullptr with the family's sub-dispatcher when it is built.
    static const std::vector<RotaPrefixo> rotas = {
        {"avencas.", nullptr},  // avencas_despachar
        {"modo.", modos_despachar},
        {"escola.", nullptr},  // escola_despachar
        {"tv.", nullptr},      // tv_despachar
        {"fotos.", fotos_despachar},
    };
    return rotas;
}

}  // namespace vormali
