// The download of this platform's package (checked by SHA-256 and signature before anything is written) and
// the checks of an installer before it is opened.
#include <system_error>
#include <vector>

#include "core/cripto.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/ficheiro_atomico.hpp"
#include "core/processo.hpp"
#include "core/texto.hpp"
#include "services/atualizacao/atualizacao.hpp"

namespace vormali {

namespace {

// Turns a manifest entry into an installer on disk and later decides whether that installer may be
// opened. The download goes through version, platform entry, location, digest and signature, and a
// failure in any of these throws before the folder is touched. It leaves the installer with two
// side files, its signature and its digest. instalador_verificado reads them back and uses the
// same signature routine as the download, so both accept the same set of keys for the same
// settings. This text is also compared below to tell a plain mismatch from other faults.
constexpr const char* kNaoConfere =
    "A assinatura do pacote não confere com a chave pública: actualização recusada.";

// "https://host:port" of an address: the scheme and what follows up to the path, in lower case.
std::string autoridade(std::string_view url) {
    size_t ini = url.find("://");
    if (ini == std::string_view::npos) return {};
    size_t fim = url.find_first_of("/?#", ini + 3);
    return minusculas_ascii(url.substr(0, fim));
}

std::string nome_instalador(std::string_view ficheiro) {
    // Keeps just the last part, so the manifest cannot choose a folder: "linux/v.run" gives
    // "v.run". An address ending in "/" leaves an empty name, and "../.." leaves "..", so both
    // take the fixed name below.
    std::string nome = e_url(ficheiro) ? std::string(ficheiro.substr(ficheiro.rfind('/') + 1))
                                       : std::filesystem::path(ficheiro).filename().string();
    if (nome.empty() || nome == "." || nome == "..") return "vormali-instalador";
    return nome;
}

// The package's signature must verify with the built-in key or with the station's own.
void verificar_assinatura(const ConfigAtualizacao& cfg, const std::optional<std::string>& texto,
                          std::string_view bytes) {
    auto assinatura = texto ? texto_opcional(*texto) : std::nullopt;
    if (!assinatura) throw Erro::msg("O pacote não está assinado e esta instalação exige assinatura.");
    // The station's key is added to the built-in one and does not replace it; one key that
    // verifies is enough.
    std::vector<std::string> chaves{kChavePublicaEditor};
    if (auto propria = texto_opcional(cfg.chave_publica)) chaves.push_back(*propria);
    std::optional<Erro> falha;
    for (const auto& chave : chaves) {
        try {
            verificar_assinatura_pacote(chave, *assinatura, bytes);
            return;
        } catch (const Erro& e) {
            // A fault of the signature or of a key says more than a mismatch.
            if (!falha || falha->texto() == kNaoConfere) falha = e;
        }
    }
    // Has a value here: the list holds at least the built-in key, and each key that did not return
    // left a fault. If the first key gives a mismatch and the second another fault, the second is
    // thrown; in the reverse order the first one stays.
    throw *falha;
}

}  // namespace

std::pair<std::filesystem::path, std::string> descarregar_pacote(const ConfigInternet& internet,
                                                                 const ConfigAtualizacao& cfg,
                                                                 const std::filesystem::path& pasta) {
    auto [manifesto, base] = obter_manifesto(internet, cfg.fonte);
    // The running version itself is not newer, so it stops here too, before the package is
    // fetched.
    if (!versao_mais_recente(manifesto.versao))
        throw Erro::msg(std::string("Já tem a versão mais recente (") + kVersaoAtual + ").");
    auto it = manifesto.pacotes.find(kPlataforma);
    if (it == manifesto.pacotes.end())
        throw Erro::msg("A versão " + manifesto.versao + " não tem pacote para este sistema (" + kPlataforma +
                        ").");
    const Pacote& pacote = it->second;
    const std::string local = localizacao_pacote(base, pacote.ficheiro);
    // Checked before the request, so no other host is contacted for the package. Scheme, host and
    // port are compared as text, so "host" and "host:443" count as different. A base that is a
    // folder skips this test.
    if (e_url(base) && (!e_url(local) || autoridade(local) != autoridade(base)))
        throw Erro::msg("O manifesto aponta para fora da origem das actualizações: actualização recusada.");

    const std::string bytes = ler_recurso(internet, local);
    const std::string resumo = hex_minusculo(sha256(bytes));
    // The computed digest is in lower case, so the manifest's is trimmed and lowered first: "
    // AB12" would equal "ab12".
    if (resumo != minusculas_ascii(aparar(pacote.sha256)))
        throw Erro::msg(
            "O pacote descarregado não confere com o SHA-256 do manifesto: actualização recusada.");
    verificar_assinatura(cfg, pacote.assinatura, bytes);

    std::error_code ec;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(pasta, ec);
    if (ec) throw Erro::msg(texto_erro_sistema(ec));
    const auto instalador = pasta / nome_instalador(pacote.ficheiro);
    try {
        escrever_ficheiro_atomico(instalador, bytes);
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível gravar " + instalador.string() + ": " +
                        texto_erro_sistema(e.code()));
    }
    // Written after the installer. If either write fails, the installer may remain, but
    // instalador_verificado refuses it while a side file is missing or does not match. The
    // signature has a value here because verificar_assinatura throws without one.
    try {
        // The signature is kept beside the installer and checked again before it is opened: a digest
        // side file alone could be rewritten together with the installer.
        escrever_ficheiro_atomico(instalador.string() + kSufixoAssinatura, *pacote.assinatura);
        escrever_ficheiro_atomico(instalador.string() + ".sha256", resumo);
    } catch (const std::system_error& e) {
        throw Erro::msg(texto_erro_sistema(e.code()));
    }
    return {instalador, manifesto.versao};
}

std::filesystem::path instalador_verificado(const std::filesystem::path& pasta, std::string_view ficheiro,
                                            const ConfigAtualizacao& cfg) {
    std::error_code ec;
    const auto raiz = std::filesystem::canonical(pasta, ec);
    if (ec) throw Erro::msg("Descarregue primeiro a actualização.");
    // Resolves links and ".." before the comparison, so a link inside the folder that leads
    // elsewhere is judged by its target.
    const auto caminho = std::filesystem::canonical(std::filesystem::path(ficheiro), ec);
    if (ec) throw Erro::msg("O instalador já não existe.");
    // Compared part by part: with the root /d/atual, the path /d/atual2/x is refused, though a
    // plain text prefix would match.
    auto a = caminho.begin();
    for (auto b = raiz.begin(); b != raiz.end(); ++b, ++a)
        if (a == caminho.end() || *a != *b) throw Erro::msg("Instalador inválido.");

    std::string lado, assinatura;
    try {
        lado = ler_ficheiro_inteiro(caminho.string() + ".sha256");
        assinatura = ler_ficheiro_inteiro(caminho.string() + kSufixoAssinatura);
    } catch (const std::system_error&) {
        throw Erro::msg("Descarregue de novo a actualização.");
    }
    // Read once, so the digest and the signature are checked on the same bytes.
    std::string bytes;
    try {
        bytes = ler_ficheiro_inteiro(caminho);
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível ler o instalador: " + texto_erro_sistema(e.code()));
    }
    if (hex_minusculo(sha256(bytes)) != aparar(lado))
        throw Erro::msg(
            "O instalador foi alterado depois de descarregado: actualização recusada. Descarregue-a de "
            "novo.");
    // The digest file only shows that installer and side file agree; the signature ties the bytes
    // to a key.
    verificar_assinatura(cfg, assinatura, bytes);
    return caminho;
}

void abrir_instalador(const std::filesystem::path& instalador) {
    try {
        // The path is an argument of its own, so blanks in it do not split it. An exception here
        // concerns starting the program; what xdg-open does afterwards is not reported.
        ProcessoFilho filho({"xdg-open", instalador.string()});
        filho.fechar_entrada();
        // Dropped without waiting: the installer runs on; the child is reaped off the caller's path.
    } catch (const std::system_error& e) {
        throw Erro::msg("Não foi possível abrir o instalador: " + texto_erro_sistema(e.code()));
    }
}

}  // namespace vormali
