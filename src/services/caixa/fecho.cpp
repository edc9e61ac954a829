// The Z close of the station's cash session.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "auditoria/selo.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/escrita.hpp"
#include "core/ganchos.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/texto.hpp"
#include "services/caixa/caixa.hpp"
#include "services/caixa/resumo.hpp"

namespace vormali {

namespace {

constexpr const char* kSemCaixa = "Não há caixa aberto.";
constexpr const char* kMotivoCopia = "Cópia no fecho de caixa";

// A denomination key: white space around it, an optional sign and decimal digits within 64 bits.
std::optional<int64_t> ler_denominacao(std::string_view chave) {
    const auto nao_espaco = [](char ch) { return ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r'; };
    auto ini = std::find_if(chave.begin(), chave.end(), nao_espaco);
    auto fim = std::find_if(chave.rbegin(), chave.rend(), nao_espaco).base();
    if (ini >= fim) return std::nullopt;
    std::string_view t(&*ini, static_cast<size_t>(fim - ini));
    if (t.front() == '+') t.remove_prefix(1);
    if (t.empty() || t.front() == '+') return std::nullopt;
    int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    return v;
}

struct Contado {
    int64_t total = 0;
    std::optional<std::string> contagem;
};

Contado contar_numerario(const FecharIn& in) {
    Contado r;
    if (in.centimos && *in.centimos < 0) throw erro_msg("O valor contado não pode ser negativo.");
    const int64_t centimos = in.centimos.value_or(0);
    if ((!in.contagem || in.contagem->empty()) && centimos == 0) {
        if (!in.valor_contado) throw erro_msg("Indique o numerário contado (por notas e moedas ou o total).");
        r.total = *in.valor_contado;
        return r;
    }
    json guardada = json::object();
    if (in.contagem)
        for (const auto& [chave, quantidade] : *in.contagem) {  // ascending byte order of the keys
            auto d = ler_denominacao(chave);
            if (!d) throw erro_msg("Nota ou moeda inválida: " + chave);
            if (std::find(std::begin(kDenominacoes), std::end(kDenominacoes), *d) == std::end(kDenominacoes))
                throw erro_msg("Não há notas nem moedas de " + std::to_string(*d) + " Kz.");
            if (quantidade < 0) throw erro_msg("As quantidades contadas não podem ser negativas.");
            if (quantidade == 0) continue;
            int64_t valor = 0;
            if (__builtin_mul_overflow(*d * 100, quantidade, &valor) ||
                __builtin_add_overflow(r.total, valor, &r.total))
                throw erro_msg("As quantidades contadas são grandes demais.");
            const std::string k = std::to_string(*d);
            guardada[k] = guardada.value(k, int64_t{0}) + quantidade;
        }
    if (centimos > 0) {
        if (__builtin_add_overflow(r.total, centimos, &r.total))
            throw erro_msg("As quantidades contadas são grandes demais.");
        guardada[kChaveCentimos] = centimos;
    }
    if (!guardada.empty()) r.contagem = guardada.dump();
    return r;
}

}  // namespace

json caixa_fechar(Estado& e, const FecharIn& in) {
    Sessao s = exigir_permissao(e, "pos.fecho_caixa");
    const int64_t posto = posto_atual(e).id;
    if (!sessao_caixa_aberta(*e.pool->obter(), posto)) throw erro_msg(kSemCaixa);
    const Contado contado = contar_numerario(in);
    if (contado.total < 0) throw erro_msg("O valor contado não pode ser negativo.");
    json modos = json::object();
    if (in.contado_modos)
        for (const auto& [codigo, valor] : *in.contado_modos)
            if (codigo != "NU" && valor >= 0) modos[codigo] = valor;
    const std::optional<std::string> contado_modos =
        modos.empty() ? std::nullopt : std::optional<std::string>(modos.dump());
    const bool cego = fecho_cego_do_posto(e);

    auto tx = iniciar_transacao(*e.pool);
    // The open session is found again inside the transaction and closed only while still open: of two closes
    // of one session, the second finds none and takes no Z number.
    const auto sessao = sessao_caixa_aberta(tx.conexao(), posto);
    if (!sessao) throw erro_msg(kSemCaixa);
    const int64_t numero_z = *tx->valor<int64_t>(
        "SELECT COALESCE(MAX(numero_z), 0) + 1 FROM caixa_sessoes WHERE posto_id IS ?", posto);
    const int64_t alteradas = tx->executar(
        "UPDATE caixa_sessoes SET estado = 'FECHADA', fechada_em = ?, valor_contado = ?, numero_z = ?, "
        "contagem = ?, contado_modos = ?, cego = ?, fechada_por = ?, observacoes = ? "
        "WHERE id = ? AND estado = 'ABERTA'",
        agora_iso(), contado.total, numero_z, contado.contagem, contado_modos, cego ? 1 : 0, s.id,
        texto_aparado_opcional(in.observacoes), *sessao);
    if (alteradas != 1) throw erro_msg(kSemCaixa);
    // The summary and the audit row on the close's own connection, before its commit: a close is never
    // answered as failed after it happened.
    json resumo = resumo_caixa(e, tx.conexao(), *sessao);
    const int64_t diferenca = contado.total - resumo.at("numerario_esperado").get<int64_t>();
    // The summary the till read during the session came from running totals: the close counts in full, and
    // says where the two disagree (the close's own figures are the full count's).
    if (auto onde = diferenca_totais_caixa(tx.conexao(), *sessao, resumo))
        std::fprintf(stderr,
                     "Caixa: os totais acumulados da sessão %lld diferem da contagem completa (%s).\n",
                     static_cast<long long>(*sessao), onde->c_str());
    registar_auditoria_simples(tx.conexao(), s.id, "FECHO_CAIXA",
                               "Z n.º " + std::to_string(numero_z) + " (sessão " + std::to_string(*sessao) +
                                   "): contado " + formatar_centimos(contado.total) + ", diferença " +
                                   formatar_centimos(diferenca));
    tx.confirmar();

    // The backup of the close copies what is committed: it is made once the close is. Its failure leaves the
    // close standing, and the reply says so.
    if (!e_posto_cliente(config_rede_actual(e)))
        apos_confirmar([&e](json& resposta) {
            try {
                ganchos(e).fazer_copia_seguranca(e, kMotivoCopia);
            } catch (...) {
                const std::string texto = erro_de_excecao(std::current_exception()).texto();
                std::fprintf(stderr, "Cópia de segurança (%s) falhou: %s\n", kMotivoCopia, texto.c_str());
                juntar_aviso(resposta,
                             "O fecho de caixa foi guardado, mas a cópia de segurança falhou: " + texto);
            }
        });
    return resumo;
}

}  // namespace vormali
