// Display and diagnostic forms of the error type.
#include "core/erro.hpp"

#include <nlohmann/json.hpp>

namespace vormali {

namespace {

std::string texto_de(Erro::Tipo tipo, const std::string& detalhe) {
    switch (tipo) {
        case Erro::Tipo::Msg:
            return detalhe;
        case Erro::Tipo::NaoAutenticado:
            return "Sessão inválida. Inicie sessão novamente.";
        case Erro::Tipo::SemPermissao:
            return "Sem permissão para esta operação.";
        case Erro::Tipo::NaoEncontrado:
            return "Registo não encontrado.";
        case Erro::Tipo::Db:
            return "Erro de base de dados: " + detalhe;
        case Erro::Tipo::Migracao:
            return "Erro de migração: " + detalhe;
        case Erro::Tipo::Json:
            return "Parâmetros inválidos: " + detalhe;
    }
    return detalhe;
}

}  // namespace

Erro::Erro(Tipo tipo, std::string detalhe)
    : tipo_(tipo), detalhe_(std::move(detalhe)), texto_(texto_de(tipo_, detalhe_)) {}

Erro erro_msg(std::string_view texto) {
    return Erro::msg(std::string(texto));
}

std::string erro_texto(const Erro& e) {
    return e.texto();
}

std::string erro_debug(const Erro& e) {
    switch (e.tipo()) {
        case Erro::Tipo::Msg:
            return "Msg(" + nlohmann::json(e.detalhe()).dump() + ")";
        case Erro::Tipo::NaoAutenticado:
            return "NaoAutenticado";
        case Erro::Tipo::SemPermissao:
            return "SemPermissao";
        case Erro::Tipo::NaoEncontrado:
            return "NaoEncontrado";
        case Erro::Tipo::Db:
            return "Db(" + e.detalhe() + ")";
        case Erro::Tipo::Migracao:
            return "Migracao(" + e.detalhe() + ")";
        case Erro::Tipo::Json:
            return "Json(" + e.detalhe() + ")";
    }
    return {};
}

Erro erro_de_excecao(std::exception_ptr ex) {
    try {
        std::rethrow_exception(ex);
    } catch (const Erro& e) {
        return e;
    } catch (const nlohmann::json::exception& e) {
        return Erro::json(e.what());
    } catch (const std::bad_alloc&) {
        return Erro::msg("Memória insuficiente para concluir a operação.");
    } catch (const std::exception& e) {
        return Erro::msg(std::string("Erro interno: ") + e.what());
    } catch (...) {
        return Erro::msg("Erro interno inesperado.");
    }
}

}  // namespace vormali
