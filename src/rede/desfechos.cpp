// The records of the requests the station server carried out.
//
// A record's reply is kept compressed, then enciphered: raw deflate with a preset dictionary (the text of a
// document's reply, which most records are, so that what every such reply repeats costs a few bytes), then
// AES-256-GCM with the installation key, as one blob: a form byte, the nonce, the ciphertext and its tag.
// A long text inside the reply (a company's logo, repeated in every document's reply) is kept once, in
// `pedidos_rede_textos` under its SHA-256, enciphered the same way, and the record names where it goes.
// Records written before this form (enciphered text, "qxs1:") are read as they were. The record of a call
// whose reply is the document it created is that document's id alone, an integer, stored as it is: it tells
// nothing the documents' own rows do not (a sale's reply holds no secret), and the reply is read again from
// the document when asked.
//
// The table is one b-tree by the request's id. The records past their age go in one batch, by their time,
// once the oldest is kFolgaLimpezaMs past it, rather than one at each record: the Estado keeps when that
// will be (found from the oldest record at the first record after a start, and after each batch), so that a
// record costs no look at the others.
#include "rede/desfechos.hpp"

#include <sqlite3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/ganchos.hpp"
#include "core/segredos.hpp"
#include "rede/protocolo.hpp"

namespace vormali {

namespace {

// How long past their age records may wait for the batch that drops them.
constexpr int64_t kFolgaLimpezaMs = 24 * 3600 * 1000LL;
// A text this long inside a reply is kept apart, once.
constexpr size_t kTextoLongo = 2048;
// A kept text's time of use is brought forward at most this often: it outlives every record that names it
// by this much at least.
constexpr int64_t kRenovarTextoMs = 3600 * 1000LL;

// The forms of a stored reply (its first byte). A new dictionary is a new form: a record lives at most
// kIdadeDesfechoMs + kFolgaLimpezaMs, and a form stays readable for as long after the program stops writing
// it.
constexpr uint8_t kFormaTexto = 1;          // the reply's text
constexpr uint8_t kFormaComTextos = 2;      // [the reply with its long texts empty, [[where, hash], ...]]
constexpr uint8_t kFormaTextoGuardado = 3;  // a long text kept apart

constexpr std::string_view kRotulo = "vormali.pedidos-rede";

// What a document's reply repeats in every record: its members and the values most documents share, in the
// order its text has them.
constexpr std::string_view kDicionario =
    R"({"erro":"Sem permissão para esta operação.","ok":false})"
    R"({"dados":{"id":1,"nome":"","nif":"999999999"},"ok":true})"
    R"({"dados":{"custos":[],"derivados":[],"documento":{"anulado_em":null,"anulado_por":null,)"
    R"("api_chave_id":null,"armazem":"Principal","armazem_destino":null,"armazem_destino_id":null,)"
    R"("armazem_id":1,"autorizado_por":null,"autorizado_por_nome":null,"caixa_sessao_id":null,"cambio":1.0,)"
    R"("classe":"VENDA","credito":0,"credito_disponivel":0,"criado_em":"2026-01-01 12:00:00","cupao":null,)"
    R"("data_emissao":"2026-01-01","data_hora":"2026-01-01T12:00:00","data_vencimento":"2026-01-01",)"
    R"("deducao_tipo":null,"doc_externo":null,"doc_externo_data":null,"doc_externo_hash":null,)"
    R"("doc_manual":null,"doc_origem":null,"doc_origem_id":null,"endereco_entrega":null,)"
    R"("entidade_endereco":null,"entidade_estado":0,"entidade_id":1,"entidade_localidade":null,)"
    R"("entidade_nif":"999999999","entidade_nome":"Consumidor Final","estado":"N","externo":0,)"
    R"("formato":"A4","grupo":"VENDAS","hash":"","hash_controlo":"","hash_versao":"1","id":1,"importado":0,)"
    R"("moeda":"AOA","motivo":null,"motivo_anulacao":null,"numero":1,"numero_doc":"FR 2026/1",)"
    R"("observacoes":null,"origem":"P","posto_id":1,"prazo":null,"prazo_desc":null,"prefixo_extenso":null,)"
    R"("referencia":null,"serie":"2026","texto_rodape":null,"tipo_codigo":"FR","tipo_desc":"Factura/Recibo",)"
    R"("total":0,"total_bruto":0,"total_desconto":0,"total_iva":0,"total_liquido":0,"total_moeda":null,)"
    R"("total_retencao":0,"transporte":null,"troco":0,"utilizador":"","utilizador_id":1,"validade_dias":0,)"
    R"("valor_entregue":0,"valor_pendente":0,"vendedor_id":null,"vias":1},"empresa":{"aviso_nif":null,)"
    R"("bancos":null,"certificado":"","certificado_anterior":null,"designacao_comercial":null,"email":null,)"
    R"("endereco":null,"id":1,"localidade":null,"logo":null,"moeda":"AOA","nif":"","nome":"",)"
    R"("provincia":null,"regime_iva":"GERAL","rodape":null,"telefone":null},"fe":{"estado":"PENDENTE",)"
    R"("nif":""},"fidelizacao":null,"linhas":[{"artigo_id":1,"custo":0,"desconto_pct":0.0,"descricao":"",)"
    R"("documento_id":1,"id":1,"linha":1,"lote":null,"motivo_isencao":null,"motivo_isencao_descricao":null,)"
    R"("preco_unitario":0,"pvp_unitario":null,"quantidade":1.0,"referencia":"","taxa_iva_id":1,)"
    R"("taxa_iva_pct":14.0,"total":0,"unidade":"UN","validade":null,"valor_desconto":0,"valor_iva":0,)"
    R"("valor_liquido":0},{"artigo_id":2,"custo":0,"desconto_pct":0.0,"descricao":"","documento_id":1,)"
    R"("id":2,"linha":2,"lote":null,"motivo_isencao":null,"motivo_isencao_descricao":null,)"
    R"("preco_unitario":0,"pvp_unitario":null,"quantidade":1.0,"referencia":"","taxa_iva_id":1,)"
    R"("taxa_iva_pct":14.0,"total":0,"unidade":null,"validade":null,"valor_desconto":0,"valor_iva":0,)"
    R"("valor_liquido":0}],"liquidacoes":[],"opcoes":{"assinaturas":false,"mostrar_bancos":true,)"
    R"("mostrar_operador":true,"precos_com_iva":false,"valor_extenso":false},"pagamentos":[{"cambio":null,)"
    R"("descricao":"Numerário","modo_codigo":"NU","moeda":null,"valor":0,"valor_moeda":null}],"recibos":[],)"
    R"("resumo_iva":[{"base":0,"iva":0,"motivo_isencao":null,"motivo_isencao_descricao":null,"taxa":14.0}],)"
    R"("retencoes":[]},"ok":true})";

const Bytef* dicionario() {
    return reinterpret_cast<const Bytef*>(kDicionario.data());
}

// A window of 8 KB holds the dictionary and the whole of a document's reply after it, and costs a tenth of
// the default one to set up (most of the time of compressing a reply that size).
constexpr int kNivel = 1;
constexpr int kBitsJanela = 13;
constexpr int kMemoria = 5;

Bytes comprimir(std::string_view texto) {
    z_stream z{};
    if (deflateInit2(&z, kNivel, Z_DEFLATED, -kBitsJanela, kMemoria, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Erro::msg("Não foi possível comprimir a resposta do pedido.");
    Bytes saida;
    if (deflateSetDictionary(&z, dicionario(), static_cast<uInt>(kDicionario.size())) == Z_OK) {
        saida.resize(deflateBound(&z, static_cast<uLong>(texto.size())));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(texto.data()));
        z.avail_in = static_cast<uInt>(texto.size());
        z.next_out = saida.data();
        z.avail_out = static_cast<uInt>(saida.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) saida.clear();
    }
    const uLong total = z.total_out;
    deflateEnd(&z);
    if (saida.empty()) throw Erro::msg("Não foi possível comprimir a resposta do pedido.");
    saida.resize(total);
    return saida;
}

std::optional<std::string> descomprimir(std::span<const uint8_t> dados) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;  // reads any window
    if (inflateSetDictionary(&z, dicionario(), static_cast<uInt>(kDicionario.size())) != Z_OK) {
        inflateEnd(&z);
        return std::nullopt;
    }
    z.next_in = const_cast<Bytef*>(dados.data());
    z.avail_in = static_cast<uInt>(dados.size());
    std::string texto;
    int r = Z_OK;
    while (r == Z_OK) {
        char bloco[16384];
        z.next_out = reinterpret_cast<Bytef*>(bloco);
        z.avail_out = sizeof bloco;
        r = inflate(&z, Z_NO_FLUSH);
        texto.append(bloco, sizeof bloco - z.avail_out);
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) return std::nullopt;
    return texto;
}

// The form byte, then the nonce and the ciphertext with its tag; the form byte is authenticated with them.
Bytes selar(uint8_t forma, std::string_view texto) {
    const Bytes comprimido = comprimir(texto);
    const Bytes nonce = bytes_aleatorios(12);
    const std::string aad = std::string(kRotulo) + static_cast<char>(forma);
    const Bytes c = aes_gcm_cifrar(chave_mestra(), nonce, aad, como_texto(comprimido));
    Bytes r;
    r.reserve(1 + nonce.size() + c.size());
    r.push_back(forma);
    r.insert(r.end(), nonce.begin(), nonce.end());
    r.insert(r.end(), c.begin(), c.end());
    return r;
}

// The form and the text of a sealed blob; throws Erro Msg when it cannot be read here.
std::pair<uint8_t, std::string> abrir(const Bytes& guardado) {
    if (guardado.size() < 1 + 12 + 16) throw Erro::msg("A resposta guardada deste pedido não se pode ler.");
    const uint8_t forma = guardado[0];
    const Bytes nonce(guardado.begin() + 1, guardado.begin() + 13);
    const std::string_view corpo(reinterpret_cast<const char*>(guardado.data()) + 13, guardado.size() - 13);
    const std::string aad = std::string(kRotulo) + static_cast<char>(forma);
    auto claro = aes_gcm_decifrar(chave_mestra(), nonce, aad, corpo);
    if (!claro)
        throw Erro::msg(
            "A resposta guardada deste pedido não se pode ler: foi cifrado noutra instalação (outra chave "
            "mestra)");
    auto texto = descomprimir(*claro);
    if (!texto) throw Erro::msg("A resposta guardada deste pedido não se pode ler.");
    return {forma, std::move(*texto)};
}

std::string texto_json(const json& v) {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The long texts inside a value, by where they are. `caminho` is the way down to `v`: a pointer is made only
// for a text found, as the walk passes over every value of the reply.
void textos_longos(const json& v, std::vector<std::string>& caminho, std::vector<json::json_pointer>& r) {
    if (v.is_string()) {
        if (v.get_ref<const std::string&>().size() < kTextoLongo) return;
        json::json_pointer onde;
        for (const std::string& passo : caminho)
            onde /= passo;
        r.push_back(std::move(onde));
    } else if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!it->is_structured() && !it->is_string()) continue;
            caminho.push_back(it.key());
            textos_longos(*it, caminho, r);
            caminho.pop_back();
        }
    } else if (v.is_array()) {
        for (size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_structured() && !v[i].is_string()) continue;
            caminho.push_back(std::to_string(i));
            textos_longos(v[i], caminho, r);
            caminho.pop_back();
        }
    }
}

// Keeps a long text once, under its hash, and brings its time of use forward when it is older than
// kRenovarTextoMs.
void guardar_texto(Conexao& c, const Bytes& hash, const std::string& texto, int64_t agora) {
    std::optional<int64_t> existe;
    {
        auto st = c.preparar("SELECT quando FROM pedidos_rede_textos WHERE hash = ?");
        st.ligar_blob(1, hash);
        if (st.passo()) existe = st.inteiro(0);
    }
    if (!existe) {
        auto st = c.preparar("INSERT INTO pedidos_rede_textos (hash, texto, quando) VALUES (?, ?, ?)");
        st.ligar_blob(1, hash);
        st.ligar_blob(2, selar(kFormaTextoGuardado, texto));
        st.ligar(3, agora);
        st.executar();
    } else if (*existe < agora - kRenovarTextoMs) {
        auto st = c.preparar("UPDATE pedidos_rede_textos SET quando = ? WHERE hash = ?");
        st.ligar(1, agora);
        st.ligar_blob(2, hash);
        st.executar();
    }
}

// When the records of an Estado's database are next looked at for a batch to drop (ms; 0 before the first
// record since the start).
struct LimpezaDesfechos {
    std::atomic<int64_t> proxima{0};
};

// The records past their age, in one batch, once the oldest is kFolgaLimpezaMs past it; and the long texts no
// record can name any more. The records are looked at only when the batch may be due: at the first record
// after a start, when the oldest seen then is due, a day after a batch, and when the clock was set back
// further than a record lives.
void limpar(Estado& e, Conexao& c, int64_t agora) {
    std::atomic<int64_t>& proxima = e.parte<LimpezaDesfechos>().proxima;
    const int64_t quando = proxima.load(std::memory_order_relaxed);
    if (quando != 0 && agora < quando && quando - agora <= kIdadeDesfechoMs + kFolgaLimpezaMs) return;
    const int64_t limite = agora - kIdadeDesfechoMs;
    const auto mais_antigo = c.valor<int64_t>("SELECT min(quando) FROM pedidos_rede");
    if (!mais_antigo || *mais_antigo >= limite - kFolgaLimpezaMs) {
        // Nothing due before the oldest record, or one written now, is: records written later are due later.
        const int64_t desde = mais_antigo ? std::min(*mais_antigo, agora) : agora;
        proxima.store(desde + kIdadeDesfechoMs + kFolgaLimpezaMs, std::memory_order_relaxed);
        return;
    }
    c.executar("DELETE FROM pedidos_rede WHERE quando < ?", limite);
    c.executar("DELETE FROM pedidos_rede_textos WHERE quando < ?",
               limite - kFolgaLimpezaMs - kRenovarTextoMs);
    // The oldest record left is within its age: none is due before a day has passed.
    proxima.store(agora + kFolgaLimpezaMs, std::memory_order_relaxed);
}

void inserir(Conexao& c, std::string_view id, std::string_view aparelho, std::string_view metodo,
             int64_t agora, const auto& desfecho) {
    auto st = c.preparar(
        "INSERT INTO pedidos_rede (id, aparelho, metodo, desfecho, quando) VALUES (?, ?, ?, ?, ?)");
    st.ligar(1, id);
    st.ligar(2, aparelho);
    st.ligar(3, metodo);
    if constexpr (std::is_same_v<std::decay_t<decltype(desfecho)>, int64_t>)
        st.ligar(4, desfecho);
    else
        st.ligar_blob(4, desfecho);
    st.ligar(5, agora);
    st.executar();
}

}  // namespace

namespace {

// Writes the record; `texto_dados`, when given, is the compact text of the reply's "dados" (a reply that
// succeeded), so that the reply is written as text once.
void registar(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho, std::string_view metodo,
              const json& resposta, const std::string* texto_dados) {
    const int64_t agora = agora_ms();
    limpar(e, c, agora);
    std::vector<json::json_pointer> longos;
    std::vector<std::string> caminho;
    textos_longos(resposta, caminho, longos);
    Bytes guardado;
    if (longos.empty()) {
        // The text of {"dados", "ok": true}, whose members come in that order.
        guardado = selar(kFormaTexto,
                         texto_dados ? "{\"dados\":" + *texto_dados + ",\"ok\":true}" : texto_json(resposta));
    } else {
        json sem_textos = resposta;
        json onde = json::array();
        for (const auto& p : longos) {
            std::string& texto = sem_textos.at(p).get_ref<std::string&>();
            const Bytes hash = sha256(texto);
            guardar_texto(c, hash, texto, agora);
            onde.push_back(json::array({p.to_string(), base64_codificar(hash)}));
            texto.clear();
        }
        guardado = selar(kFormaComTextos, texto_json(json::array({std::move(sem_textos), std::move(onde)})));
    }
    inserir(c, id, aparelho, metodo, agora, guardado);
}

}  // namespace

void registar_desfecho(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                       std::string_view metodo, const json& resposta) {
    registar(e, c, id, aparelho, metodo, resposta, nullptr);
}

std::string registar_desfecho_dados(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                                    std::string_view metodo, const json& dados) {
    std::string texto = texto_json(dados);
    // Only a reply that holds a long text is read again whole (rare), to keep that text apart.
    std::vector<json::json_pointer> longos;
    std::vector<std::string> caminho;
    textos_longos(dados, caminho, longos);
    if (longos.empty())
        registar(e, c, id, aparelho, metodo, json::object(), &texto);
    else
        registar(e, c, id, aparelho, metodo, json{{"ok", true}, {"dados", dados}}, nullptr);
    return texto;
}

void registar_desfecho_documento(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                                 std::string_view metodo, int64_t documento_id) {
    const int64_t agora = agora_ms();
    limpar(e, c, agora);
    inserir(c, id, aparelho, metodo, agora, documento_id);
}

void substituir_desfecho(Estado& e, Conexao& c, std::string_view id, std::string_view aparelho,
                         std::string_view metodo, const json& resposta) {
    c.executar("DELETE FROM pedidos_rede WHERE id = ?", std::string(id));
    registar_desfecho(e, c, id, aparelho, metodo, resposta);
}

namespace {

constexpr const char* kIlegivel = "A resposta guardada deste pedido não se pode ler.";

// The reply of a record kept before replies were compressed: enciphered text.
json resposta_cifrada(const std::string& guardado) {
    Decifrado d = decifrar(guardado);
    if (!d.texto) throw Erro::msg("A resposta guardada deste pedido não se pode ler: " + d.erro);
    json r = json::parse(*d.texto, nullptr, false);
    if (r.is_discarded()) throw Erro::msg(kIlegivel);
    return r;
}

// The reply of a sealed record, its long texts put back from where they are kept.
json resposta_selada(Conexao& c, const Bytes& guardado) {
    auto [forma, texto] = abrir(guardado);
    json lido = json::parse(texto, nullptr, false);
    if (forma == kFormaTexto && !lido.is_discarded()) return lido;
    if (forma != kFormaComTextos || !lido.is_array() || lido.size() != 2 || !lido[1].is_array())
        throw Erro::msg(kIlegivel);
    json r = std::move(lido[0]);
    for (const json& par : lido[1]) {
        if (!par.is_array() || par.size() != 2 || !par[0].is_string() || !par[1].is_string())
            throw Erro::msg(kIlegivel);
        const auto hash = base64_decodificar_estrito(par[1].get<std::string>());
        if (!hash) throw Erro::msg(kIlegivel);
        auto t = c.preparar("SELECT texto FROM pedidos_rede_textos WHERE hash = ?");
        t.ligar_blob(1, *hash);
        if (!t.passo()) throw Erro::msg(kIlegivel);
        auto [forma_texto, longo] = abrir(t.blob(0));
        if (forma_texto != kFormaTextoGuardado) throw Erro::msg(kIlegivel);
        try {
            r.at(json::json_pointer(par[0].get<std::string>())) = std::move(longo);
        } catch (const json::exception&) {
            throw Erro::msg(kIlegivel);
        }
    }
    return r;
}

}  // namespace

std::optional<DesfechoPedido> ler_desfecho(Estado& e, std::string_view id) {
    DesfechoPedido r;
    int64_t documento = 0;
    {
        auto c = e.pool->obter();
        auto st = c->preparar("SELECT aparelho, metodo, desfecho FROM pedidos_rede WHERE id = ?");
        st.ligar(1, id);
        if (!st.passo()) return std::nullopt;
        r.aparelho = st.texto(0);
        r.metodo = st.texto(1);
        switch (sqlite3_column_type(st.bruta(), 2)) {
            case SQLITE_INTEGER:
                documento = st.inteiro(2);
                break;
            case SQLITE_TEXT:
                r.resposta = resposta_cifrada(st.texto(2));
                return r;
            default:
                r.resposta = resposta_selada(*c, st.blob(2));
                return r;
        }
    }
    // The document the call created, as it reads now; the reading takes its own connections.
    json dados;
    try {
        dados = ganchos(e).documento_criado(e, documento);
    } catch (const Erro& erro) {
        if (erro.tipo() == Erro::Tipo::NaoEncontrado) throw Erro::msg(kDocumentoDoPedidoEmFalta);
        throw;
    }
    r.resposta = json{{"ok", true}, {"dados", std::move(dados)}};
    return r;
}

PedidoDesfecho ler_pedido_desfecho(const json& params) {
    auto texto = [&](const char* nome) -> std::string {
        if (params.is_object())
            if (auto it = params.find(nome); it != params.end() && it->is_string())
                return it->get<std::string>();
        return {};
    };
    PedidoDesfecho r{texto("id"), texto("metodo")};
    if (r.id.empty() || r.metodo.empty())
        throw Erro::msg("Pedido inválido: indique o id e o método do pedido.");
    return r;
}

json resposta_desfecho(const DesfechoPedido& d) {
    const json& r = d.resposta;
    const bool feito = r.is_object() && r.value("ok", false) == true;
    if (feito) return json{{"feito", true}, {"dados", r.value("dados", json(nullptr))}};
    json erro = r.is_object() ? r.value("erro", json(kPedidoNaoFeito)) : json(kPedidoNaoFeito);
    return json{{"feito", false}, {"erro", std::move(erro)}};
}

DesfechoPedido desfecho_sem_executar(Estado& e, std::string_view id, std::string_view aparelho,
                                     std::string_view metodo) {
    std::optional<DesfechoPedido> r = ler_desfecho(e, id);
    if (!r) {
        const json nao_feito{{"ok", false}, {"erro", kPedidoNaoFeito}};
        auto tx = iniciar_transacao(*e.pool);
        registar_desfecho(e, tx.conexao(), id, aparelho, metodo, nao_feito);
        tx.confirmar();
        r = DesfechoPedido{std::string(aparelho), std::string(metodo), nao_feito};
    }
    if (r->aparelho != aparelho) throw Erro::msg(kPedidoRepetido);
    return std::move(*r);
}

}  // namespace vormali
