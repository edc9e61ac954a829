// Stand-ins of the maker's web service, the release service and the tunnel client.
#include "substitutos/tunel.hpp"

#include <fstream>
#include <sstream>

#include "core/cripto.hpp"
#include "rede/tunel.hpp"

namespace vormali::teste {

namespace {

// A file that does not exist yet gives an empty list, as the stream fails to open and the loop
// never runs.
std::vector<std::string> linhas_de(const std::filesystem::path& f) {
    std::vector<std::string> r;
    std::ifstream in(f);
    for (std::string l; std::getline(in, l);)
        r.push_back(l);
    return r;
}

}  // namespace

// The name ends up in "t" alone, so tokens made for two different names differ while "a" and "s"
// stay the same.
std::string token_tunel_teste(std::string_view t) {
    return base64_codificar(json{{"a", "conta-1"}, {"t", std::string(t)}, {"s", "c2VncmVkbw=="}}.dump());
}

ServicoWebTeste::ServicoWebTeste(const AutoridadeTeste& ac) {
    servidor_ = std::make_unique<ServidorHttp>(
        [this](const PedidoRecebido& p) {
            {
                // Scripted replies win over the method check below, so they also answer a GET. The
                // key is the whole target, query included: a reply set for "/x" does not match
                // "/x?a=1". The reply is copied out before the lock is released.
                std::lock_guard l(m_);
                if (auto it = respostas_.find(p.alvo); it != respostas_.end()) return it->second;
            }
            if (p.metodo != "POST") return resposta_http(405, "");
            if (p.alvo == "/v1/web/activar") {
                json pedido = json::parse(p.corpo, nullptr, false);
                std::string nome = pedido.is_object() && pedido.contains("nome") && pedido["nome"].is_string()
                                       ? pedido["nome"].get<std::string>()
                                       : "";
                return resposta_json(200, {{"ok", true},
                                           {"nome", nome},
                                           {"endereco", "https://" + nome + ".vormali.ao"},
                                           {"token", token_tunel_teste(nome)}});
            }
            if (p.alvo == "/v1/web/estado" || p.alvo == "/v1/web/desactivar")
                return resposta_json(200, {{"ok", true}});
            return resposta_http(404, "");
        },
        &ac);
    // Set after the server is made, since the address holds the port it was given.
    ambiente_.definir("VORMALI_SERVICO_WEB", servidor_->url());
}

ServicoWebTeste::~ServicoWebTeste() = default;

void ServicoWebTeste::responder(const std::string& caminho, Resposta r) {
    std::lock_guard l(m_);
    respostas_[caminho] = std::move(r);
}

ReleasesTeste::ReleasesTeste(const AutoridadeTeste& ac) {
    servidor_ = std::make_unique<ServidorHttp>(
        [this](const PedidoRecebido& p) {
            // Held for the whole request, because the answer may read the release, the download
            // status and the program, which the test's thread can change meanwhile.
            std::lock_guard l(m_);
            const std::string caminho_release =
                std::string("/repos/cloudflare/cloudflared/releases/tags/") + kVersaoCloudflared;
            const std::string caminho_descarga = std::string("/cloudflare/cloudflared/releases/download/") +
                                                 kVersaoCloudflared + "/" + std::string(activo_cloudflared());
            if (p.alvo == caminho_release) {
                // Before anything is published the release exists but lists no files.
                if (release_) return *release_;
                return resposta_json(200, json{{"tag_name", kVersaoCloudflared}, {"assets", json::array()}});
            }
            if (p.alvo == caminho_descarga) {
                if (estado_descarga_ != 200) return resposta_http(estado_descarga_, "Not Found");
                return resposta_http(200, programa_, {{"Content-Type", "application/octet-stream"}});
            }
            return resposta_http(404, "Not Found");
        },
        &ac);
    // Both variables name the same server; the two paths above tell the requests apart.
    ambiente_.definir("VORMALI_RELEASES_API", servidor_->url());
    ambiente_.definir("VORMALI_RELEASES_DESCARGAS", servidor_->url());
}

ReleasesTeste::~ReleasesTeste() = default;

std::string ReleasesTeste::endereco_descarga() const {
    return servidor_->url(std::string("/cloudflare/cloudflared/releases/download/") + kVersaoCloudflared +
                          "/" + std::string(activo_cloudflared()));
}

void ReleasesTeste::publicar(std::string programa) {
    // The entry under another name comes first and its address answers 404, so a client that takes
    // the first entry instead of matching the name fails.
    json corpo = {{"tag_name", kVersaoCloudflared},
                  {"assets",
                   {{{"name", "cloudflared-darwin-amd64.tgz"},
                     {"digest", "sha256:" + std::string(64, '0')},
                     {"browser_download_url", servidor_->url("/outro")}},
                    {{"name", std::string(activo_cloudflared())},
                     {"digest", "sha256:" + sha256_hex(programa)},
                     {"browser_download_url", endereco_descarga()}}}}};
    // Program and answer change under one lock, so no request sees the new digest with the old
    // bytes. The digest was computed above, before the program is moved away.
    std::lock_guard l(m_);
    programa_ = std::move(programa);
    release_ = resposta_json(200, corpo);
}

// Cuts the stored raw reply after its empty line and parses the rest, so a reply given to
// `release_bruta` must have a JSON body for this to work; otherwise the parse throws.
json ReleasesTeste::release() const {
    std::lock_guard l(m_);
    if (!release_) return json::object();
    const std::string& b = release_->bytes;
    return json::parse(b.substr(b.find("\r\n\r\n") + 4));
}

// The served program stays as it was, so an altered digest here no longer matches the download.
void ReleasesTeste::release(const json& corpo) {
    std::lock_guard l(m_);
    release_ = resposta_json(200, corpo);
}

void ReleasesTeste::release_bruta(Resposta r) {
    std::lock_guard l(m_);
    release_ = std::move(r);
}

void ReleasesTeste::estado_descarga(int status) {
    std::lock_guard l(m_);
    estado_descarga_ = status;
}

// The empty "saida" must exist before the first run, as the script reads it unconditionally.
CloudflaredFalso::CloudflaredFalso() {
    ambiente_.definir("CLOUDFLARED_FALSO", pasta_.caminho().string());
    saida({});
    ficar(false);
}

// The pid, arguments and environment are written before any output, so a test that has seen a line
// on standard error can already read them. `exec` keeps the recorded pid for the sleeping process,
// so killing that pid leaves no child behind; unkilled, it ends after 600 seconds. A run without
// arguments records one empty line.
std::string CloudflaredFalso::programa() const {
    return "#!/bin/sh\n"
           "d=\"$CLOUDFLARED_FALSO\"\n"
           "echo $$ >> \"$d/pids\"\n"
           "printf '%s\\n' \"$@\" > \"$d/argumentos.$$\"\n"
           "env > \"$d/ambiente.$$\"\n"
           "cat \"$d/saida\" >&2\n"
           "if [ -e \"$d/ficar\" ]; then exec sleep 600; fi\n";
}

void CloudflaredFalso::saida(const std::vector<std::string>& linhas) {
    std::string texto;
    for (const auto& l : linhas)
        texto += l + "\n";
    escrever_ficheiro(pasta_ / "saida", texto);
}

// The script looks for this marker once, after its output, so a change does not affect a run
// already past that point.
void CloudflaredFalso::ficar(bool sim) {
    std::error_code ec;
    if (sim)
        escrever_ficheiro(pasta_ / "ficar", "");
    else
        std::filesystem::remove(pasta_ / "ficar", ec);
}

std::vector<pid_t> CloudflaredFalso::pids() const {
    std::vector<pid_t> r;
    for (const auto& l : linhas_de(pasta_ / "pids"))
        r.push_back(static_cast<pid_t>(std::stol(l)));
    return r;
}

std::vector<std::string> CloudflaredFalso::argumentos(pid_t pid) const {
    return linhas_de(pasta_ / ("argumentos." + std::to_string(pid)));
}

std::vector<std::string> CloudflaredFalso::ambiente(pid_t pid) const {
    return linhas_de(pasta_ / ("ambiente." + std::to_string(pid)));
}

// The state letter follows the last ")", since a program name may itself hold spaces and
// parentheses: in "77 (a) b) Z 1" the last ")" is at 8 and the state at 10, a zombie, so false. An
// ended and reaped process has no such file. A pid reused by another process counts as alive.
bool processo_vivo(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string conteudo;
    if (!std::getline(f, conteudo)) return false;
    auto p = conteudo.rfind(')');
    return p != std::string::npos && p + 2 < conteudo.size() && conteudo[p + 2] != 'Z';
}

}  // namespace vormali::teste
