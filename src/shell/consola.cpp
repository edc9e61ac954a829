// The console entrance.
#include "shell/consola.hpp"

#include <iostream>
#include <optional>
#include <string>

#include "core/pedido_json.hpp"
#include "metodos/rotear.hpp"

namespace vormali {

namespace {

constexpr const char* kNaoEChamada = "o pedido deve ser um objecto {\"method\", \"params\"}";

}  // namespace

std::string responder_linha(Estado& e, const std::string& linha) {
    json resposta;
    try {
        // A blank line is no call either: it gets the same answer, so every line read has its reply line.
        if (linha.find_first_not_of(" \t\r") == std::string::npos) throw Erro::json(kNaoEChamada);
        // A key written twice (two "method"s) is refused by the reader, not settled by the last one.
        json pedido = ler_json_pedido(linha, "a linha");
        if (!pedido.is_object()) throw Erro::json(kNaoEChamada);
        auto m = pedido.find("method");
        if (m == pedido.end() || !m->is_string()) throw Erro::json("falta o campo \"method\"");
        std::string metodo = m->get<std::string>();
        auto p = pedido.find("params");
        json params = p == pedido.end() ? json(nullptr) : std::move(*p);
        // The key the caller made for this call and keeps (a sale's), as the window's "rpc" takes it.
        std::optional<std::string> chave;
        if (auto i = pedido.find("id"); i != pedido.end() && !i->is_null()) {
            if (!i->is_string() || i->get_ref<const std::string&>().empty())
                throw Erro::json("o campo \"id\" tem de ser um texto");
            chave = i->get<std::string>();
        }
        // The reply's own text goes out as it is: {"ok": VALUE} is written around it.
        return "{\"ok\":" + rotear_chamada_resposta(e, metodo, std::move(params), chave).em_texto() + "}";
    } catch (...) {
        resposta = {{"erro", erro_de_excecao(std::current_exception()).texto()}};
    }
    return resposta.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

// Reads one line without its '\n'. Only the first kTamanhoPedidoMaximo + 1 bytes are kept: the rest of a
// longer line is read and dropped, and what is kept is still too long for the reader, which refuses it. False
// at the end of the input with nothing read.
bool ler_linha(std::istream& entrada, std::string& linha) {
    linha.clear();
    std::streambuf* b = entrada.rdbuf();
    bool lido = false;
    for (;;) {
        int c = b->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            entrada.setstate(std::ios::eofbit);
            return lido;
        }
        lido = true;
        if (c == '\n') return true;
        if (linha.size() <= kTamanhoPedidoMaximo) linha.push_back(static_cast<char>(c));
    }
}

}  // namespace

void correr_consola(Estado& e, std::istream& entrada, std::ostream& saida) {
    std::string linha;
    while (ler_linha(entrada, linha))
        saida << responder_linha(e, linha) << '\n' << std::flush;
}

}  // namespace vormali
