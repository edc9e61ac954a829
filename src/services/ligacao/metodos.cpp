// The Internet connection methods and the connection diagnosis.
#include "services/ligacao/metodos.hpp"

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/fio.hpp"
#include "core/http.hpp"
#include "core/ligacao.hpp"
#include "core/ligar_tcp.hpp"
#include "core/papel_rede.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/servico_web.hpp"
#include "core/texto.hpp"
#include "services/atualizacao/atualizacao.hpp"
#include "services/fe/fe.hpp"
#include "services/partilha/email.hpp"

namespace vormali {

namespace {

struct Alvo {
    std::string servico;
    std::string endereco;
    // When set, only HTTP 200 passes; otherwise an answer with another status passes too, since it
    // already proves the connection.
    bool exige_200 = false;
};

// The host of an address: between "://" and the next "/" or ":"; empty without "://".
std::string host_de(std::string_view url) {
    size_t ini = url.find("://");
    if (ini == std::string_view::npos) return {};
    ini += 3;
    size_t fim = url.find_first_of("/:", ini);
    return std::string(url.substr(ini, fim == std::string_view::npos ? std::string_view::npos : fim - ini));
}

json proxy_json(const std::optional<ProxyEscolhido>& p) {
    // Null stands for a direct connection. Of the proxy's credentials only their presence is told,
    // not their value.
    if (!p) return nullptr;
    return json{{"endereco", p->host + ":" + std::to_string(p->porta)},
                {"origem", p->origem},
                {"autenticacao", p->autorizacao.has_value()}};
}

json proxy_efectivo(const ConfigInternet& internet) {
    // The proxy shown is the one chosen for the program's own site; another host may get a
    // different answer, which is why each test works out its own.
    return proxy_json(proxy_para(internet, host_de(site_base()), true));
}

// The proxy text without the "user:password@" it may carry.
std::string sem_credenciais(const std::string& proxy) {
    const size_t esquema = proxy.starts_with("http://") ? 7 : 0;
    std::string resto = proxy.substr(esquema);
    std::string_view sem_barras = resto;
    while (!sem_barras.empty() && sem_barras.back() == '/')
        sem_barras.remove_suffix(1);
    const size_t arroba = sem_barras.rfind('@');
    if (arroba == std::string_view::npos) return proxy;
    return proxy.substr(0, esquema) + resto.substr(arroba + 1);
}

int64_t ms_desde(std::chrono::steady_clock::time_point inicio) {
    // The steady clock keeps the measure right if the system time is changed during a test.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio)
        .count();
}

// `alcancado` and `ok` are separate because a server can answer and still fail the test. The text
// goes under "detalhe" on success and under "erro" otherwise, so a reply carries just one of the
// two keys.
json resultado(const std::string& servico, const std::string& endereco, bool ok, bool alcancado, int64_t ms,
               const std::string& texto, json via) {
    json r{{"servico", servico}, {"endereco", endereco}, {"ok", ok}, {"alcancado", alcancado},
           {"ms", ms},           {"via", std::move(via)}};
    r[ok ? "detalhe" : "erro"] = texto;
    return r;
}

json testar_endereco(const ConfigInternet& internet, const Alvo& a) {
    const auto inicio = std::chrono::steady_clock::now();
    // The proxy is worked out before the request, so that a failed result still tells which way
    // the connection was tried.
    json via = proxy_json(proxy_para(internet, host_de(a.endereco), a.endereco.starts_with("https://")));
    RespostaHttp r;
    try {
        // A failure becomes a result row here and does not leave the function, so one unreachable
        // address does not spoil the other tests.
        r = pedido_http(internet, "GET", a.endereco, {}, std::nullopt, 15);
    } catch (const Erro& e) {
        return resultado(a.servico, a.endereco, false, false, ms_desde(inicio), erro_texto(e), via);
    } catch (const std::exception& e) {
        return resultado(a.servico, a.endereco, false, false, ms_desde(inicio), e.what(), via);
    }
    const int64_t ms = ms_desde(inicio);
    const std::string status = std::to_string(r.status);
    // A 404 for the update manifest gives `alcancado` true and `ok` false: the connection works
    // but the file is missing.
    if (a.exige_200 && r.status != 200)
        return resultado(a.servico, a.endereco, false, true, ms,
                         "O endereço responde, mas o ficheiro não está lá (HTTP " + status +
                             "): confirme a origem ou publique uma versão com o manifesto.",
                         via);
    return resultado(a.servico, a.endereco, true, true, ms, "Responde (HTTP " + status + ")", via);
}

json testar_pasta(const std::string& pasta) {
    const std::string servico = "Actualizações (pasta partilhada)";
    std::string_view caminho = pasta;
    if (caminho.starts_with("file://")) caminho.remove_prefix(7);
    std::error_code ec;
    // Opening the folder for listing proves more than its existence, and the error_code form
    // reports a refusal without throwing.
    std::filesystem::directory_iterator it(std::filesystem::path(caminho), ec);
    if (ec)
        return resultado(servico, pasta, false, false, 0, "Pasta inacessível: " + texto_erro_sistema(ec),
                         nullptr);
    return resultado(servico, pasta, true, true, 0, "Pasta acessível", nullptr);
}

json testar_servidor_email(const std::string& servidor, uint16_t porta) {
    const std::string servico = "Email (servidor de envio)";
    const auto inicio = std::chrono::steady_clock::now();
    const std::string endereco = aparar(servidor) + ":" + std::to_string(porta);
    // The normalised address is the one connected to, while the result shows the server as it was
    // typed.
    const std::string formado = normalizar_endereco(servidor, porta);
    try {
        boost::asio::io_context io;
        // Only the TCP connection is tried: nothing is sent, so a good result says nothing about
        // the mail user or password.
        auto s = ligar_endereco(io.get_executor(), formado, 10);
        boost::system::error_code ec;
        // An error on closing is ignored, as the connection has already been made.
        s.close(ec);
    } catch (const std::exception& e) {
        return resultado(servico, endereco, false, false, ms_desde(inicio),
                         "Sem ligação a " + formado + ": " + e.what(), nullptr);
    }
    return resultado(servico, endereco, true, true, ms_desde(inicio), "Ligação aberta", nullptr);
}

}  // namespace

json internet_estado(Estado& e) {
    // Reading the settings asks only for a session, whereas changing them needs a permission.
    sessao_atual(e);
    const ConfigInternet c = internet_config_actual(e);
    return json{{"proxy", c.proxy},
                {"utilizador", c.utilizador},
                {"tem_senha", !c.senha.empty()},
                {"excepcoes", c.excepcoes},
                {"do_sistema", c.do_sistema},
                {"efectivo", proxy_efectivo(c)},
                {"origem_actualizacoes", origem_oficial()}};
}

json internet_guardar(Estado& e, const InternetGuardarIn& in) {
    const Sessao s = exigir_permissao(e, "sistema.configuracoes");
    // The current settings are the starting point because the password survives when the call
    // brings none. The other fields are all replaced: a missing proxy, user or exception list is
    // cleared, and a missing `do_sistema` becomes true.
    ConfigInternet novo = internet_config_actual(e);
    novo.proxy = aparar(in.proxy.value_or(""));
    novo.utilizador = aparar(in.utilizador.value_or(""));
    std::optional<std::string> senha_do_texto;
    if (!novo.proxy.empty()) {
        // The text is analysed before its credentials are cut off, since afterwards they could not
        // be recovered.
        EnderecoProxy p = analisar_proxy(novo.proxy);
        // Credentials written into the proxy text are kept apart, the password enciphered.
        novo.proxy = sem_credenciais(novo.proxy);
        // A user given in its own field wins over the one written in the proxy text.
        if (novo.utilizador.empty() && p.utilizador) novo.utilizador = *p.utilizador;
        senha_do_texto = p.senha;
    }
    // A password given in its own field comes first, and an empty one clears what was stored.
    // Without that field, the one from the proxy text is used; without either, the stored one
    // stays.
    if (in.senha)
        novo.senha = in.senha->empty() ? std::string() : cifrar(*in.senha);
    else if (senha_do_texto)
        novo.senha = cifrar(*senha_do_texto);
    novo.excepcoes = aparar(in.excepcoes.value_or(""));
    novo.do_sistema = in.do_sistema.value_or(true);

    const auto ficheiro = e.pasta_dados / kFicheiroInternet;
    // The audit text is composed after the credentials were taken out of the proxy, so they are
    // not written to the audit row.
    const std::string detalhe = novo.proxy.empty() ? std::string("Ligação à Internet: sem proxy próprio")
                                                   : "Ligação à Internet pelo proxy " + novo.proxy;
    // The new file is written and synced beside the old one before anything is kept, so that a folder that
    // cannot take it fails the call with nothing changed; it takes the old one's place, and the settings come
    // into use, once the audit row is committed: a change is never left without its record. Should that last
    // step fail, the old settings stay in use and the reply says so beside them.
    auto escrita = std::make_shared<EscritaAtomica>(ficheiro, 0600, true);
    try {
        escrita->escrever(texto_internet_json(novo));
        escrita->sincronizar();
        std::error_code ec;
        // A file cannot be renamed over a folder, so this is checked now, while the call can still
        // fail without leaving an audit row.
        if (std::filesystem::is_directory(ficheiro, ec))
            throw std::system_error(std::make_error_code(std::errc::is_a_directory));
    } catch (const std::system_error& err) {
        throw Erro::msg("Não foi possível gravar internet.json: " + texto_erro_sistema(err.code()));
    }
    {
        auto tx = iniciar_transacao(*e.pool);
        registar_auditoria_simples(tx.conexao(), s.id, "INTERNET", detalhe);
        tx.confirmar();
    }
    // The callback shares ownership of the pending file and takes the new settings with it,
    // because both are needed after this function's own variables are gone. `e` is held by
    // reference and must outlive the callback.
    apos_confirmar([&e, escrita, novo = std::move(novo)](json& resposta) mutable {
        std::optional<std::string> aviso;
        try {
            // The file is put in place before the settings in memory change; if this throws, the
            // next line is not reached and both stay as they were.
            escrita->concluir();
            definir_internet_config(e, std::move(novo));
        } catch (const std::system_error& err) {
            aviso = "Não foi possível gravar internet.json: " + texto_erro_sistema(err.code()) +
                    " (a alteração ficou registada, mas continuam em uso as definições anteriores).";
        }
        // The reply is read back from the state, so it shows the settings really in use, new or
        // old.
        resposta = internet_estado(e);
        if (aviso) juntar_aviso(resposta, *aviso);
    });
    // This null is only a placeholder: the callback above writes the reply.
    return nullptr;
}

json internet_diagnostico(Estado& e) {
    sessao_atual(e);
    std::vector<Alvo> alvos{{"Internet (site do Vormali)", site_base() + "/", false},
                            {"Serviço Vormali", servico_web_base() + "/", false}};
    const ConfigAtualizacao cfg = ler_config_atualizacao(e.pasta_dados);
    // An empty update source means the official one.
    const std::string origem = aparar(cfg.fonte).empty() ? origem_oficial() : origem_atualizacoes(cfg.fonte);
    std::optional<std::string> pasta;
    // A web source is tested by its manifest: an address ending in ".json" is used as it is, and
    // any other gets the manifest's name added. What does not start with "http" is tested as a
    // folder.
    if (origem.size() > 3 && origem.starts_with("http"))
        alvos.push_back({"Actualizações (manifesto)",
                         origem.ends_with(".json") ? origem : origem + "/" + kFicheiroManifesto, true});
    else
        pasta = origem;
    const ConfigFe fe = carregar_config_fe(*e.pool);
    // The electronic invoicing service is tested only when it is in use, at the address of the
    // chosen environment.
    if (fe.ativo)
        alvos.push_back({std::string("Facturação Electrónica da AGT (") +
                             (fe.ambiente == "PROD" ? "produção" : "homologação") + ")",
                         endereco_base_fe(fe) + "/", false});
    const EmailCfg cfg_email = email_config_ler(e);
    const std::string servidor = cfg_email.servidor;
    const uint16_t porta = cfg_email.porta;
    const bool email = !aparar(servidor).empty();
    // All the settings are read here, before the threads start, so the tests share fixed local
    // copies and do not touch the state.
    const ConfigInternet definicoes = internet_config_actual(e);

    // The tests refer to local variables of this function, so get() must wait for them before it
    // goes on.
    json resultados =
        execucao()
            .em_bloqueio([&] {
                // All the slots exist before the first thread starts: each thread writes only its
                // own, so no lock is needed and the vector does not move under them. The results
                // keep this order whichever test ends first.
                std::vector<json> r(alvos.size() + (pasta ? 1 : 0) + (email ? 1 : 0));
                std::vector<Fio> fios;
                for (size_t i = 0; i < alvos.size(); ++i)
                    fios.push_back(iniciar_fio("vormali-diag",
                                               [&, i] { r[i] = testar_endereco(definicoes, alvos[i]); }));
                // The folder and the mail server take the slots after the addresses: with three
                // addresses they are 3 and 4. `n` is captured by value, so raising it afterwards
                // does not affect the folder's thread.
                size_t n = alvos.size();
                if (pasta)
                    fios.push_back(iniciar_fio("vormali-diag", [&, n] { r[n] = testar_pasta(*pasta); })), ++n;
                if (email)
                    fios.push_back(iniciar_fio("vormali-diag",
                                               [&, n] { r[n] = testar_servidor_email(servidor, porta); }));
                // Every thread must end before `r` is read and goes out of scope.
                for (auto& f : fios)
                    f.join();
                return json(r);
            })
            .get();

    bool internet = false, todos = true;
    for (const auto& r : resultados) {
        // An HTTP answer of any status proves the Internet works. The folder and the mail server
        // do not count, as they may be on the local network.
        if (r["alcancado"].get<bool>() && r["endereco"].get<std::string>().starts_with("http"))
            internet = true;
        if (!r["ok"].get<bool>()) todos = false;
    }
    return json{{"resultados", std::move(resultados)},
                {"internet", internet},
                {"todos", todos},
                {"proxy", proxy_efectivo(definicoes)}};
}

}  // namespace vormali
