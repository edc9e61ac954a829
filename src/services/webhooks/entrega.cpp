// One attempt of one webhook delivery: the notice built from the data as they are now, its signature, the
// POST on the blocking pool, the outcome and the retry schedule recorded.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/config.hpp"
#include "core/cripto.hpp"
#include "core/db.hpp"
#include "core/execucao.hpp"
#include "core/http.hpp"
#include "core/ligacao.hpp"
#include "core/ligar_tcp.hpp"
#include "core/relogio.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "core/utf8.hpp"
#include "services/webhooks/webhooks.hpp"

namespace vormali {

namespace {

constexpr uint64_t kTempoPedidoSegundos = 15;
// One attempt, whole: a receiver that drips its reply holds its delivery no longer than this.
constexpr std::chrono::milliseconds kPrazoTentativa{15'000};
// Of a reply only the status and the start of the body matter (the error text keeps 200 characters).
constexpr uint64_t kCorpoRespostaLido = 65'536;
constexpr uint64_t kLimiteRespostaLida = 2 * 65'536;
constexpr size_t kCaracteresCorpoErro = 200;

// Waits by the attempts made before the failed one (0 to 6); the 8th failure is final.
constexpr std::array<int64_t, 7> kEsperasMinutos = {1, 5, 15, 30, 60, 180, 360};

json dados_documento(Conexao& c, int64_t id) {
    auto doc = c.linha(
        "SELECT d.id, d.numero_doc, d.tipo_codigo, t.descricao AS tipo_descricao, t.grupo, d.data_emissao, "
        "d.data_hora, d.entidade_id, d.entidade_nome, d.entidade_nif, d.total_liquido, d.total_iva, d.total, "
        "d.valor_pendente, d.estado, d.motivo_anulacao, d.referencia, d.hash_controlo, d.posto_id, "
        "d.armazem_id, d.api_chave_id FROM documentos d JOIN tipos_documento t ON t.codigo = d.tipo_codigo "
        "WHERE d.id = ?",
        id);
    if (!doc) return nullptr;
    (*doc)["linhas"] = c.linhas(
        "SELECT linha, artigo_id, referencia, descricao, quantidade, unidade, preco_unitario, desconto_pct, "
        "taxa_iva_pct, valor_liquido, valor_iva, total, lote FROM documento_linhas WHERE documento_id = ? "
        "ORDER BY linha",
        id);
    (*doc)["url"] = "/api/v1/documentos/" + std::to_string(id);
    return *doc;
}

json dados_stock(Conexao& c, int64_t id) {
    auto art = c.linha("SELECT id, referencia, codigo_barras, descricao FROM artigos WHERE id = ?", id);
    if (!art) return nullptr;
    // A reservation is a line of an order note in force; a note without a warehouse reserves in warehouse 1.
    constexpr const char* kReservas =
        "FROM documento_linhas l JOIN documentos d ON d.id = l.documento_id WHERE l.artigo_id = ?1 AND "
        "d.tipo_codigo = 'NE' AND d.estado = 'N' AND COALESCE(d.armazem_id, 1) = a.id";
    auto linhas =
        c.linhas(std::string("SELECT a.id AS armazem_id, a.nome AS armazem, (SELECT s.quantidade FROM "
                             "stock s WHERE s.artigo_id = ?1 AND s.armazem_id = a.id) AS quantidade, "
                             "(SELECT SUM(l.quantidade) ") +
                     kReservas +
                     ") AS reservado FROM armazens a WHERE EXISTS (SELECT 1 FROM stock s WHERE "
                     "s.artigo_id = ?1 AND s.armazem_id = a.id) OR EXISTS (SELECT 1 " +
                     kReservas + ") ORDER BY a.id",
                 id);
    json armazens = json::array();
    for (json& l : linhas) {
        const double quantidade = l["quantidade"].is_number() ? l["quantidade"].get<double>() : 0.0;
        const double reservado = l["reservado"].is_number() ? l["reservado"].get<double>() : 0.0;
        l["quantidade"] = quantidade;
        l["reservado"] = reservado;
        l["disponivel"] = quantidade - reservado;
        armazens.push_back(std::move(l));
    }
    json r = *art;
    r["quantidade"] = somar_campo_aviso(armazens, "quantidade");
    r["reservado"] = somar_campo_aviso(armazens, "reservado");
    r["disponivel"] = somar_campo_aviso(armazens, "disponivel");
    r["armazens"] = std::move(armazens);
    return r;
}

json dados_artigo(Conexao& c, int64_t id) {
    auto art = c.linha(
        "SELECT a.id, a.referencia, a.codigo_barras, a.descricao, a.tipo, a.preco1, a.preco2, a.preco3, "
        "a.preco4, t.percentagem AS taxa_iva, a.promo_desconto, a.promo_inicio, a.promo_fim, a.ativo, "
        "a.alterado_em FROM artigos a JOIN taxas_iva t ON t.id = a.taxa_iva_id WHERE a.id = ?",
        id);
    if (!art) return nullptr;
    json& a = *art;
    const double preco1 = a["preco1"].is_number() ? a["preco1"].get<double>() : 0.0;
    const double taxa = a["taxa_iva"].is_number() ? a["taxa_iva"].get<double>() : 0.0;
    a["preco1_iva"] = arredondar(preco1 * (1.0 + taxa / 100.0));
    a["ativo"] = a["ativo"].is_number_integer() && a["ativo"].get<int64_t>() == 1;
    a["url"] = "/api/v1/artigos/" + std::to_string(id);
    return a;
}

// The display text of an error that ended a request.
std::string texto_da_falha(std::exception_ptr ex) {
    return erro_texto(erro_de_excecao(ex));
}

// One address of this machine's interfaces with the length of its network's prefix.
struct EnderecoLocal {
    boost::asio::ip::address endereco;
    unsigned prefixo = 0;
};

unsigned bits_da_mascara(const sockaddr* mascara, unsigned maximo) {
    if (mascara == nullptr) return maximo;
    const uint8_t* b = nullptr;
    size_t n = 0;
    if (mascara->sa_family == AF_INET) {
        b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mascara)->sin_addr);
        n = 4;
    } else if (mascara->sa_family == AF_INET6) {
        b = reinterpret_cast<const sockaddr_in6*>(mascara)->sin6_addr.s6_addr;
        n = 16;
    } else {
        return maximo;
    }
    unsigned bits = 0;
    for (size_t i = 0; i < n; ++i)
        bits += static_cast<unsigned>(__builtin_popcount(b[i]));
    return std::min(bits, maximo);
}

// This machine's own addresses, on every interface (public ones included), with their networks: a receiver
// there is this machine, and one elsewhere on those networks is on its local network.
std::vector<EnderecoLocal> enderecos_desta_maquina() {
    std::vector<EnderecoLocal> r;
    ifaddrs* lista = nullptr;
    if (::getifaddrs(&lista) != 0) return r;
    for (ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            r.push_back({boost::asio::ip::address_v4(ntohl(a->sin_addr.s_addr)),
                         bits_da_mascara(i->ifa_netmask, 32)});
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto* a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            boost::asio::ip::address_v6::bytes_type b;
            std::memcpy(b.data(), a->sin6_addr.s6_addr, b.size());
            r.push_back(
                {boost::asio::ip::address_v6(b, a->sin6_scope_id), bits_da_mascara(i->ifa_netmask, 128)});
        }
    }
    ::freeifaddrs(lista);
    return r;
}

// Whether the two addresses (of one family) share their first `prefixo` bits. A prefix of 0 says nothing of a
// network and matches nothing.
template <class Bytes>
bool mesma_rede(const Bytes& a, const Bytes& b, unsigned prefixo) {
    if (prefixo == 0) return false;
    for (unsigned bit = 0; bit < prefixo && bit / 8 < a.size(); ++bit) {
        const unsigned char m = static_cast<unsigned char>(0x80u >> (bit % 8));
        if ((a[bit / 8] & m) != (b[bit / 8] & m)) return false;
    }
    return true;
}

// Whether an IPv4 address is one of this machine's or on the network of one of its IPv4 interfaces (its
// network and broadcast addresses included).
bool ipv4_desta_rede(const boost::asio::ip::address_v4& a, const std::vector<EnderecoLocal>& desta_maquina) {
    for (const auto& m : desta_maquina)
        if (m.endereco.is_v4() &&
            (m.endereco.to_v4() == a || mesma_rede(m.endereco.to_v4().to_bytes(), a.to_bytes(), m.prefixo)))
            return true;
    return false;
}

bool ipv4_proibido(const boost::asio::ip::address_v4& a) {
    if (a.is_unspecified() || a.is_loopback() || a.is_multicast()) return true;
    const auto b = a.to_bytes();
    return b[0] == 0 || b[0] == 10 || b[0] == 127 || (b[0] == 169 && b[1] == 254) ||
           (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 100 && (b[1] & 0xc0) == 64) || b[0] >= 240;
}

boost::asio::ip::address_v4 ipv4_de(const boost::asio::ip::address_v6::bytes_type& b, size_t em,
                                    uint32_t mascara = 0) {
    const uint32_t v = (static_cast<uint32_t>(b[em]) << 24 | static_cast<uint32_t>(b[em + 1]) << 16 |
                        static_cast<uint32_t>(b[em + 2]) << 8 | b[em + 3]) ^
                       mascara;
    return boost::asio::ip::address_v4(v);
}

// The IPv4 addresses an IPv6 address carries inside it, by the forms that reach an IPv4 host: mapped
// (::ffff:a.b.c.d), compatible (::a.b.c.d), translated (::ffff:0:a.b.c.d), NAT64 (64:ff9b::a.b.c.d), 6to4
// (2002:AABB:CCDD::) and Teredo (2001:0::, the server and the client's address inverted).
std::vector<boost::asio::ip::address_v4> ipv4_embutidos(const boost::asio::ip::address_v6& a) {
    const auto b = a.to_bytes();
    const auto zeros = [&](size_t de, size_t ate) {
        for (size_t i = de; i < ate; ++i)
            if (b[i] != 0) return false;
        return true;
    };
    std::vector<boost::asio::ip::address_v4> r;
    if (zeros(0, 10) && b[10] == 0xff && b[11] == 0xff) r.push_back(ipv4_de(b, 12));
    if (zeros(0, 12)) r.push_back(ipv4_de(b, 12));
    if (zeros(0, 8) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0) r.push_back(ipv4_de(b, 12));
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && zeros(4, 12))
        r.push_back(ipv4_de(b, 12));
    if (b[0] == 0x20 && b[1] == 0x02) r.push_back(ipv4_de(b, 2));
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) {
        r.push_back(ipv4_de(b, 4));
        r.push_back(ipv4_de(b, 12, 0xffffffff));
    }
    return r;
}

bool endereco_proibido(const boost::asio::ip::address& a, const std::vector<EnderecoLocal>& desta_maquina) {
    for (const auto& m : desta_maquina) {
        if (m.endereco == a) return true;
        // The scope of a link address does not make it another machine's; nor does its place on the network
        // of one of this machine's interfaces make it far away.
        if (m.endereco.is_v6() && a.is_v6() &&
            (m.endereco.to_v6().to_bytes() == a.to_v6().to_bytes() ||
             mesma_rede(m.endereco.to_v6().to_bytes(), a.to_v6().to_bytes(), m.prefixo)))
            return true;
    }
    if (a.is_v4()) return ipv4_proibido(a.to_v4()) || ipv4_desta_rede(a.to_v4(), desta_maquina);
    const auto v6 = a.to_v6();
    if (v6.is_unspecified() || v6.is_loopback() || v6.is_multicast()) return true;
    const auto b = v6.to_bytes();
    // Local-use NAT64 (64:ff9b:1::/48) reaches this network's own IPv4 hosts.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && b[4] == 0x00 && b[5] == 0x01)
        return true;
    for (const auto& v4 : ipv4_embutidos(v6))
        if (ipv4_proibido(v4) || ipv4_desta_rede(v4, desta_maquina)) return true;
    return v6.is_link_local() || v6.is_site_local() || (b[0] & 0xfe) == 0xfc;
}

// Refuses (Erro Msg) a list of numeric addresses of which one is forbidden.
void recusar_enderecos_proibidos(const std::vector<std::string>& enderecos) {
    const auto desta_maquina = enderecos_desta_maquina();
    for (const auto& texto : enderecos) {
        boost::system::error_code ec;
        const auto a = boost::asio::ip::make_address(texto, ec);
        if (ec || endereco_proibido(a, desta_maquina)) throw erro_msg(kMensagemEnderecoLocal);
    }
}

}  // namespace

bool endereco_aviso_proibido(std::string_view endereco, const std::vector<std::string>& desta_maquina) {
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address(endereco, ec);
    if (ec) return true;
    std::vector<EnderecoLocal> maquina;
    for (const auto& m : desta_maquina) {
        const size_t barra = m.find('/');
        const auto b = boost::asio::ip::make_address(m.substr(0, barra), ec);
        if (ec) continue;
        unsigned prefixo = b.is_v4() ? 32 : 128;
        if (barra != std::string::npos) {
            unsigned dado = prefixo;
            const char* inicio = m.data() + barra + 1;
            const auto [fim, erro] = std::from_chars(inicio, m.data() + m.size(), dado);
            if (erro != std::errc() || fim != m.data() + m.size()) continue;
            prefixo = std::min(prefixo, dado);
        }
        maquina.push_back({b, prefixo});
    }
    return endereco_proibido(a, maquina);
}

std::vector<std::string> enderecos_desta_maquina_texto() {
    std::vector<std::string> r;
    for (const auto& a : enderecos_desta_maquina())
        r.push_back(a.endereco.to_string());
    return r;
}

std::vector<std::string> redes_desta_maquina_texto() {
    std::vector<std::string> r;
    for (const auto& a : enderecos_desta_maquina())
        r.push_back(a.endereco.to_string() + "/" + std::to_string(a.prefixo));
    return r;
}

namespace {

// The host and port of an "http(s)://" address as the HTTP client reads them: the part before the first
// "/", a trailing ":digits" as the port.
std::string host_e_porta(std::string_view url) {
    const bool tls = url.starts_with("https://");
    std::string_view resto = url.substr(tls ? 8 : 7);
    std::string_view autoridade = resto.substr(0, resto.find('/'));
    std::string_view host = autoridade;
    std::string porta = tls ? "443" : "80";
    const size_t dois = autoridade.rfind(':');
    if (dois != std::string_view::npos) {
        std::string_view p = autoridade.substr(dois + 1);
        if (!p.empty() && p.find_first_not_of("0123456789") == std::string_view::npos) {
            host = autoridade.substr(0, dois);
            porta = std::string(p);
        }
    }
    return std::string(host) + ":" + porta;
}

}  // namespace

json somar_campo_aviso(const json& lista, std::string_view membro) {
    double soma = 0.0;
    for (const json& o : lista) {
        if (!o.is_object()) continue;
        auto it = o.find(membro);
        if (it != o.end() && it->is_number()) soma += it->get<double>();
    }
    if (!std::isfinite(soma)) return nullptr;
    return soma;
}

json dados_aviso(Conexao& c, std::string_view tipo, std::optional<int64_t> objecto_id) {
    if (!objecto_id) return json{{"mensagem", "Teste de ligação do Vormali."}};
    if (tipo == "documento.emitido" || tipo == "documento.anulado") return dados_documento(c, *objecto_id);
    if (tipo == "stock.alterado") return dados_stock(c, *objecto_id);
    if (tipo == "artigo.alterado") return dados_artigo(c, *objecto_id);
    return nullptr;
}

std::string assinatura_aviso(std::string_view segredo, int64_t timestamp, std::string_view corpo) {
    std::string mensagem = std::to_string(timestamp);
    mensagem += '.';
    mensagem += corpo;
    return hex_minusculo(hmac_sha256(segredo, mensagem));
}

std::optional<int64_t> espera_apos_falha_segundos(int64_t tentativas_antes) {
    if (tentativas_antes < 0) tentativas_antes = 0;
    if (tentativas_antes >= static_cast<int64_t>(kEsperasMinutos.size())) return std::nullopt;
    return kEsperasMinutos[static_cast<size_t>(tentativas_antes)] * 60;
}

namespace {

bool enderecos_locais_permitidos(Conexao& c) {
    return config_ler(c, kConfigEnderecosLocais).value_or("") == "1";
}

void verificar_destino(bool locais_permitidos, std::string_view url) {
    if (locais_permitidos) return;
    std::vector<boost::asio::ip::tcp::endpoint> enderecos;
    try {
        enderecos = resolver_endereco(host_e_porta(url));
    } catch (const ErroIo&) {
        return;
    }
    std::vector<std::string> textos;
    for (const auto& ep : enderecos)
        textos.push_back(ep.address().to_string());
    recusar_enderecos_proibidos(textos);
}

}  // namespace

void verificar_destino_aviso(Conexao& c, std::string_view url) {
    verificar_destino(enderecos_locais_permitidos(c), url);
}

bool entregar_aviso(Estado& e, const EntregaDevida& entrega) {
    std::string corpo;
    bool locais_permitidos = false;
    Decifrado segredo;
    {
        auto c = e.pool->obter();
        // 1. The notice, from the data as they are now.
        const json corpo_json = {{"id", entrega.id},
                                 {"evento", entrega.tipo},
                                 {"criado_em", entrega.criado_em},
                                 {"dados", dados_aviso(*c, entrega.tipo, entrega.objecto_id)}};
        corpo = corpo_json.dump(-1, ' ', false, json::error_handler_t::replace);
        locais_permitidos = enderecos_locais_permitidos(*c);

        // 2. The secret. One that cannot be opened (another installation's key) would hold up every later
        // delivery behind it: the delivery fails at once, nothing is sent, and the caller goes on.
        segredo = decifrar(entrega.segredo);
        if (!segredo.texto) {
            c->executar(
                "UPDATE api_entregas SET estado = 'FALHADA', codigo_http = 0, erro = ?, proxima_em = NULL "
                "WHERE id = ?",
                segredo.erro, entrega.id);
            throw ErroSegredoAviso(segredo.erro);
        }
    }

    // 3. Timestamp, signature, headers.
    const int64_t timestamp = std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::seconds>(agora().time_since_epoch()).count());
    const CabecalhosHttp cabecalhos = {
        {"Content-Type", "application/json; charset=utf-8"},
        {"X-Vormali-Evento", entrega.tipo},
        {"X-Vormali-Entrega", std::to_string(entrega.id)},
        {"X-Vormali-Assinatura",
         "t=" + std::to_string(timestamp) + ",v1=" + assinatura_aviso(*segredo.texto, timestamp, corpo)}};

    // 4-5. The request on a blocking thread, classified.
    bool aceite = false;
    int64_t codigo = 0;
    std::string erro;
    try {
        // The addresses checked are the ones connected to: a name that resolves to another address a moment
        // later does not reach this machine or the local network.
        OpcoesHttp opcoes;
        opcoes.prazo_total = kPrazoTentativa;
        opcoes.corpo_maximo = kCorpoRespostaLido;
        opcoes.limite_resposta = kLimiteRespostaLida;
        if (!locais_permitidos) opcoes.verificar_enderecos = recusar_enderecos_proibidos;
        RespostaHttp r = execucao()
                             .em_bloqueio([internet = internet_config_actual(e), url = entrega.url,
                                           &cabecalhos, &corpo, &opcoes] {
                                 return pedido_http(internet, "POST", url, cabecalhos, corpo,
                                                    kTempoPedidoSegundos, opcoes);
                             })
                             .get();
        codigo = r.status;
        aceite = r.status >= 200 && r.status <= 299;
        if (!aceite)
            erro = "HTTP " + std::to_string(r.status) + ": " +
                   std::string(primeiros_caracteres(utf8_reparado(r.corpo), kCaracteresCorpoErro));
    } catch (...) {
        codigo = 0;
        erro = texto_da_falha(std::current_exception());
    }

    // 6-8. The outcome, on the delivery first, then on its webhook.
    const int64_t n = std::max<int64_t>(entrega.tentativas, 0) + 1;
    const std::string agora_txt = agora_iso();
    auto c = e.pool->obter();
    if (aceite) {
        c->executar(
            "UPDATE api_entregas SET estado = 'ENTREGUE', tentativas = ?, codigo_http = ?, erro = NULL, "
            "proxima_em = NULL, entregue_em = ? WHERE id = ?",
            n, codigo, agora_txt, entrega.id);
        c->executar(
            "UPDATE api_webhooks SET ultimo_envio = ?, ultimo_estado = ?, falhas_seguidas = 0 WHERE id = ?",
            agora_txt, codigo, entrega.webhook_id);
        return true;
    }
    const std::optional<int64_t> espera =
        n < kTentativasMaximas ? espera_apos_falha_segundos(entrega.tentativas) : std::nullopt;
    std::optional<std::string> proxima;
    if (espera) proxima = data_hora_iso(agora() + std::chrono::seconds(*espera));
    c->executar(
        "UPDATE api_entregas SET estado = ?, tentativas = ?, codigo_http = ?, erro = ?, proxima_em = ? "
        "WHERE id = ?",
        espera ? "PENDENTE" : "FALHADA", n, codigo, erro, proxima, entrega.id);
    c->executar(
        "UPDATE api_webhooks SET ultimo_envio = ?, ultimo_estado = ?, falhas_seguidas = falhas_seguidas + 1 "
        "WHERE id = ?",
        agora_txt, codigo, entrega.webhook_id);
    return false;
}

}  // namespace vormali
