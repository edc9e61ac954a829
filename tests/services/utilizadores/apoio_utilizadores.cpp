/*
 * Writes users straight into the database, rebuilds a login's session from the stored row, and
 * plays a remote device against the session registry. A device registers its token before each
 * call or login, keeps the session cell it gets back, and hands that cell to the method through
 * the request context. The cell is shared with the registry, so a session ended elsewhere is seen
 * by the device without another call.
 */
#include "services/utilizadores/apoio_utilizadores.hpp"

#include <gtest/gtest.h>

#include "core/permissoes.hpp"
#include "metodos/executar.hpp"
#include "services/auth/senhas.hpp"

namespace vormali::teste {

int64_t criar_utilizador(Estado& e, const NovoUtilizador& u) {
    std::optional<std::string> pin_hash;
    if (u.pin) pin_hash = hash_senha(*u.pin);
    // The insert and the id are taken on one held connection, since the last id belongs to the
    // connection that inserted.
    auto c = e.pool->obter();
    c->executar(
        "INSERT INTO utilizadores (nome, login, senha_hash, perfil, ativo, pin_hash, permissoes, "
        "limite_desconto) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        u.login, u.login, hash_senha(u.senha), u.perfil, u.ativo ? 1 : 0, pin_hash, u.permissoes,
        u.limite_desconto);
    return c->ultimo_id();
}

Sessao sessao_de(Estado& e, int64_t id) {
    auto l = e.pool->linha("SELECT * FROM utilizadores WHERE id = ?", id);
    if (!l) throw std::runtime_error("utilizador inexistente");
    Sessao s;
    s.id = id;
    s.nome = (*l)["nome"].get<std::string>();
    s.login = (*l)["login"].get<std::string>();
    s.perfil = (*l)["perfil"].get<std::string>();
    std::optional<std::string> propria;
    // NULL passes on as no own list, whereas "[]" is text and passes on as an own list that is
    // empty.
    if ((*l)["permissoes"].is_string()) propria = (*l)["permissoes"].get<std::string>();
    auto [nivel, lista] = carregar_permissoes(*e.pool, s.perfil, propria);
    s.nivel = nivel;
    s.permissoes = lista;
    s.limite_desconto = (*l)["limite_desconto"].get<double>();
    s.mudar_senha = (*l)["mudar_senha"] == 1;
    if ((*l)["armazem_id"].is_number_integer()) s.armazem_id = (*l)["armazem_id"].get<int64_t>();
    return s;
}

Aparelho::Aparelho(std::string token, std::string user_agent)
    : token_(std::move(token)), user_agent_(std::move(user_agent)) {}

EntradaRegistada Aparelho::registar(Estado& e) {
    ChamadaAparelho c;
    c.endereco = "192.168.1.50";
    c.posto = "Balcão";
    c.posto_id = 1;
    c.local = "Rede da loja";
    c.user_agent = user_agent_;
    auto r = registo_sessoes(e).registar_chamada(token_, c);
    // Kept so that sessao() can look at the cell after the call; before the first registration it
    // answers nullopt.
    celula_ = r.sessao;
    return r;
}

json Aparelho::chamar(Estado& e, std::string_view metodo, const json& params) {
    auto r = registar(e);
    ContextoPedido ctx;
    ctx.posto = carregar_posto(e, 1);
    ctx.id_publico = r.id_publico;
    ctx.sessao = r.sessao;
    // The destructor tells the registry after the method has run, also when it throws, so a login
    // or logout inside the call is noted.
    struct Notar {
        Estado& e;
        std::string token;
        ~Notar() { registo_sessoes(e).notar_utilizador(token); }
    } notar{e, token_};
    return executar_com_contexto(ctx, e, metodo, params);
}

std::string Aparelho::erro_de(Estado& e, std::string_view metodo, const json& params) {
    try {
        json r = chamar(e, metodo, params);
        // An unexpected success is recorded as a failure without stopping the test; exceptions
        // other than Erro pass through to the caller.
        ADD_FAILURE() << std::string(metodo) << " devia falhar e respondeu " << r.dump();
        return {};
    } catch (const Erro& erro) {
        return erro.texto();
    }
}

void Aparelho::entrar(Estado& e, const Sessao& s) {
    auto r = registar(e);
    {
        // The lock covers just the write and is released before the registry is called.
        std::lock_guard<std::mutex> l(r.sessao->m);
        r.sessao->sessao = s;
    }
    registo_sessoes(e).notar_utilizador(token_);
}

std::optional<Sessao> Aparelho::sessao() {
    if (!celula_) return std::nullopt;
    std::lock_guard<std::mutex> l(celula_->m);
    return celula_->sessao;
}

std::string Aparelho::id_publico() const {
    return id_publico_sessao(token_);
}

}  // namespace vormali::teste
