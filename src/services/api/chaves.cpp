// API keys and their methods.
#include "services/api/chaves.hpp"

#include <algorithm>

#include "auditoria/selo.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/api/enderecos.hpp"

namespace vormali {

namespace {

// Issues, edits, renews and revokes API keys, and decides which permissions a key can carry.
// Creation and editing both build an `EntradaChave`, and `validar_chave_api` turns it into the
// `ValoresChave` that is written, so one set of rules covers both. The database gets a key's
// prefix and SHA-256 hash; the full text leaves only in the answer that creates or renews it.
// Every `api_chave_*` method checks the caller's permission first, then reads, writes and audits
// inside one transaction that it confirms last. `permissoes_efectivas` narrows a key's stored list
// by what its user holds.
constexpr PermissaoChave kPermissoes[] = {
    {"api.artigos", "Ler artigos, preços e tabelas", "Leitura"},
    {"api.stock", "Ler existências e movimentos de stock", "Leitura"},
    {"api.entidades", "Ler clientes e fornecedores", "Leitura"},
    {"api.documentos", "Ler documentos (vendas, compras, recibos)", "Leitura"},
    {"api.custos", "Ver preços de custo e margens", "Leitura"},
    {"relatorios.ver", "Resumos de vendas", "Leitura"},
    {"sistema.saft", "Exportar o SAF-T", "Leitura"},
    {"artigos.criar", "Criar artigos", "Artigos e entidades"},
    {"artigos.editar", "Alterar artigos e preços", "Artigos e entidades"},
    {"clientes", "Criar e alterar clientes", "Artigos e entidades"},
    {"fornecedores", "Criar e alterar fornecedores", "Artigos e entidades"},
    {"vendas.fatura_recibo", "Emitir Factura/Recibo (FR)", "Vendas"},
    {"vendas.fatura", "Emitir Factura (FT) e Guia de Transporte (GT)", "Vendas"},
    {"vendas.proforma", "Emitir Proforma, Orçamento e Nota de Encomenda", "Vendas"},
    {"vendas.nota_credito", "Emitir Nota de Crédito", "Vendas"},
    {"vendas.nota_debito", "Emitir Nota de Débito", "Vendas"},
    {"tesouraria.recibo", "Emitir Recibos de cliente", "Vendas"},
    {"pos.alterar_preco", "Vender com preço diferente do da ficha", "Vendas"},
    {"pos.desconto", "Vender com desconto", "Vendas"},
    {"vendas.limite_credito", "Vender acima do limite de crédito do cliente", "Vendas"},
    {"documentos.anular", "Anular documentos", "Vendas"},
    {"stock.entrada", "Entradas de stock", "Stock e compras"},
    {"stock.saida", "Saídas de stock e consumo interno", "Stock e compras"},
    {"stock.transferencia", "Transferências entre armazéns", "Stock e compras"},
    {"compras.fatura", "Documentos de compra (V/Factura…)", "Stock e compras"},
};

// The caller needs this to manage keys. It is absent from `kPermissoes`, so `validar_chave_api`
// refuses it in a key's list and `permissoes_efectivas` drops it.
constexpr std::string_view kPermissao = "sistema.api";
// Exactly 62 characters; the rejection test in `gerar_chave_api` uses that number, so the two must
// change together.
constexpr std::string_view kAlfabeto = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Bounds the new texts tried when the database reports a uniqueness violation.
constexpr int kTentativas = 5;

// The dot is part of the test: "api.stock" passes, while "api" and "sistema.api" do not. Codes
// that pass are scopes of the key itself and are not compared with a user's permissions.
bool e_ambito_api(std::string_view codigo) {
    return codigo.substr(0, 4) == "api.";
}

// What is stored for a key once its input is checked.
struct ValoresChave {
    std::string nome;
    int64_t utilizador_id = 0;
    std::optional<int64_t> posto_id;
    std::string permissoes;  // compact JSON array
    // Normalised list of addresses, or none when the input was absent or blank.
    std::optional<std::string> ips;
    std::optional<std::string> expira_em;
    int64_t limite_minuto = 120;
    bool ativa = true;
};

// The input of a creation or an edit, once merged with the stored row for an edit.
struct EntradaChave {
    std::string nome;
    int64_t utilizador_id = 0;
    std::optional<int64_t> posto_id;
    std::vector<std::string> permissoes;
    bool permissoes_dadas = true;  // the caller gave the list (only then is it checked against the caller)
    std::optional<std::string> ips;
    std::optional<std::string> expira_em;
    // None becomes 120 in `validar_chave_api`.
    std::optional<int64_t> limite_minuto;
    bool ativa = true;
    // Set by `api_chave_guardar`; it lifts the refusal of an expiry date already past.
    bool edicao = false;
};

// Users below level 3 may act only on keys that run as themselves. Renewal applies it too, since
// it hands out a working text.
void exigir_dono_ou_administrador(const Sessao& s, int64_t utilizador_id) {
    if (utilizador_id != s.id && s.nivel < 3)
        throw erro_msg("Só um administrador cria chaves em nome de outro utilizador.");
}

// Throws at the first rule broken, with the message for the user, and writes nothing. It takes the
// transaction's connection, so the user and station it looks up are read in the same transaction
// as the write that follows.
ValoresChave validar_chave_api(Conexao& c, const Sessao& s, const EntradaChave& in) {
    ValoresChave v;
    // Trimming comes first, so a name made of spaces counts as empty; 80 characters pass and 81 do
    // not.
    v.nome = aparar(in.nome);
    if (v.nome.empty() || numero_caracteres(v.nome) > 80)
        throw erro_msg("Dê um nome à chave (ex.: «Loja online»), até 80 caracteres.");

    // An unknown user gives no value and an inactive one gives something other than 1; both end in
    // the same refusal.
    auto ativo = c.valor<int64_t>("SELECT ativo FROM utilizadores WHERE id = ?", in.utilizador_id);
    if (!ativo || *ativo != 1) throw erro_msg("Escolha um utilizador activo: a chave age em nome dele.");
    exigir_dono_ou_administrador(s, in.utilizador_id);
    v.utilizador_id = in.utilizador_id;

    if (in.posto_id) {
        // The test is whether a row came back, not what its id is.
        if (!c.valor<int64_t>("SELECT id FROM postos WHERE id = ?", *in.posto_id))
            throw erro_msg("O posto escolhido não existe.");
        v.posto_id = in.posto_id;
    }

    std::vector<std::string> lista;
    for (const std::string& codigo : in.permissoes) {
        if (!e_permissao_de_chave(codigo))
            throw erro_msg("Permissão desconhecida para chaves de API: " + codigo);
        // Drops repeats and keeps the order of first appearance: api.stock, clientes, api.stock is
        // stored as api.stock, clientes.
        if (std::find(lista.begin(), lista.end(), codigo) == lista.end()) lista.push_back(codigo);
    }
    if (lista.empty()) throw erro_msg("Escolha pelo menos uma permissão para a chave.");
    // A caller cannot hand out a permission they lack, except the "api." scopes. An edit that
    // leaves the list out skips this, so renaming a key does not require holding all it already
    // carries.
    if (in.permissoes_dadas)
        for (const std::string& codigo : lista)
            if (!e_ambito_api(codigo) && !tem_permissao(s.permissoes, codigo))
                throw erro_msg("Não pode dar à chave uma permissão que não tem: " + codigo + ".");
    // `ler_permissoes_guardadas` reads this same form back: an array holding nothing but strings.
    v.permissoes = json(lista).dump();

    if (in.ips) {
        const std::string ips = aparar(*in.ips);
        if (!ips.empty()) {
            // The result holds either the parsed list or an error text. The parsed list serves
            // only as a check here, because what is stored is rebuilt from the items' text.
            auto lida = ler_lista_enderecos(ips);
            if (auto* erro = std::get_if<std::string>(&lida)) throw erro_msg(*erro);
            // The normal form: the items joined by ", ".
            std::string normal;
            for (const std::string& item : itens_lista_enderecos(ips))
                normal += (normal.empty() ? "" : ", ") + item;
            v.ips = normal;
        }
    }

    if (in.expira_em) {
        const std::string data = aparar(*in.expira_em);
        if (!data.empty()) {
            if (!data_iso_valida(data)) throw erro_msg("Validade inválida (AAAA-MM-DD).");
            // Dates in AAAA-MM-DD order correctly as plain text. Today is accepted for a new key;
            // an edit may keep a past date, so an expired key can still be changed.
            if (!in.edicao && data < hoje_iso()) throw erro_msg("A validade já passou.");
            v.expira_em = data;
        }
    }
    // Out-of-range values are pulled to the nearest bound instead of refused: -5 becomes 0 and
    // 200000 becomes 100000.
    v.limite_minuto = std::clamp<int64_t>(in.limite_minuto.value_or(120), 0, 100000);
    v.ativa = in.ativa;
    return v;
}

std::string hash_chave(const std::string& texto) {
    return hex_minusculo(sha256(texto));
}

}  // namespace

// The span views a static array, so it stays valid for the whole run and keeps the table's order.
std::span<const PermissaoChave> permissoes_chave() {
    return kPermissoes;
}

bool e_permissao_de_chave(std::string_view codigo) {
    return std::any_of(std::begin(kPermissoes), std::end(kPermissoes),
                       [&](const PermissaoChave& p) { return p.codigo == codigo; });
}

// An unknown code comes back unchanged, so a stored code no longer in the table can still be
// displayed.
std::string rotulo_permissao_chave(std::string_view codigo) {
    for (const PermissaoChave& p : kPermissoes)
        if (p.codigo == codigo) return std::string(p.rotulo);
    return std::string(codigo);
}

ContextoPedido contexto_da_chave(const ChaveAutenticada& chave) {
    ContextoPedido ctx;
    ctx.api_chave_id = chave.chave_id;
    ctx.posto = chave.posto;
    ctx.sessao->sessao = chave.sessao;
    return ctx;
}

// Produces "qx_" followed by 48 random characters, 51 in all.
std::string gerar_chave_api() {
    std::string r = "qx_";
    while (r.size() < 51) {
        const Bytes b = bytes_aleatorios(4);
        const uint32_t n =
            (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
        // The top six bits give 0 to 63. Drawing again on 62 and 63 keeps all 62 characters
        // equally likely, where a remainder would favour the first two.
        const uint32_t i = n >> 26;
        if (i >= 62) continue;
        r.push_back(kAlfabeto[i]);
    }
    return r;
}

// With a key holding api.stock, clientes and vendas.fatura and a user holding just clientes, the
// result is api.stock and clientes. A permission taken from the user is thus gone the next time
// this is computed, with the stored key untouched.
std::vector<std::string> permissoes_efectivas(const std::vector<std::string>& da_chave,
                                              const std::vector<std::string>& do_utilizador) {
    std::vector<std::string> r;
    for (const std::string& c : da_chave)
        if (e_permissao_de_chave(c) && (e_ambito_api(c) || tem_permissao(do_utilizador, c))) r.push_back(c);
    return r;
}

// Anything unreadable yields an empty list, never a partial one: a null, broken JSON, a non-array,
// or a single element that is not a string. Damaged data therefore grants nothing.
std::vector<std::string> ler_permissoes_guardadas(const std::optional<std::string>& texto) {
    if (!texto) return {};
    try {
        json j = json::parse(*texto);
        if (!j.is_array()) return {};
        std::vector<std::string> r;
        for (const auto& c : j) {
            if (!c.is_string()) return {};
            r.push_back(c.get<std::string>());
        }
        return r;
    } catch (...) {
        return {};
    }
}

// The order decides: a revoked key is also inactive and must still show REVOGADA. The expiry day
// itself counts as valid, so a key expiring on 2030-05-10 turns EXPIRADA on 2030-05-11.
std::string estado_chave(bool revogada, bool ativa, const std::optional<std::string>& expira_em) {
    if (revogada) return "REVOGADA";
    if (!ativa) return "INACTIVA";
    if (expira_em && !expira_em->empty() && *expira_em < hoje_iso()) return "EXPIRADA";
    return "ACTIVA";
}

json api_chave_criar(Estado& e, const ChaveApiIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    EntradaChave entrada{.nome = in.nome,
                         .utilizador_id = in.utilizador_id,
                         .posto_id = in.posto_id,
                         .permissoes = in.permissoes,
                         .ips = in.ips,
                         .expira_em = in.expira_em,
                         .limite_minuto = in.limite_minuto,
                         .ativa = in.ativa.value_or(true)};
    auto tx = iniciar_transacao(*e.pool);
    const ValoresChave v = validar_chave_api(tx.conexao(), s, entrada);
    // Only a uniqueness violation leads to another text; any other database error goes up to the
    // caller. After five collisions the method throws without confirming.
    for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
        const std::string chave = gerar_chave_api();
        // "qx_" plus the first 8 random characters: enough to recognise a key in the audit text
        // without revealing it.
        const std::string prefixo = chave.substr(0, 11);
        try {
            tx->executar(
                "INSERT INTO api_chaves (nome, prefixo, hash, utilizador_id, posto_id, permissoes, ips, "
                "limite_minuto, expira_em, ativa, criado_por) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                v.nome, prefixo, hash_chave(chave), v.utilizador_id, v.posto_id, v.permissoes, v.ips,
                v.limite_minuto, v.expira_em, static_cast<int64_t>(v.ativa ? 1 : 0), s.id);
        } catch (const Erro& erro) {
            if (violacao_unicidade(erro)) continue;
            throw;
        }
        // Read straight after the insert, before the audit call can insert a row of its own and
        // change the last id.
        const int64_t id = tx->ultimo_id();
        registar_auditoria_simples(tx.conexao(), s.id, "API_CHAVE",
                                   "Chave de API criada: " + v.nome + " (" + prefixo + "…)");
        tx.confirmar();
        return json{{"id", id}, {"prefixo", prefixo}, {"chave", chave}};
    }
    throw erro_msg("Não foi possível gerar uma chave única. Tente de novo.");
}

// Absent fields take the stored values, and the merged whole is validated again. Even a simple
// rename is therefore refused if, say, the key's user has since become inactive.
json api_chave_guardar(Estado& e, const ChaveGuardarIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    if (!in.id) throw erro_msg("Falta o identificador da chave.");
    auto tx = iniciar_transacao(*e.pool);
    auto linha = tx->linha(
        "SELECT nome, utilizador_id, posto_id, permissoes, ips, limite_minuto, expira_em, ativa, revogada_em "
        "FROM api_chaves WHERE id = ?",
        *in.id);
    if (!linha) throw Erro::nao_encontrado();
    const json& l = *linha;
    if (!l["revogada_em"].is_null()) throw erro_msg("Uma chave revogada não se altera: crie uma chave nova.");
    auto texto = [&](const char* nome) -> std::optional<std::string> {
        return l[nome].is_null() ? std::nullopt : std::optional<std::string>(l[nome].get<std::string>());
    };
    EntradaChave entrada;
    entrada.edicao = true;
    entrada.nome = in.nome ? *in.nome : l["nome"].get<std::string>();
    entrada.utilizador_id = in.utilizador_id ? *in.utilizador_id : l["utilizador_id"].get<int64_t>();
    entrada.posto_id =
        in.posto_id
            ? in.posto_id
            : (l["posto_id"].is_null() ? std::nullopt : std::optional<int64_t>(l["posto_id"].get<int64_t>()));
    entrada.permissoes_dadas = in.permissoes.has_value();
    // An unreadable stored list arrives empty and is refused by the validation, so such a key can
    // be saved only by supplying a new list.
    entrada.permissoes = in.permissoes ? *in.permissoes : ler_permissoes_guardadas(texto("permissoes"));
    // Absent keeps the stored value, while an empty text clears it, because validation turns blank
    // into none. The expiry date works the same way.
    entrada.ips = in.ips ? in.ips : texto("ips");
    entrada.expira_em = in.expira_em ? in.expira_em : texto("expira_em");
    entrada.limite_minuto =
        in.limite_minuto ? in.limite_minuto : std::optional<int64_t>(l["limite_minuto"].get<int64_t>());
    entrada.ativa = in.ativa ? *in.ativa : l["ativa"].get<int64_t>() != 0;
    const ValoresChave v = validar_chave_api(tx.conexao(), s, entrada);
    tx->executar(
        "UPDATE api_chaves SET nome = ?, utilizador_id = ?, posto_id = ?, permissoes = ?, ips = ?, "
        "limite_minuto = ?, expira_em = ?, ativa = ? WHERE id = ?",
        v.nome, v.utilizador_id, v.posto_id, v.permissoes, v.ips, v.limite_minuto, v.expira_em,
        static_cast<int64_t>(v.ativa ? 1 : 0), *in.id);
    registar_auditoria_simples(tx.conexao(), s.id, "API_CHAVE", "Chave de API alterada: " + v.nome);
    tx.confirmar();
    return json{{"id", *in.id}};
}

// Replaces prefix and hash in the same row, so the previous text stops matching while the id,
// permissions, limit, expiry and active flag stay. An inactive or expired key remains so after
// renewal.
json api_chave_renovar(Estado& e, const IdChaveIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    auto tx = iniciar_transacao(*e.pool);
    auto linha = tx->linha("SELECT nome, revogada_em, utilizador_id FROM api_chaves WHERE id = ?", in.id);
    if (!linha) throw Erro::nao_encontrado();
    if (!(*linha)["revogada_em"].is_null())
        throw erro_msg("Uma chave revogada não se renova: crie uma chave nova.");
    // Renewing hands out the key's text: the same rule as making a key for another user.
    exigir_dono_ou_administrador(s, (*linha)["utilizador_id"].get<int64_t>());
    const std::string nome = (*linha)["nome"].get<std::string>();
    for (int tentativa = 0; tentativa < kTentativas; ++tentativa) {
        const std::string chave = gerar_chave_api();
        const std::string prefixo = chave.substr(0, 11);
        try {
            tx->executar("UPDATE api_chaves SET prefixo = ?, hash = ? WHERE id = ?", prefixo,
                         hash_chave(chave), in.id);
        } catch (const Erro& erro) {
            if (violacao_unicidade(erro)) continue;
            throw;
        }
        registar_auditoria_simples(tx.conexao(), s.id, "API_CHAVE",
                                   "Segredo da chave de API renovado: " + nome + " (" + prefixo + "…)");
        tx.confirmar();
        return json{{"id", in.id}, {"prefixo", prefixo}, {"chave", chave}};
    }
    throw erro_msg("Não foi possível gerar uma chave única. Tente de novo.");
}

// Revocation keeps the row and is final here: editing and renewing both refuse a row with
// `revogada_em` set.
json api_chave_revogar(Estado& e, const IdChaveIn& in) {
    const Sessao s = exigir_permissao(e, kPermissao);
    auto tx = iniciar_transacao(*e.pool);
    // The null test makes a second revocation fail, which preserves the first one's date.
    auto nome =
        tx->valor<std::string>("SELECT nome FROM api_chaves WHERE id = ? AND revogada_em IS NULL", in.id);
    if (!nome) throw erro_msg("A chave não existe ou já foi revogada.");
    tx->executar("UPDATE api_chaves SET ativa = 0, revogada_em = ? WHERE id = ?", agora_iso(), in.id);
    registar_auditoria_simples(tx.conexao(), s.id, "API_CHAVE", "Chave de API revogada: " + *nome);
    tx.confirmar();
    return json{{"id", in.id}};
}

}  // namespace vormali
