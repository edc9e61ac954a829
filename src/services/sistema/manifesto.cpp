// The manifest of the sistema area: backups, restore and system information.
#include "services/sistema/manifesto.hpp"

#include <cstdio>

#include "core/ganchos.hpp"
#include "services/sistema/copias.hpp"
#include "services/sistema/metodos.hpp"
#include "services/sistema/restauro.hpp"

namespace vormali {

namespace {

constexpr MetodoArea kMetodos[] = {
    {"setup.restaurar", metodo<setup_restaurar>},
    {"sistema.backup", metodo<sistema_backup>},
    {"sistema.copiaAgora", metodo<sistema_copia_agora>},
    {"sistema.copias", metodo<sistema_copias>},
    {"sistema.copiasGuardar", metodo<sistema_copias_guardar>, auditar_configuracao()},
    {"sistema.info", metodo<sistema_info>},
    {"sistema.restaurar", metodo<sistema_restaurar>},
};

// Each writes a file: a backup, the copy for the user, the restore handed over to the next start.
constexpr std::string_view kForaDaBase[] = {"sistema.backup", "sistema.copiaAgora", "sistema.restaurar"};
// The copy of the database in the exports folder, for whoever asked for it.
constexpr std::string_view kFicheiros[] = {"sistema.backup"};

// The periodic backup, when one is due. A failure of the due check is its own line; one of the copy is the
// task's.
void copia_periodica(Estado& e) {
    bool devida = false;
    try {
        devida = ganchos(e).copia_devida(e, false);
    } catch (...) {
        const std::string linha =
            "Cópia de segurança periódica: " + erro_de_excecao(std::current_exception()).texto() + "\n";
        std::fputs(linha.c_str(), stderr);
        return;
    }
    if (devida) ganchos(e).fazer_copia_seguranca(e, "Cópia automática periódica");
}

constexpr TarefaArea kTarefas[] = {
    {"copias", 600, copia_periodica, "Cópia de segurança periódica falhou: "},
};

// The backups that start-up and the cash close ask for.
void instalar(Ganchos& g) {
    g.copia_devida = [](Estado& e, bool ao_abrir) { return copia_devida(e, ao_abrir); };
    g.fazer_copia_seguranca = [](Estado& e, const std::string& motivo) { fazer_copia_seguranca(e, motivo); };
}

}  // namespace

constinit const Manifesto manifesto_sistema{.area = "sistema",
                                            .metodos = kMetodos,
                                            .fora_da_base = kForaDaBase,
                                            .ficheiro_para_quem_pede = kFicheiros,
                                            .tarefas = kTarefas,
                                            .ganchos = instalar};

}  // namespace vormali
