// "impressao.estado": the station's receipt-printer settings and the operating system's print queues.
#include "services/impressao/metodos.hpp"

#include <system_error>

#include "core/erro.hpp"
#include "core/permissoes.hpp"
#include "core/processo.hpp"
#include "core/utf8.hpp"
#include "services/impressao/escpos.hpp"

namespace vormali {

void exigir_posto_local() {
    const std::string origem = origem_pedido();
    // Only these two origins are refused and any other text passes, so a new kind of remote origin
    // has to be added here to be kept out.
    if (origem == "internet" || origem == "api")
        throw erro_msg("A impressora, a gaveta e o visor só se usam a partir de um posto da rede local.");
}

std::vector<std::string> filas_de_lpstat(std::string_view saida) {
    std::vector<std::string> filas;
    size_t i = 0;
    while (i < saida.size()) {
        size_t fim_linha = saida.find('\n', i);
        if (fim_linha == std::string_view::npos) fim_linha = saida.size();
        const std::string_view linha = saida.substr(i, fim_linha - i);
        // Steps over the line break. After a last line without one, `i` ends up past the text and
        // the loop stops.
        i = fim_linha + 1;
        // The first white-space-separated word of the line.
        size_t p = 0, inicio = std::string_view::npos;
        // `q` runs ahead by one whole character while `p` stays at the start of the current one,
        // so on leaving the loop `p` is the end of the word. For "  fila1 accepting", `inicio` is
        // 2 and `p` stops at 7, which gives "fila1"; a word that reaches the end of the line
        // leaves `p` at the line's size.
        while (p < linha.size()) {
            size_t q = p;
            const bool branco = espaco_unicode(proximo_caracter(linha, q));
            if (inicio == std::string_view::npos && !branco) inicio = p;
            if (inicio != std::string_view::npos && branco) break;
            p = q;
        }
        if (inicio != std::string_view::npos) filas.emplace_back(linha.substr(inicio, p - inicio));
    }
    return filas;
}

json impressao_estado(Estado& e) {
    exigir_posto_local();
    sessao_atual(e);
    const ConfigEscpos c = ler_config_escpos(e);
    std::vector<std::string> filas;
    try {
        // The child process is created inside the try block because a failure to start it is
        // treated as an empty list, and the settings are still reported.
        ProcessoFilho lpstat({"lpstat", "-a"});
        lpstat.esperar();
        filas = filas_de_lpstat(lpstat.saida());
    } catch (const std::system_error&) {
        // No "lpstat" on this computer: no queues to offer.
    }
    return json{{"config",
                 {{"ativo", c.ativo},
                  {"ligacao", c.ligacao},
                  {"destino", c.destino},
                  {"colunas", c.colunas},
                  {"cortar", c.cortar},
                  {"acentos", c.acentos},
                  {"gaveta", c.gaveta},
                  {"pino", c.pino}}},
                {"impressoras", filas},
                {"sistema", kSistemaOperativo}};
}

}  // namespace vormali
