# cmake -P script: installs the front end's packages when its lock file changed, builds it into DIST and
# writes SAIDA, a C++ source holding every built file compressed with Brotli (window 2^22), sorted by path.
# Every build folder of one source tree shares frontend/node_modules, so one build at a time holds a lock
# named after the source folder, in the temporary folder (outside the sources and every build folder).
string(MD5 chave "${FRONTEND}")
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
    set(bloqueio "$ENV{TMPDIR}/vormali-frontend-${chave}.lock")
else()
    set(bloqueio "/tmp/vormali-frontend-${chave}.lock")
endif()
file(LOCK ${bloqueio} GUARD PROCESS TIMEOUT 900)
set(ENV{VORMALI_VERSAO} "${VERSAO}")

set(marca ${FRONTEND}/node_modules/.package-lock.json)
if(NOT EXISTS ${marca} OR ${FRONTEND}/package-lock.json IS_NEWER_THAN ${marca})
    execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                    WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE r)
    if(NOT r EQUAL 0)
        message(FATAL_ERROR "npm ci falhou (${r})")
    endif()
endif()

# The built front end of these exact sources, kept once per source tree: a second build folder (the release
# program beside the sanitizer build) takes it instead of building it again. The key is every input's digest
# (the sources, npm's lock, the build's settings and this script) and the version.
file(GLOB_RECURSE entradas RELATIVE ${FRONTEND} ${FRONTEND}/src/* ${FRONTEND}/public/*)
list(FILTER entradas EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND entradas index.html package.json package-lock.json vite.config.ts tsconfig.json)
list(SORT entradas)
set(resumos "${VERSAO}\n")
foreach(relativo IN LISTS entradas)
    file(SHA256 ${FRONTEND}/${relativo} h)
    string(APPEND resumos "${relativo} ${h}\n")
endforeach()
file(SHA256 ${CMAKE_CURRENT_LIST_FILE} h)
string(APPEND resumos "${h}\n")
string(SHA256 chave_construido "${resumos}")
set(guardados ${FRONTEND}/node_modules/.vormali-construido)
set(guardado ${guardados}/${chave_construido})
if(EXISTS ${guardado}/completo)
    file(REMOVE_RECURSE ${DIST})
    file(COPY ${guardado}/dist/ DESTINATION ${DIST})
    file(COPY_FILE ${guardado}/frontend_embutido.cpp ${SAIDA} ONLY_IF_DIFFERENT)
    return()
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

# Kept for the next build folder (only the latest: an older one is never asked for again); "completo" is
# written last, so an entry cut short is built again rather than taken.
file(REMOVE_RECURSE ${guardados})
file(COPY ${DIST}/ DESTINATION ${guardado}/dist)
file(COPY_FILE ${SAIDA}.tmp ${guardado}/frontend_embutido.cpp)
file(TOUCH ${guardado}/completo)
