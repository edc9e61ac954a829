# Compiles a precompiled header (called by cmake/pch.cmake at build time) so that its bytes do not depend on
# the checkout: the header is copied into PASTA, the compiler runs there and writes there, and the result is
# then copied to SAIDA. Variables: COMPILADOR, CABECALHO, PASTA, SAIDA, OPCOES (a list).
file(MAKE_DIRECTORY "${PASTA}")
file(READ "${CABECALHO}" texto)
set(copia "${PASTA}/pch.hpp")
set(antigo "")
if(EXISTS "${copia}")
    file(READ "${copia}" antigo)
endif()
string(RANDOM LENGTH 12 unico)
if(NOT antigo STREQUAL texto)
    # Written beside and renamed: another build may be reading it at the same time.
    file(WRITE "${copia}.${unico}" "${texto}")
    file(RENAME "${copia}.${unico}" "${copia}")
endif()
set(temporario "${PASTA}/${unico}.pch")
execute_process(
    COMMAND "${COMPILADOR}" ${OPCOES} -fpch-instantiate-templates -Xclang -fno-pch-timestamp
            "-working-directory=${PASTA}" -x c++-header "${copia}" -o "${temporario}"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    file(REMOVE "${temporario}")
    message(FATAL_ERROR "Precompiled header of ${CABECALHO} failed (${rc})")
endif()
file(COPY_FILE "${temporario}" "${SAIDA}")
file(REMOVE "${temporario}")
