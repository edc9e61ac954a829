// System information and the backup methods.
#include "services/sistema/metodos.hpp"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <system_error>

#include "auditoria/selo.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/erro.hpp"
#include "core/erro_sistema.hpp"
#include "core/escrita.hpp"
#include "core/execucao.hpp"
#include "core/migracoes.hpp"
#include "core/papel_rede.hpp"
#include "core/pasta_dados.hpp"
#include "core/pasta_exportacoes.hpp"
#include "core/permissoes.hpp"
#include "core/segredos.hpp"
#include "core/texto.hpp"
#include "services/sistema/copias.hpp"

namespace vormali {

namespace {

#if defined(__linux__)
// The branch is picked when the program is compiled, so the value tells what the binary was built
// for; sistema_info joins it to kArquitectura, as in "linux x86_64".
constexpr const char* kSistemaOperativo = "linux";
#elif defined(__APPLE__)
constexpr const char* kSistemaOperativo = "macos";
#elif defined(_WIN32)
constexpr const char* kSistemaOperativo = "windows";
#else
constexpr const char* kSistemaOperativo = "desconhecido";
#endif

#if defined(__x86_64__)
constexpr const char* kArquitectura = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArquitectura = "aarch64";
#else
constexpr const char* kArquitectura = "desconhecida";
#endif

// Any failure gives 0, so a missing file and an empty one look the same to the caller. The
// error_code overload keeps one unreadable file from failing a whole listing.
int64_t tamanho(const std::filesystem::path& f) {
    std::error_code ec;
    auto n = std::filesystem::file_size(f, ec);
    return ec ? 0 : static_cast<int64_t>(n);
}

std::string data_local_texto(int64_t segundos) {
    return data_hora_iso(Instante{std::chrono::seconds(segundos)});
}

// Nothing of the copy's content is read here: "verificada" is whether the mark file named by
// marca_verificacao exists, and "cifrada" follows from the extension alone.
json entrada_json(const EntradaCopia& c) {
    std::error_code ec;
    return json{{"ficheiro", c.caminho.string()},
                {"nome", c.caminho.filename().string()},
                {"bytes", tamanho(c.caminho)},
                {"data", data_local_texto(c.segundos)},
                {"verificada", std::filesystem::exists(marca_verificacao(c.caminho), ec)},
                {"cifrada", c.caminho.extension() == ".qxc"}};
}

// Walks the vector backwards, so "newest first" holds only while listar_copias returns its entries
// oldest first.
json lista_recente_primeiro(const std::vector<EntradaCopia>& l) {
    json r = json::array();
    for (auto it = l.rbegin(); it != l.rend(); ++it)
        r.push_back(entrada_json(*it));
    return r;
}

// A folder that cannot be queried counts as absent, the same as an empty path; callers cannot tell
// the cases apart.
bool pasta_existe(const std::string& pasta) {
    std::error_code ec;
    return !pasta.empty() && std::filesystem::is_directory(pasta, ec);
}

int64_t contar(Conexao& c, std::string_view sql) {
    return c.valor<int64_t>(sql).value_or(0);
}

// Runs the work on the blocking pool and waits for it.
template <class F>
auto em_bloqueio(F&& f) {
    // Waiting here is what lets the work capture the caller's locals by reference, as
    // sistema_backup does with its destination path.
    return execucao().em_bloqueio(std::forward<F>(f)).get();
}

}  // namespace

json sistema_info(Estado& e) {
    // The result is dropped: the call is made for its check that there is a session, and no
    // particular permission is asked for.
    sessao_atual(e);
    auto l = iniciar_leitura(*e.pool);
    Conexao& c = l.conexao();
    json r = json::object();
    r["versao"] = VORMALI_VERSAO;
    r["plataforma"] = std::string(kSistemaOperativo) + " " + kArquitectura;
    r["sqlite"] = c.valor<std::string>("SELECT sqlite_version()").value_or("");
    int64_t migracoes = 0;
    // When the migration records cannot be read the count stays 0 and the rest of the information
    // is still given.
    try {
        migracoes = contar(c, "SELECT COUNT(*) FROM registo_migracoes");
    } catch (const Erro&) {
    }
    r["migracoes"] = migracoes;
    r["pasta_dados"] = e.pasta_dados.string();
    r["pasta_exportacao"] = e.pasta_exportacoes.string();
    r["base_bytes"] = tamanho(e.pasta_dados / kFicheiroBase);
    auto copias = copias_locais_validas(e.pasta_dados / kPastaCopias);
    // Takes the last entry as the latest, so it depends on ascending order too; with no valid copy
    // the field is null.
    r["ultima_copia"] = copias.empty() ? json(nullptr) : json(copias.back().caminho.filename().string());
    r["artigos"] = contar(c, "SELECT COUNT(*) FROM artigos");
    r["entidades"] = contar(c, "SELECT COUNT(*) FROM entidades");
    r["documentos"] = contar(c, "SELECT COUNT(*) FROM documentos");
    r["importados"] = contar(c, "SELECT COUNT(*) FROM documentos WHERE importado = 1");
    r["utilizadores"] = contar(c, "SELECT COUNT(*) FROM utilizadores");
    return r;
}

json sistema_copias(Estado& e) {
    exigir_permissao(e, "sistema.backup");
    ConfigCopias cfg = ler_config_copias(*e.pool);
    const auto pasta = e.pasta_dados / kPastaCopias;
    const std::string externa = aparar(cfg.pasta_externa);
    // Worked out once, so that the external list and "pasta_externa_acessivel" in the same reply
    // agree.
    const bool acessivel = pasta_existe(externa);

    bool tem_senha = false;
    // A password that cannot be read is reported as not set, which keeps the screen usable. The
    // reply carries only this flag, not the password.
    try {
        auto s = ler_segredo(*e.pool, "copias.senha");
        tem_senha = s && !s->empty();
    } catch (const Erro&) {
    }
    auto ler = [&](const char* chave) {
        auto v = config_ler(*e.pool, chave);
        return v ? json(*v) : json(nullptr);
    };
    json erro = ler("copias.erro_externa");
    // An empty stored error becomes null, the same as a key never written, so the caller has one
    // value for "no error".
    if (erro.is_string() && erro.get<std::string>().empty()) erro = nullptr;

    return json{
        {"pasta", pasta.string()},
        {"copias", lista_recente_primeiro(listar_copias(pasta, "vormali"))},
        {"externas",
         acessivel ? lista_recente_primeiro(listar_copias(externa, kPrefixoCopia)) : json::array()},
        {"config",
         {{"intervalo_horas", cfg.intervalo_horas},
          {"manter", cfg.manter},
          {"pasta_externa", cfg.pasta_externa},
          {"cifrar_externa", cfg.cifrar_externa},
          {"tem_senha", tem_senha}}},
        {"estado",
         {{"ultima", ler("copias.ultima")},
          {"ultima_externa", ler("copias.ultima_externa")},
          {"erro_externa", erro},
          {"pasta_externa_acessivel", acessivel}}},
        {"posto_cliente", e_posto_cliente(config_rede_actual(e))},
    };
}

// The checks all come before the transaction, so a refused call changes no setting. An omitted
// folder is stored as empty and omitted encryption as off, while an omitted or blank password
// leaves the stored one in place.
json sistema_copias_guardar(Estado& e, const CopiasCfgIn& in) {
    Sessao s = exigir_permissao(e, "sistema.backup");
    if (!tem_permissao(s.permissoes, "sistema.configuracoes")) throw Erro::sem_permissao();
    // The folder and the password are those of the machine that holds the database, set from its own window.
    if (contexto_pedido())
        throw Erro::msg("As cópias configuram-se na máquina que guarda a base de dados (o servidor).");

    const std::string pasta = aparar(in.pasta_externa.value_or(""));
    if (!pasta.empty()) {
        if (!pasta_existe(pasta)) throw Erro::msg("A pasta " + pasta + " não existe ou não está acessível.");
        // Being a directory does not prove that it can be written to, so a small file is really
        // written. Truncating replaces one left by an earlier test.
        const auto teste = std::filesystem::path(pasta) / ".vormali-teste";
        {
            // The inner block closes the stream before the removal below; Windows refuses to
            // delete a file that is open this way.
            std::ofstream f(teste, std::ios::binary | std::ios::trunc);
            if (f) f << "ok";
            // Pushes the buffered bytes out now, so that a full disk shows in the stream's state
            // instead of being lost when the destructor closes it.
            if (f) f.flush();
            if (!f) {
                // Read before anything else can change errno; EIO stands in when the stream failed
                // without setting it, so the message has a reason.
                int err = errno ? errno : EIO;
                throw Erro::msg("Não é possível gravar em " + pasta + ": " + texto_erro_sistema(err));
            }
        }
        std::error_code ec;
        std::filesystem::remove(teste, ec);
    }

    std::optional<std::string> senha_nova;
    if (in.senha && !aparar(*in.senha).empty()) {
        std::string senha = aparar(*in.senha);
        size_t caracteres = 0;
        // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "ação123" is 9 bytes
        // but 7 characters, and is refused.
        for (unsigned char ch : senha)
            if ((ch & 0xC0) != 0x80) ++caracteres;
        if (caracteres < 8)
            throw Erro::msg("A senha das cópias cifradas tem de ter pelo menos 8 caracteres.");
        senha_nova = senha;
    }
    const bool cifrar = in.cifrar_externa.value_or(false);
    // With encryption on, a password must come with the call or be stored already. An Erro while
    // reading the stored one is not caught here, unlike in sistema_copias, and stops the save.
    if (cifrar && !senha_nova) {
        auto guardada = ler_segredo(*e.pool, "copias.senha");
        if (!guardada || guardada->empty())
            throw Erro::msg(
                "Indique a senha das cópias cifradas. Guarde-a num sítio seguro: sem ela a cópia não se "
                "restaura.");
    }

    // One transaction: the settings, the password and their audit rows commit together.
    {
        auto tx = iniciar_transacao(*e.pool);
        Conexao& c = tx.conexao();
        if (senha_nova) guardar_segredo_tx(c, "copias.senha", *senha_nova);
        // Out-of-range values are brought to the nearest limit, not refused: 200 is stored as 168
        // and -5 as 0.
        config_guardar(c, "copias.intervalo_horas",
                       std::to_string(std::clamp<int64_t>(in.intervalo_horas, 0, 168)));
        // In the same way 0 is stored as 3 and 1000 as 365.
        config_guardar(c, "copias.manter", std::to_string(std::clamp<int64_t>(in.manter, 3, 365)));
        config_guardar(c, "copias.pasta_externa", pasta);
        config_guardar(c, "copias.cifrar_externa", cifrar ? "1" : "0");
        const std::string n = std::to_string(in.intervalo_horas);
        registar_auditoria_simples(c, s.id, "COPIAS_CONFIG",
                                   "De " + n + " em " + n + " h, manter " + std::to_string(in.manter) +
                                       ", externa: " + (pasta.empty() ? std::string("não") : pasta));
        tx.confirmar();
    }
    // The block above has ended, so the transaction is over and the reply is read back from the
    // committed settings.
    return sistema_copias(e);
}

json sistema_copia_agora(Estado& e) {
    // This check and the next run during the call, so a refusal comes before any copy is
    // scheduled.
    exigir_permissao(e, "sistema.backup");
    if (e_posto_cliente(config_rede_actual(e)))
        throw Erro::msg("Neste posto os dados estão no servidor: as cópias fazem-se no servidor.");
    // The copy holds what is committed and writes its own record: it is made once the call's transaction is
    // over (the call writes nothing in it), and its outcome is the reply.
    apos_confirmar([&e](json& resposta) {
        resposta = em_bloqueio([&e] { return fazer_copia_seguranca(e, "Cópia manual"); });
    });
    // A placeholder: the function given to apos_confirmar later writes the real reply through its
    // reference.
    return nullptr;
}

// Unlike sistema_copia_agora, the copy is made within the call itself, by copiar_base directly,
// and the reply is built here.
json sistema_backup(Estado& e) {
    exigir_permissao(e, "sistema.backup");
    const auto destino = e.pasta_exportacoes / ("vormali-copia-" + carimbo_copia() + ".db");
    try {
        criar_pasta_exportacoes(e.pasta_exportacoes);
    } catch (const std::system_error& se) {
        throw Erro::msg("Não foi possível gravar " + destino.string() + ": " + texto_erro_sistema(se.code()));
    }
    em_bloqueio([&] { copiar_base(*e.pool, destino); });
    // The size is measured after the copy has finished, since em_bloqueio has waited for it.
    return json{{"ficheiro", destino.string()}, {"bytes", tamanho(destino)}};
}

}  // namespace vormali
