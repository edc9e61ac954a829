// Customers and suppliers (found again by type and tax number, or by name under the generic number), users
// (found again by login; a new one arrives inactive, as a cashier, with a provisional password) and the
// series prefix of the stations and the default series, kept off the imported numbers.
#include <algorithm>
#include <cctype>

#include "core/texto.hpp"
#include "services/auth/senhas.hpp"
#include "services/documentos/numeracao_importada.hpp"
#include "services/importar/etapas.hpp"
#include "services/utilizadores/utilizadores.hpp"

namespace vormali {

namespace {

// The same number is also written out inside the matching query of etapa_entidades, so both have
// to change together.
constexpr const char* kNifGenerico = "999999999";
constexpr size_t kTamanhoSenhaProvisoria = 12;

// What differs between customers and suppliers. The pointer to member picks the map to fill, which
// lets etapa_entidades run one loop for both.
struct TipoEntidade {
    const char* letra;
    std::string_view conjunto;
    bool (*opcao)(const Opcoes&);
    std::unordered_map<std::string, int64_t> MapasImportacao::*mapa;
    const char* rotulo;
};

const TipoEntidade kTiposEntidade[] = {
    {"C", "clientes", [](const Opcoes& o) { return o.clientes.valor; }, &MapasImportacao::clientes,
     "Clientes"},
    {"F", "fornecedores", [](const Opcoes& o) { return o.fornecedores.valor; },
     &MapasImportacao::fornecedores, "Fornecedores"},
};

// The personal data of the entity, each column kept when the source gives nothing.
void dados_pessoais(Transacao& tx, const LinhaOrigem& l, int64_t entidade) {
    // A second phone equal to the main one is dropped, so the same number is not stored twice and
    // the existing telefone2 is kept.
    auto telefone2 = coluna_origem(l, {"Telemovel", "Telefone2", "Movel"});
    if (telefone2 && telefone2 == coluna_origem(l, {"Telefone"})) telefone2.reset();
    std::optional<std::string> sexo;
    if (auto s = coluna_origem(l, {"Sexo", "Genero"})) {
        // Only the first letter counts, so "feminino" gives F. Anything other than F or M leaves
        // the stored value unchanged.
        const std::string m = maiusculas_unicode(s->substr(0, 1));
        if (m == "F" || m == "M") sexo = m;
    }
    tx->executar(
        "UPDATE entidades SET pessoa_contacto = COALESCE(?, pessoa_contacto), telefone2 = COALESCE(?, "
        "telefone2), "
        "data_nascimento = COALESCE(?, data_nascimento), sexo = COALESCE(?, sexo), "
        "documento_identificacao = COALESCE(?, documento_identificacao), "
        "nacionalidade = COALESCE(?, nacionalidade), profissao = COALESCE(?, profissao) WHERE id = ?",
        coluna_origem(l, {"PessoaContacto", "Contacto", "Responsavel"}), telefone2,
        data_origem(l, {"DataNascimento", "DataNasc"}), sexo,
        coluna_origem(l, {"N_BI", "BI", "NumeroBI", "Passaporte", "DocIdentificacao"}),
        coluna_origem(l, {"Nacionalidade"}), coluna_origem(l, {"Profissao"}), entidade);
}

// Accepts four to eight ASCII digits: "1234" passes, "123" and "12 34" do not.
bool pin_valido(const std::string& pin) {
    return pin.size() >= 4 && pin.size() <= 8 &&
           std::all_of(pin.begin(), pin.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

// Each named source row ends as the fixed entity 1, an entity already stored, or a new one. The
// personal data and the id map are then handled alike for all three.
void etapa_entidades(ContextoEtapa& c) {
    for (const auto& tipo : kTiposEntidade) {
        const auto& linhas = c.conjuntos[tipo.conjunto];
        const bool opcao = tipo.opcao(c.opcoes);
        auto& mapa = c.mapas.*tipo.mapa;
        int64_t contador = 0;
        for (const auto& l : linhas) {
            // Kept as text, because it serves as the map key and as part of id_origem. A row
            // without one is still imported but cannot be found through the map.
            const auto id_origem =
                texto_origem(l, {"IdCliente", "IdFornecedor", "IdEntidade", "Id", "Codigo"});
            const auto nome =
                coluna_origem(l, {"Nome", "NomeCliente", "NomeFornecedor", "Designacao", "EntidadeNome"});
            if (!nome) continue;
            const std::string nif =
                coluna_origem(l, {"NIF", "Contribuinte", "NContribuinte", "NumContribuinte"})
                    .value_or(kNifGenerico);
            int64_t entidade;
            // A final consumer under the generic number is entity 1, not a new customer. The test
            // comes before the option check, so the mapping exists even when customers are not
            // being imported.
            if (nif == kNifGenerico && minusculas_unicode(*nome).find("consumidor") != std::string::npos) {
                entidade = 1;
            } else {
                if (!opcao) continue;
                // An entity with a real tax number is matched by that number whatever its name,
                // and one stored under the generic number by its exact name. Type 'A' matches for
                // customers and suppliers alike.
                auto existente = c.tx->valor<int64_t>(
                    "SELECT id FROM entidades WHERE (tipo = ?1 OR tipo = 'A') AND ((nif = ?2 AND nif <> "
                    "'999999999') OR (nif = '999999999' AND nome = ?3)) LIMIT 1",
                    tipo.letra, nif, *nome);
                if (existente) {
                    entidade = *existente;
                } else {
                    // Only new entities are counted; a repeated import that finds them all reports
                    // zero.
                    ++contador;
                    // Limits the discount to a valid percentage: 150 becomes 100 and -5 becomes 0.
                    const double desconto =
                        std::clamp(numero_origem(l, {"Desconto"}).value_or(0.0), 0.0, 100.0);
                    // The origin mark carries the type letter, so customer 12 is "C:12" and
                    // supplier 12 is "F:12" and the two cannot be confused.
                    c.tx->executar(
                        "INSERT INTO entidades (tipo, nome, nif, endereco, localidade, provincia, telefone, "
                        "email, "
                        "desconto, limite_credito, id_origem) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        tipo.letra, *nome, nif, coluna_origem(l, {"Endereco", "Morada"}),
                        coluna_origem(l, {"Localidade", "Cidade", "Municipio"}),
                        coluna_origem(l, {"Provincia"}),
                        coluna_origem(l, {"Telefone", "Telemovel", "Contacto"}), coluna_origem(l, {"Email"}),
                        desconto,
                        centimos_origem(numero_origem(l, {"LimiteCredito", "Plafond"}).value_or(0.0)),
                        id_origem ? std::optional<std::string>(std::string(tipo.letra) + ":" + *id_origem)
                                  : std::nullopt);
                    entidade = c.tx->ultimo_id();
                }
            }
            // Also runs for entities that were found, whose name, address and credit limit stay as
            // stored.
            dados_pessoais(c.tx, l, entidade);
            // Several source ids may lead to one entity, so the map's size counts source ids and
            // not entities.
            if (id_origem) mapa[*id_origem] = entidade;
        }
        if (opcao && !linhas.empty()) contar_importados(c.rel.contagens, tipo.rotulo, contador);
    }
}

// Shared by preparar_credenciais and etapa_utilizadores, so both agree on which rows are users.
std::optional<std::string> login_origem(const LinhaOrigem& linha) {
    return coluna_origem(linha, {"Usuario", "Login", "NomeUsuario", "Utilizador"});
}

std::vector<std::optional<CredenciaisPreparadas>> preparar_credenciais(
    const std::vector<LinhaOrigem>& linhas) {
    // Sized to the input up front, so that entry i belongs to row i even when rows without a login
    // are passed over.
    std::vector<std::optional<CredenciaisPreparadas>> r(linhas.size());
    for (size_t i = 0; i < linhas.size(); ++i) {
        if (!login_origem(linhas[i])) continue;
        CredenciaisPreparadas p;
        p.senha = gerar_senha_provisoria(kTamanhoSenhaProvisoria);
        p.senha_hash = hash_senha_bloqueante(p.senha);
        // A PIN that fails the check is left out and the user is still prepared with a password.
        if (auto pin = coluna_origem(linhas[i], {"CodPin", "Pin"}); pin && pin_valido(*pin))
            p.pin_hash = hash_senha_bloqueante(*pin);
        r[i] = std::move(p);
    }
    return r;
}

// Users already present are only mapped, never altered: their password, profile and active state
// stay as they are. New ones take their credentials from what preparar_credenciais produced
// earlier.
void etapa_utilizadores(ContextoEtapa& c) {
    const auto& linhas = c.conjuntos["utilizadores"];
    int64_t contador = 0;
    for (size_t i = 0; i < linhas.size(); ++i) {
        const auto& l = linhas[i];
        const auto login = login_origem(l);
        if (!login) continue;
        const auto id_origem = inteiro_origem(l, {"IdUsuario", "Id"});
        // Letter case is ignored, so "Ana" finds "ana". Two source rows differing only in case
        // become one user, the second being mapped to the first.
        auto utilizador =
            c.tx->valor<int64_t>("SELECT id FROM utilizadores WHERE login = ? COLLATE NOCASE", *login);
        if (!utilizador) {
            // Whatever the source says, an imported user is a cashier who cannot sign in until an
            // administrator activates him ("utilizadores.guardar"), and then must change the provisional
            // password.
            const auto& cred = c.credenciais.at(i).value();
            c.tx->executar(
                "INSERT INTO utilizadores (nome, login, senha_hash, perfil, ativo, pin_hash, id_origem, "
                "mudar_senha) VALUES (?, ?, ?, 'CAIXA', 0, ?, ?, 1)",
                coluna_origem(l, {"Nome", "NomeCompleto"}).value_or(*login), *login, cred.senha_hash,
                cred.pin_hash,
                id_origem ? std::optional<std::string>(std::to_string(*id_origem)) : std::nullopt);
            utilizador = c.tx->ultimo_id();
            // The readable password goes to the report, as the table receives only its hash and it
            // could not be recovered later.
            c.rel.senhas.emplace_back(*login, cred.senha);
            ++contador;
        }
        if (id_origem) c.mapas.utilizadores[*id_origem] = *utilizador;
    }
    if (linhas.empty()) return;
    contar_importados(c.rel.contagens, "Utilizadores", contador);
    // The warning points to the password list, so it is added only when this run created someone.
    if (contador > 0)
        c.rel.avisos.emplace_back(std::string_view(
            "Os utilizadores importados ficaram inactivos, com o perfil CAIXA e senhas provisórias (listadas "
            "abaixo): active-os e reveja perfis e permissões em Utilizadores."));
}

// Works in two passes, stations first and default series second. The order matters because a
// series that loses its default falls back on the station prefixes, which must already be settled.
void etapa_prefixo_posto(ContextoEtapa& c) {
    // Every station, not station 1 only: a station without a prefix numbers "FR 2026/1" as the earlier
    // system did, and `numero_doc` is unique. A prefix that would meet an imported number is replaced too.
    // The examples name this year's series, as the next documents will.
    const std::string ano = hoje_iso().substr(0, 4);
    // Looked up once, before any update; every station changed below receives this same prefix.
    const std::string livre = prefixo_livre_da_historia(c.tx.conexao());
    const json postos = c.tx->linhas("SELECT id, descricao, serie_prefixo FROM postos ORDER BY id");
    for (const json& p : postos) {
        const int64_t id = p["id"];
        // A null prefix is treated as an empty one, and both lead to a replacement.
        const std::string prefixo =
            p["serie_prefixo"].is_string() ? p["serie_prefixo"].get<std::string>() : "";
        // A prefix that is set and meets no imported number is left alone, so a shop's own choice
        // survives.
        if (!prefixo.empty() && !numero_importado_do_prefixo(c.tx.conexao(), prefixo)) continue;
        c.tx->executar("UPDATE postos SET serie_prefixo = ? WHERE id = ?", livre, id);
        std::string posto = "Posto#" + std::to_string(id);
        // Station 1 is named by its number alone, others with their description as well, as in
        // "Posto#2 (Bar)".
        if (id != 1 && p["descricao"].is_string()) posto += " (" + p["descricao"].get<std::string>() + ")";
        // With prefix "Q" in 2026 the example reads "FR Q2026/1".
        c.rel.avisos.push_back("As novas séries do " + posto + " passam a usar o prefixo \"" + livre +
                               "\" (ex.: FR " + livre + ano +
                               "/1) para não colidirem com a numeração do SARDUP.");
    }

    // A default series is chosen before any station's prefix counts: one whose numbers would meet the
    // history (a shop's own "2026" made before importing "FR 2026/1") stops being the default, and its type
    // falls back on the automatic series of each station's prefix, made safe above.
    const std::string exemplo =
        c.tx->valor<std::string>("SELECT serie_prefixo FROM postos ORDER BY id LIMIT 1").value_or(livre) +
        ano;
    // Only series marked as default are examined, since those are the ones picked ahead of a
    // station's prefix. The list is read in full before the loop changes the flag it filters on.
    const json padrao =
        c.tx->linhas("SELECT id, tipo_codigo, serie FROM series WHERE padrao = 1 ORDER BY tipo_codigo, id");
    for (const json& s : padrao) {
        const std::string tipo = s["tipo_codigo"];
        const std::string serie = s["serie"];
        // Returns the imported number that the series would meet, which the warning quotes; none
        // means the series can stay the default.
        const auto importado = numero_importado_da_serie(c.tx.conexao(), tipo, serie);
        if (!importado) continue;
        // Only the flag is cleared. The series itself remains and can be marked as default again.
        c.tx->executar("UPDATE series SET padrao = 0 WHERE id = ?", s["id"]);
        c.rel.avisos.push_back("A série " + serie + " de " + tipo +
                               " deixou de ser a série por defeito: os seus números chegariam aos do SARDUP "
                               "(ex.: " +
                               *importado + "). Os documentos de " + tipo +
                               " passam a usar a série automática do ano de cada posto (ex.: " + tipo + " " +
                               exemplo +
                               "/1), ou a que marcar como série por defeito em AGT e fiscal → Séries.");
    }
}

// ---------------------------------------------------------------------------------------------------------
// Verification lines 3 and 4.

std::optional<json> conferir_clientes(Transacao&, const Opcoes& o, const MapasImportacao& m,
                                      const ConjuntosLidos& cj) {
    // Compares source rows with mapped source ids, not with table rows. A row without a name or
    // id, or one repeating an id, therefore appears as a difference, while customers found from an
    // earlier import still count.
    if (!o.clientes.valor || cj["clientes"].empty()) return std::nullopt;
    return linha_conferencia("Clientes", "n", static_cast<int64_t>(cj["clientes"].size()),
                             static_cast<int64_t>(m.clientes.size()));
}

std::optional<json> conferir_fornecedores(Transacao&, const Opcoes& o, const MapasImportacao& m,
                                          const ConjuntosLidos& cj) {
    // Same comparison as for customers, against the supplier map; no line when the option is off
    // or the set is empty.
    if (!o.fornecedores.valor || cj["fornecedores"].empty()) return std::nullopt;
    return linha_conferencia("Fornecedores", "n", static_cast<int64_t>(cj["fornecedores"].size()),
                             static_cast<int64_t>(m.fornecedores.size()));
}

}  // namespace vormali
