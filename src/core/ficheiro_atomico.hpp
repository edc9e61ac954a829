// Writing a file of the data folder so that it is always either the old file or the whole new one: the bytes
// go to a temporary file beside it (created exclusively, "<name>.tmp-<16 hex digits>"), are synced to disk,
// and only then is the temporary file put in the file's place and the folder synced. A write that fails, or
// that the caller abandons, removes its temporary file and leaves the destination as it was.
//
//   EscritaAtomica f(pasta / "posto.json");
//   f.escrever(texto);
//   f.concluir();
//
// Failures are thrown as std::system_error carrying the file system's error; the caller words its own message
// around its Portuguese text (`texto_erro_sistema`, core/erro_sistema.hpp). Not thread-safe: one writer is
// used by one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace vormali {

// How the finished file takes its place.
enum class Colocacao {
    Substituir,      // replaces the destination when it exists
    SoSeNaoExistir,  // refuses (EEXIST) when the destination exists, which stays untouched
};

class EscritaAtomica {
  public:
    // Creates the temporary file with `modo` as the process's umask leaves it, or with exactly `modo` when
    // `modo_exato` (a umask cannot take owner bits away from a key file).
    explicit EscritaAtomica(std::filesystem::path destino, mode_t modo = 0644, bool modo_exato = false);
    ~EscritaAtomica();  // removes the temporary file unless concluir() put it in place
    EscritaAtomica(const EscritaAtomica&) = delete;
    EscritaAtomica& operator=(const EscritaAtomica&) = delete;

    void escrever(std::string_view dados);
    // Appends the whole content of another file.
    void copiar(const std::filesystem::path& origem);
    // Syncs and closes the temporary file: from here on the new content is whole on disk. concluir() does it
    // when the caller has not.
    void sincronizar();
    // Puts the file in place, then syncs the folder (a failure of that last sync is not reported: the file is
    // already in place).
    void concluir(Colocacao colocacao = Colocacao::Substituir);

    const std::filesystem::path& temporario() const { return temporario_; }

  private:
    std::filesystem::path destino_;
    std::filesystem::path temporario_;
    int fd_ = -1;
    bool concluida_ = false;
};

// The whole of `conteudo` written through an EscritaAtomica.
void escrever_ficheiro_atomico(const std::filesystem::path& destino, std::string_view conteudo,
                               mode_t modo = 0644, bool modo_exato = false,
                               Colocacao colocacao = Colocacao::Substituir);

}  // namespace vormali
