// The client station's side of the station protocol: one method call carried to the server station named in
// the network settings, sealed with the network key, and the server's answer brought back; the refresh of the
// current station from the server; the session a forwarded session method answers with.
//
// Every exchange opens its own connection (5 s to connect per address, 30 s to write, 60 s to read) and asks
// the server to close it after the reply. The work is blocking: callers run it on their own thread.
//
// Thread-safe: the process token is made once; the salt cache (server address -> salt) is behind one lock,
// held only for one lookup or one update, never across network work. Nothing else is shared between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/estado.hpp"
#include "core/json.hpp"
#include "core/papel_rede.hpp"

namespace vormali {

// The server's address as connected to: the settings' `servidor` completed with the port (`porta`, 7799 for
// 0), after making sure it resolves. Throws Erro Msg "Endereço do servidor inválido (" + address + "): " +
// the resolver's text, or "Endereço do servidor inválido: " + address when it resolves to nothing.
std::string endereco_servidor(const Config& config);

// One HTTP/1.1 exchange with the server: "GET" of "/rede/info" (no body) or "POST" of "/" with `corpo`. The
// reply is read until the server closes; its status is not looked at: the body, read as JSON, is returned.
// Throws Erro Msg with the texts "Sem ligação ao servidor ", "Falha a falar com o servidor: ", "Resposta do
// servidor interrompida: ", "Resposta do servidor ilegível." and "O servidor respondeu de forma inesperada: "
// (+ the status line), or endereco_servidor's.
json pedido_servidor(const Config& config, std::string_view verbo, const std::optional<std::string>& corpo);

// What a call whose reply was lost, and that the server has not answered since, fails with: one that carries
// its caller's key (a sale's), which may be asked again under it, and any other.
inline constexpr const char* kSemRespostaVenda =
    "Sem resposta do servidor: a venda pode ter ficado registada. Não a registe de novo: quando o servidor "
    "voltar, confirme-a outra vez e o posto mostra o que ficou feito, sem a fazer duas vezes.";
inline constexpr const char* kSemRespostaPedido =
    "Sem resposta do servidor: não se sabe se o pedido ficou feito. Quando o servidor voltar, veja se ficou "
    "feito antes de o pedir de novo.";

// Carries one call to the server as the station (`posto_id`, `descricao_posto`) and returns the `dados` of a
// successful answer (null when absent). The salt is fetched from the server's information document once per
// address and process; a plain "Chave de rede inválida" answer is retried once with the salt fetched again.
// Every attempt of the call goes under one request id, each with a new stamp; the server carries an id out at
// most once. The id is `chave` when the caller gives one (the key it made for that operation and keeps with
// it, a sale's: 22 characters of URL-safe Base64, else "Chave do pedido inválida."), a new one otherwise: a
// call is never matched to another by what it holds. A refusal of the request as stamped before the server
// started (kRecusaAnteriorAoArranque: nothing was done) is sent again once. When the whole request was
// written and its reply is lost (cut, unreadable, not come within the read wait), the server may have
// carried it out: the request is sent again under its id until the server answers it (with the outcome it
// recorded, or by carrying it out now) or the wait to insist runs out, and then fails with
// kSemRespostaVenda (with a key: the caller asks again under it, or asks kMetodoDesfecho, to learn what
// became of it) or kSemRespostaPedido. Every request names this program's lasting identity (a file
// "aparelho" of the data folder), which owns the records of its requests across restarts. Throws Erro: the
// exchange's texts, the server's own `erro` ("Erro no servidor." when it gives none), "O servidor tem uma
// versão antiga do Vormali (sem rede cifrada). ...", "Resposta do servidor ilegível (a chave de rede é
// diferente?).", "A resposta do servidor não corresponde ao pedido.", the JSON reader's error, or the texts
// above.
json encaminhar_chamada(Estado& e, const Config& config, std::string_view metodo, const json& params,
                        int64_t posto_id, const std::string& descricao_posto,
                        const std::optional<std::string>& chave = std::nullopt);

// How long this state's calls wait for the server: to read one reply (60 s), and, once a reply was lost, to
// keep sending the request again under its id until the server answers it (30 s).
struct EsperasCliente {
    std::chrono::milliseconds leitura{60000};
    std::chrono::milliseconds insistir{30000};
};
// Replaces the waits of this state's forwarded calls (tests shorten them).
void definir_esperas_cliente(Estado& e, EsperasCliente esperas);

// The connection test of a client role: "setup.estado" forwarded with these settings as the station. The
// settings cell is not touched, so calls of other threads keep the saved settings meanwhile.
json testar_ligacao_servidor(Estado& e, const Config& config, const Posto& posto);

// On a client station, asks the server for the current station ("posto.obter"), stores it as this station's
// and returns it; on any other station returns the current station unchanged. Throws the forwarding error
// (the station then is unchanged).
Posto posto_obter_local(Estado& e);

// The value as a signed 64-bit integer, or none when it is not an integer of that range (a number with a
// fraction, a text...).
std::optional<int64_t> inteiro_64(const json& valor);

// The session a session method answered with: an object by its names or an array of the eleven values in
// order; `id`, `nome`, `login`, `perfil`, `permissoes` and `limite_desconto` required. None when the value is
// not a session (null included).
std::optional<Sessao> ler_sessao(const json& valor);

}  // namespace vormali
