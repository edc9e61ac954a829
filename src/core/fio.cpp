// Threads started by the program's code, each under the rule of the call that started it.
#include "core/fio.hpp"

#include <pthread.h>

namespace vormali::fio_detalhe {

void nomear(const std::string& nome) {
    ::pthread_setname_np(::pthread_self(), nome.substr(0, 15).c_str());
}

}  // namespace vormali::fio_detalhe
