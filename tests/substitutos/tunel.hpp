// Stand-ins for browser access from the Internet, for tests: the maker's web service (the "/v1/web/" paths of
// the tunnel), the tunnel client's release service, and a fake tunnel client. Both services are HTTPS
// servers on 127.0.0.1 with the test authority's certificate; nothing leaves the host.
//
//   teste::AutoridadeTeste ac;
//   ac.confiar();
//   teste::ServicoWebTeste servico(ac);          // VORMALI_SERVICO_WEB -> servico.url() while it lives
//   teste::ReleasesTeste releases(ac);           // VORMALI_RELEASES_API and _DESCARGAS -> releases.url()
//   teste::CloudflaredFalso falso;               // the program releases serve (its digest pinned)
//   releases.publicar(falso.programa());
//   falso.saida({"INF Starting tunnel", "INF Registered tunnel connection connIndex=0"});
//   falso.ficar(true);                           // after its output, the client stays until killed
//
// The fake client is a shell script: each run appends its pid to "pids" of its folder and writes its
// arguments ("argumentos.<pid>") and its environment ("ambiente.<pid>"), then prints the lines of "saida" on
// its standard error. Its folder reaches it by the environment variable CLOUDFLARED_FALSO.
//
// Not thread-safe as to the environment variables (set and restored on the test's thread); the recorded
// requests are behind each server's mutex.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "substitutos/ambiente.hpp"
#include "substitutos/servidores.hpp"

namespace vormali::teste {

// A token of the tunnel provider's form: Base64 of {"a": ..., "t": ..., "s": ...}.
std::string token_tunel_teste(std::string_view t = "tunel-1");

class ServicoWebTeste {
  public:
    explicit ServicoWebTeste(const AutoridadeTeste& ac);
    ~ServicoWebTeste();

    // Replaces the reply to a path ("/v1/web/activar", ...). By default "activar" answers {"ok": true,
    // "nome": the name asked for, "endereco": "https://<name>.vormali.ao", "token": token_tunel_teste(name)},
    // and the other two {"ok": true}.
    void responder(const std::string& caminho, Resposta r);
    std::string url(std::string_view caminho = "") const { return servidor_->url(caminho); }
    std::vector<PedidoRecebido> pedidos() const { return servidor_->pedidos(); }

  private:
    mutable std::mutex m_;
    std::map<std::string, Resposta> respostas_;
    Ambiente ambiente_{{"VORMALI_SERVICO_WEB"}};
    std::unique_ptr<ServidorHttp> servidor_;  // last: stopped first
};

class ReleasesTeste {
  public:
    explicit ReleasesTeste(const AutoridadeTeste& ac);
    ~ReleasesTeste();

    // Publishes the program as this computer's release file, with its digest in the release's answer.
    void publicar(std::string programa);
    // The release's answer as it stands (the JSON object), to be changed and given back to `release`.
    json release() const;
    // Replaces the release's answer (a JSON document, or any raw reply).
    void release(const json& corpo);
    void release_bruta(Resposta r);
    // The status of the download (200 by default).
    void estado_descarga(int status);
    // The address of the release file.
    std::string endereco_descarga() const;
    std::string url(std::string_view caminho = "") const { return servidor_->url(caminho); }
    std::vector<PedidoRecebido> pedidos() const { return servidor_->pedidos(); }

  private:
    mutable std::mutex m_;
    std::string programa_;
    std::optional<Resposta> release_;
    int estado_descarga_ = 200;
    Ambiente ambiente_{{"VORMALI_RELEASES_API", "VORMALI_RELEASES_DESCARGAS"}};
    std::unique_ptr<ServidorHttp> servidor_;  // last: stopped first
};

class CloudflaredFalso {
  public:
    CloudflaredFalso();

    // The script's bytes.
    std::string programa() const;
    // The lines it prints on its standard error, in order.
    void saida(const std::vector<std::string>& linhas);
    // Whether it stays running after its output (until killed) or ends.
    void ficar(bool sim);

    // The pids of its runs, in order.
    std::vector<pid_t> pids() const;
    // The arguments of a run, one per line; its environment as "NAME=value" lines.
    std::vector<std::string> argumentos(pid_t pid) const;
    std::vector<std::string> ambiente(pid_t pid) const;
    const std::filesystem::path& pasta() const { return pasta_.caminho(); }

  private:
    PastaTemporaria pasta_;
    Ambiente ambiente_{{"CLOUDFLARED_FALSO", "TUNNEL_TOKEN"}};
};

// Whether a process of this pid still runs (a zombie counts as ended).
bool processo_vivo(pid_t pid);

}  // namespace vormali::teste
