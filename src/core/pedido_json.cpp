// The one reader of request JSON: every entrance parses through it, so every entrance has the same limits.
#include "core/pedido_json.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/erro.hpp"

namespace vormali {

namespace {

// Thrown from the parser's callback to stop at the first container past the limit, without building it.
struct FundoDemais {};
// Thrown from the parser's callback at the second occurrence of a key in one object.
struct ChaveRepetida {
    std::string chave;
};

}  // namespace

json ler_json_pedido(std::string_view texto, std::string_view nome, ChavesRepetidas repetidas) {
    // The keys met so far in each open container, innermost last (none for an array).
    std::vector<std::optional<std::set<std::string>>> abertos;
    const bool recusar = repetidas == ChavesRepetidas::recusar;
    auto limite = [&](int profundidade, json::parse_event_t evento, json& valor) {
        switch (evento) {
            case json::parse_event_t::object_start:
            case json::parse_event_t::array_start:
                // `profundidade` counts the containers around the one that starts.
                if (profundidade >= kProfundidadeJsonMaxima) throw FundoDemais{};
                if (recusar) {
                    if (evento == json::parse_event_t::object_start)
                        abertos.emplace_back(std::set<std::string>());
                    else
                        abertos.emplace_back(std::nullopt);
                }
                break;
            case json::parse_event_t::object_end:
            case json::parse_event_t::array_end:
                if (recusar && !abertos.empty()) abertos.pop_back();
                break;
            case json::parse_event_t::key:
                if (recusar && !abertos.empty() && abertos.back()) {
                    std::string chave = valor.get<std::string>();
                    if (!abertos.back()->insert(chave).second) throw ChaveRepetida{std::move(chave)};
                }
                break;
            case json::parse_event_t::value:
                break;
        }
        return true;
    };
    if (texto.size() > kTamanhoPedidoMaximo) throw Erro::json("o pedido tem mais de 4 MiB");
    // The parser would take a NUL byte for the end of the text and ignore what follows it.
    if (texto.find('\0') != std::string_view::npos)
        throw Erro::json(std::string(nome) + " contém um byte nulo");
    try {
        return json::parse(texto.begin(), texto.end(), limite);
    } catch (const FundoDemais&) {
        throw Erro::json("o pedido tem mais de " + std::to_string(kProfundidadeJsonMaxima) +
                         " níveis de listas e objectos");
    } catch (const ChaveRepetida& r) {
        throw Erro::json("duplicate field `" + r.chave + "`");
    } catch (const json::parse_error& e) {
        // e.byte: the position (from 1) of the last byte read, one past the end when the text ends too soon.
        throw Erro::json(std::string(nome) + " não é JSON válido (posição " + std::to_string(e.byte) + ")");
    } catch (const json::out_of_range&) {
        // A number too large for a double (1e400): the parser names it in English only.
        throw Erro::json(std::string(nome) + " tem um número fora do intervalo");
    }
}

}  // namespace vormali
