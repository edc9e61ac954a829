# cmake -P script: installs the front end's packages when its lock file changed, builds it into DIST and
# writes SAIDA, a C++ source holding every built file compressed with Brotli (window 2^22), sorted by path.
# Build folders share frontend/node_modules, so one build at a time holds the lock folder BLOQUEIO.
file(MAKE_DIRECTORY ${BLOQUEIO})
file(LOCK ${BLOQUEIO} DIRECTORY GUARD PROCESS TIMEOUT 900)

set(marca ${FRONTEND}/node_modules/.package-lock.json)
if(NOT EXISTS ${marca} OR ${FRONTEND}/package-lock.json IS_NEWER_THAN ${marca})
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                    WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
        message(FATAL_ERROR "npm ci falhou (${r})")
    endif()
endif()

execute_process(COMMAND ${NPM} run build --silent -- --outDir ${DIST} --emptyOutDir --logLevel warn
                WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE r)
if(NOT r EQUAL 0)
    message(FATAL_ERROR "A construção do front end falhou (${r})")
endif()

file(GLOB_RECURSE ficheiros RELATIVE ${DIST} ${DIST}/*)
list(FILTER ficheiros EXCLUDE REGEX "\\.br$")
list(SORT ficheiros)
set(corpo "")
set(tabela "")
set(n 0)
foreach(relativo IN LISTS ficheiros)
    set(origem ${DIST}/${relativo})
    execute_process(COMMAND ${BROTLI} -q 11 -w 22 -c ${origem} OUTPUT_FILE ${origem}.br RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
        message(FATAL_ERROR "brotli falhou em ${relativo}")
    endif()
    file(READ ${origem}.br hex HEX)
    file(REMOVE ${origem}.br)
    string(LENGTH "${hex}" comprimento_hex)
    math(EXPR comprimento "${comprimento_hex} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND corpo "const unsigned char f${n}[] = {${bytes}};\n")
    string(APPEND tabela "        {\"/${relativo}\", {f${n}, ${comprimento}}},\n")
    math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${SAIDA}.tmp "// Generated at build time from the built front end. Do not edit.\n#include \"shell/embutidos.hpp\"\n\nnamespace vormali {\nnamespace {\n${corpo}}  // namespace\n\nstd::span<const FicheiroEmbutido> tabela_embutida() {\n    static const FicheiroEmbutido tabela[] = {\n${tabela}    };\n    return tabela;\n}\n\n}  // namespace vormali\n")
file(COPY_FILE ${SAIDA}.tmp ${SAIDA} ONLY_IF_DIFFERENT)
