// The methods of the system settings screen that report on the installation and manage backups:
// "sistema.info", "sistema.copias", "sistema.copiasGuardar", "sistema.copiaAgora" and "sistema.backup".
// They run on the station that holds the database (a client station forwards them).
//
// Thread-safety: any worker thread; backups run on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/entrada.hpp"
#include "core/estado.hpp"
#include "core/json.hpp"

namespace vormali {

struct CopiasCfgIn {
    int64_t intervalo_horas = 0;
    uint32_t manter = 0;
    std::optional<std::string> pasta_externa;
    std::optional<bool> cifrar_externa;
    std::optional<std::string> senha;
    static constexpr std::string_view nome_registo = "CopiasCfgIn";
    static constexpr auto campos() {
        return std::tuple{
            campo("intervalo_horas", &CopiasCfgIn::intervalo_horas), campo("manter", &CopiasCfgIn::manter),
            campo("pasta_externa", &CopiasCfgIn::pasta_externa),
            campo("cifrar_externa", &CopiasCfgIn::cifrar_externa), campo("senha", &CopiasCfgIn::senha)};
    }
};

// "sistema.info": a session; the installation's version, platform, folders, sizes and counts.
json sistema_info(Estado& e);
// "sistema.copias": "sistema.backup"; settings, state and the local and external backups, newest first.
json sistema_copias(Estado& e);
// "sistema.copiasGuardar": "sistema.backup" and "sistema.configuracoes", only from this station's own window;
// checks the folder and the password, stores the settings with the COPIAS_CONFIG row, replies as
// "sistema.copias".
json sistema_copias_guardar(Estado& e, const CopiasCfgIn& in);
// "sistema.copiaAgora": "sistema.backup", not on a client station; one backup "Cópia manual", made once the
// call's transaction is over (apos_confirmar), whose reply is fazer_copia_seguranca's.
json sistema_copia_agora(Estado& e);
// "sistema.backup": "sistema.backup"; a copy "vormali-copia-<ts>.db" in the exports folder (made when
// missing: "Não foi possível gravar {}: {}" with the copy's path and the system's reason when it cannot be).
json sistema_backup(Estado& e);

}  // namespace vormali
