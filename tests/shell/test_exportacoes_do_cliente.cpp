// Files asked for at a client station of a server station (the program, window-less): the server makes
// them, and the client station fetches each, as the browser page does, and writes it in its own exports
// folder, which the reply then names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apoio/apoio.hpp"
#include "core/relogio.hpp"
#include "core/texto.hpp"
#include "metodos/rotear.hpp"
#include "rede/cliente.hpp"
#include "services/saft/apoio_saft.hpp"
#include "shell/apoio_loja_rede.hpp"

using namespace vormali;
namespace fs = std::filesystem;

// The year's SAF-T files, the inventory file and the copy of the database, each asked for at the client
// station: each lands in the client's own exports folder, with the server's content; the SAF-T files pass
// the official schema.
TEST(ExportacoesDoCliente, FicheirosPedidosNumPostoClienteFicamNele) {
    teste::ServidorDaLoja loja;
    teste::Instalacao posto;
    teste::PastaTemporaria casa;
    Estado& cliente = posto.estado();
    cliente.pasta_exportacoes = casa / "Transferências";
    definir_config_rede(cliente, loja.config_cliente());
    rotear_chamada(cliente, "auth.login",
                   {{"login", teste::ServidorDaLoja::kLogin}, {"senha", teste::ServidorDaLoja::kSenha}});
    rotear_chamada(cliente, "documentos.emitir", loja.venda());

    const std::string ano = data_hora_iso(agora()).substr(0, 4);
    const json periodo = {{"de", ano + "-01-01"}, {"ate", ano + "-12-31"}};
    struct Caso {
        const char* metodo;
        json params;
        bool saft;
    };
    const Caso casos[] = {
        {"saft.exportar", periodo, true},
        {"saft.exportarEstado", periodo, true},
        {"saft.exportarCompras", periodo, false},
        {"saft.exportarInventario", {{"ano", std::stoi(ano)}}, false},
        {"sistema.backup", nullptr, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.metodo);
        const json r = rotear_chamada(cliente, c.metodo, c.params);
        ASSERT_TRUE(r.contains("ficheiro")) << r.dump();
        const fs::path ficheiro = r["ficheiro"].get<std::string>();
        EXPECT_EQ(ficheiro.parent_path(), cliente.pasta_exportacoes);
        const std::string conteudo = teste::ler_ficheiro(ficheiro);
        EXPECT_EQ(conteudo, teste::ler_ficheiro(loja.exportacoes() / ficheiro.filename()));
        if (c.saft) EXPECT_EQ(teste::erros_do_esquema(conteudo), "");
    }
}
