// The operating system's error texts in Portuguese, by errno value, and those of the network libraries.
#include "core/erro_sistema.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>

namespace vormali {

// Error numbers become Portuguese phrases through one table, which the two error_code overloads
// below share. Those overloads look at the category first, because the same number means different
// things in different categories, and pass on only system and generic codes by value. The network
// conditions that have an errno equivalent are sent back to the table, so one situation reads the
// same whichever library reported it. Codes that nothing here recognises keep their library's own
// message.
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
        // The first is the limit of this process and the second that of the whole system; the user
        // reads the same for both.
        case EMFILE:
        case ENFILE:
            return "há demasiados ficheiros abertos";
        case EBUSY:
        case ETXTBSY:
            return "o ficheiro ou o dispositivo está em uso";
        // Typical of a rename across file systems, which the system cannot do in one step.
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
        // EWOULDBLOCK has this same value on Linux, so a case of its own would be a duplicate
        // label and not compile.
        case EAGAIN:
            return "o recurso está temporariamente indisponível";
        case EINTR:
            return "a operação foi interrompida";
        // Asio's operation_aborted has this value on POSIX systems, so an asynchronous operation
        // that was cancelled reads this way as well.
        case ECANCELED:
            return "a operação foi cancelada";
        // The network's: a printer switched off, a server that does not answer, a cable pulled.
        case ECONNREFUSED:
            return "ligação recusada";
        case ETIMEDOUT:
            return "o tempo de espera esgotou-se";
        case EHOSTUNREACH:
            return "o endereço não está acessível na rede";
        case ENETUNREACH:
            return "a rede não está acessível";
        case EHOSTDOWN:
            return "o computador do endereço não responde na rede";
        case ENETDOWN:
            return "a rede deste computador está desligada";
        case ECONNRESET:
            return "a ligação foi interrompida pelo outro lado";
        case ECONNABORTED:
            return "a ligação foi interrompida";
        case ENETRESET:
            return "a ligação foi interrompida pela rede";
        case EPIPE:
            return "o outro lado fechou a ligação";
        case ENOTCONN:
        case ESHUTDOWN:
            return "a ligação já está fechada";
        case EADDRINUSE:
            return "a porta já está a ser usada por outro programa";
        case EADDRNOTAVAIL:
            return "o endereço não pertence a este computador";
        case EAFNOSUPPORT:
            return "o tipo de endereço não é suportado neste computador";
        // The number is kept so that an unlisted error can still be looked up. Zero also ends
        // here, as "erro do sistema n.º 0", so callers should ask for a text only after a failure.
        default:
            return "erro do sistema n.º " + std::to_string(numero);
    }
}

std::string texto_erro_sistema(const std::error_code& ec) {
    // Without this test a foreign code would be read as an errno: std::io_errc::stream has value
    // 1, which the table would report as EPERM on Linux.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return texto_erro_sistema(ec.value());
    return ec.message();
}

std::string texto_erro_sistema(const boost::system::error_code& ec) {
    namespace erro = boost::asio::error;
    // Held by reference because categories are compared by identity and cannot be copied.
    const auto& categoria = ec.category();
    if (categoria == boost::system::system_category() || categoria == boost::system::generic_category())
        return texto_erro_sistema(ec.value());
    // Name lookup codes are small numbers of their own that overlap errno values, hence a separate
    // switch.
    if (categoria == erro::get_netdb_category()) {
        switch (ec.value()) {
            case erro::host_not_found:
                return "o nome não foi encontrado";
            case erro::host_not_found_try_again:
                return "o nome não foi encontrado (o servidor de nomes não respondeu; tente de novo)";
            case erro::no_data:
                return "o nome não tem endereço";
            default:
                return "o nome não pôde ser procurado";
        }
    }
    if (categoria == erro::get_addrinfo_category()) {
        // Comparing the whole code checks category and value together. The service is the port
        // part of the address, which is why the text speaks of the port.
        if (ec == erro::service_not_found) return "a porta não é válida";
        return "o endereço não pôde ser procurado";
    }
    // Asio reports an orderly close by the other side as eof, in a category of its own; for the
    // user it is the same event as EPIPE.
    if (ec == erro::eof) return texto_erro_sistema(EPIPE);
    // The peer closed the connection without the TLS closing message, so the data may be
    // incomplete; that is why it is not worded as a normal close.
    if (ec == boost::asio::ssl::error::stream_truncated) return "a ligação segura foi cortada a meio";
    // Beast's own stream timer expired. The system did not report this, so it does not arrive as
    // ETIMEDOUT and has to be mapped.
    if (ec == boost::beast::error::timeout) return texto_erro_sistema(ETIMEDOUT);
    return ec.message();
}

}  // namespace vormali
