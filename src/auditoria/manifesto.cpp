// The manifest of the auditoria area: the audit's own methods, and the label of configuration changes.
#include "auditoria/manifesto.hpp"

#include "auditoria/metodos.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {.nome = "auditoria.historico",
     .corpo = metodo<auditoria_historico>,
     .texto = metodo_texto<auditoria_historico_texto>},
    {.nome = "auditoria.listar",
     .corpo = metodo<auditoria_listar>,
     .texto = metodo_texto<auditoria_listar_texto>},
    {"auditoria.opcoes", metodo<auditoria_opcoes>},
    {"auditoria.verificar", metodo<auditoria_verificar>},
};

constexpr RotuloEntidade kEntidades[] = {
    {"config", "Configurações"},
};

// Columns many areas' tables share.
constexpr RotuloCampo kCampos[] = {
    {"nif", "NIF"},
    {"ativo", "activo"},
    {"custo", "custo"},
    {"codigo", "código"},
    {"telefone", "telefone"},
    {"descricao", "descrição"},
    {"referencia", "referência"},
    {"armazem_id", "loja"},
};

// When a row was last touched is no change of its own.
constexpr std::string_view kCamposIgnorados[] = {"alterado_em", "atualizado_em", "actualizado_em"};

// The seal's bookmark ("auditoria.ultimo_selo") moves with every sealed row.
constexpr std::string_view kConfigNaoAuditada[] = {"auditoria."};

}  // namespace

constinit const Manifesto manifesto_auditoria{.area = "auditoria",
                                              .metodos = kMetodos,
                                              .entidades = kEntidades,
                                              .campos = kCampos,
                                              .campos_ignorados = kCamposIgnorados,
                                              .config_nao_auditada = kConfigNaoAuditada};

}  // namespace vormali
