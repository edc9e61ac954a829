// The operating system's error texts in Portuguese, by errno value.
#include "core/erro_sistema.hpp"

#include <cerrno>

namespace vormali {

std::string texto_erro_sistema(int numero) {
    switch (numero) {
        case ENOENT:
            return "o ficheiro ou a pasta não existe";
        case ENOTDIR:
            return "não é uma pasta";
        case EISDIR:
            return "é uma pasta";
        case EACCES:
            return "permissão negada";
        case EPERM:
            return "operação não permitida";
        case EEXIST:
            return "o ficheiro já existe";
        case ENOTEMPTY:
            return "a pasta não está vazia";
        case ENOSPC:
            return "o disco está cheio";
        case EDQUOT:
            return "a quota de disco do utilizador está esgotada";
        case EFBIG:
            return "o ficheiro é demasiado grande";
        case EOVERFLOW:
            return "valor demasiado grande para o tipo de dados";
        case EROFS:
            return "o disco só permite leitura";
        case EIO:
            return "erro de leitura ou escrita no disco";
        case ENAMETOOLONG:
            return "o nome do ficheiro é demasiado longo";
        case ELOOP:
            return "demasiadas ligações simbólicas no caminho";
        case EMFILE:
        case ENFILE:
            return "há demasiados ficheiros abertos";
        case EBUSY:
        case ETXTBSY:
            return "o ficheiro ou o dispositivo está em uso";
        case EXDEV:
            return "o destino está noutro disco";
        case ENODEV:
        case ENXIO:
            return "o dispositivo não existe";
        case ESTALE:
            return "o ficheiro na rede deixou de estar acessível";
        case ENOMEM:
            return "memória insuficiente";
        case EINVAL:
            return "argumento inválido";
        case EAGAIN:
            return "o recurso está temporariamente indisponível";
        case EINTR:
            return "a operação foi interrompida";
        default:
            return "erro do sistema n.º " + std::to_string(numero);
    }
}

std::string texto_erro_sistema(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return texto_erro_sistema(ec.value());
    return ec.message();
}

}  // namespace vormali
