// The daily summary's settings, methods, send and scheduled tick.
#include "services/resumo_email/resumo.hpp"

#include <algorithm>
#include <limits>

#include "core/config.hpp"
#include "core/config_membro.hpp"
#include "core/erro.hpp"
#include "core/estado.hpp"
#include "core/permissoes.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "services/partilha/email.hpp"
#include "services/resumo_email/conteudo.hpp"
#include "smtp/smtp.hpp"

namespace vormali {

namespace {

constexpr uint32_t kHoraMaxima = 23;

std::string juntar(const std::vector<std::string>& v) {
    std::string r;
    for (size_t i = 0; i < v.size(); ++i)
        r += (i ? ", " : "") + v[i];
    return r;
}

bool email_configurado(Estado& e) {
    const EmailCfg c = email_config_ler(e);
    return !c.servidor.empty() && email_valido(c.remetente);
}

json resposta_config(const ResumoCfg& c, bool configurado) {
    return {{"ativo", c.ativo},
            {"para", c.para},
            {"hora", c.hora},
            {"enviado", c.enviado ? json(*c.enviado) : json(nullptr)},
            {"email_configurado", configurado}};
}

}  // namespace

ResumoCfg resumo_cfg_de(const std::optional<std::string>& valor) {
    if (!valor) return {};
    const json v = json::parse(*valor, nullptr, false);
    if (!v.is_object()) return {};
    ResumoCfg c;
    if (auto it = v.find("ativo"); it != v.end()) {
        if (!it->is_boolean()) return {};
        c.ativo = it->get<bool>();
    }
    if (auto it = v.find("para"); it != v.end()) {
        if (!it->is_string()) return {};
        c.para = it->get<std::string>();
    }
    if (auto it = v.find("hora"); it != v.end()) {
        if (!it->is_number_integer() || (!it->is_number_unsigned() && it->get<int64_t>() < 0) ||
            it->get<uint64_t>() > std::numeric_limits<uint32_t>::max())
            return {};
        c.hora = static_cast<uint32_t>(it->get<uint64_t>());
    }
    if (auto it = v.find("enviado"); it != v.end()) {
        if (it->is_string())
            c.enviado = it->get<std::string>();
        else if (!it->is_null())
            return {};
    }
    return c;
}

std::string resumo_cfg_json(const ResumoCfg& c) {
    // Written by hand: the members keep this order.
    return "{\"ativo\":" + json(c.ativo).dump() + ",\"para\":" + json(c.para).dump() +
           ",\"hora\":" + std::to_string(c.hora) +
           ",\"enviado\":" + (c.enviado ? json(*c.enviado).dump() : std::string("null")) + "}";
}

ResumoCfg resumo_cfg_ler(Estado& e) {
    return resumo_cfg_de(config_ler(*e.pool, kChaveResumoEmail));
}

void resumo_cfg_guardar(Estado& e, const ResumoCfg& c) {
    config_guardar(*e.pool, kChaveResumoEmail, resumo_cfg_json(c));
}

json resumo_config(Estado& e) {
    exigir_permissao(e, "relatorios.ver");
    const ResumoCfg c = resumo_cfg_ler(e);
    return resposta_config(c, email_configurado(e));
}

json resumo_guardar(Estado& e, const GuardarResumoIn& in) {
    exigir_permissao(e, "sistema.configuracoes");
    ResumoCfg c = resumo_cfg_ler(e);
    const std::vector<std::string> para = lista_emails(in.para);
    if (in.ativo) {
        if (para.empty()) throw erro_msg("Indique o email para onde vai o resumo.");
        email_preparar(e);  // only its refusal matters here
    }
    c.ativo = in.ativo;
    c.para = juntar(para);
    c.hora = std::min(in.hora.value_or(c.hora), kHoraMaxima);
    resumo_cfg_guardar(e, c);
    // The reply tells of the save that was made; it asks for no other permission, so a caller who may save
    // is never told of a failure after the settings changed.
    return resposta_config(c, email_configurado(e));
}

json resumo_enviar(Estado& e) {
    exigir_permissao(e, "sistema.configuracoes");
    const ResumoCfg c = resumo_cfg_ler(e);
    const std::vector<std::string> para = lista_emails(c.para);
    if (para.empty()) throw erro_msg("Indique primeiro o email para onde vai o resumo.");
    enviar_resumo_diario(e, para);
    return {{"ok", true}, {"mensagem", "Resumo enviado para " + juntar(para) + "."}};
}

std::string enviar_resumo_diario(Estado& e, const std::vector<std::string>& para) {
    const ContaEmail conta = email_preparar(e);
    ResumoEmail r = construir_resumo_diario(e);
    // The settings' copy addresses do not receive the summary.
    return email_enviar(
        mensagem_da_conta(conta, para, {}, std::move(r.assunto), std::move(r.texto), std::move(r.html)));
}

void verificar_resumo_email(Estado& e) {
    // One reading of the clock for both the hour and the day: "%Y-%m-%dT%H:%M:%S".
    const std::string agora_local = data_hora_iso(agora());
    const std::string hoje = agora_local.substr(0, 10);
    const uint32_t hora = static_cast<uint32_t>(std::stoi(agora_local.substr(11, 2)));

    const ResumoCfg c = resumo_cfg_ler(e);
    if (!c.ativo || hora < c.hora || c.enviado == hoje) return;
    const std::vector<std::string> para = lista_emails(c.para);
    if (para.empty()) return;
    enviar_resumo_diario(e, para);
    // Only `enviado` changes: a save made while the summary went out stays as it was saved.
    config_guardar_membro(*e.pool, kChaveResumoEmail, "enviado", hoje);
}

}  // namespace vormali
