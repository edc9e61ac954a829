# The web front end (frontend/): built with npm and Vite only when its sources change, each built file
# compressed with Brotli and embedded in the program as a table keyed by its request path. Everything the
# build writes goes under the build folder (frontend-dist/, gerado/); only npm's frontend/node_modules stays
# beside the sources, and in it the latest build of the front end, which another build folder of the same
# sources takes as it is. The project version of this build reaches the front end as VORMALI_VERSAO.
find_program(VORMALI_NPM npm REQUIRED)
find_program(VORMALI_BROTLI brotli REQUIRED)

set(VORMALI_FRONTEND ${CMAKE_SOURCE_DIR}/frontend)
file(GLOB_RECURSE VORMALI_FRONTEND_FONTES CONFIGURE_DEPENDS
    ${VORMALI_FRONTEND}/src/* ${VORMALI_FRONTEND}/public/*)
list(FILTER VORMALI_FRONTEND_FONTES EXCLUDE REGEX "\\.test\\.tsx?$")
set(VORMALI_FRONTEND_CPP ${CMAKE_BINARY_DIR}/gerado/frontend_embutido.cpp)
set(VORMALI_FRONTEND_DIST ${CMAKE_BINARY_DIR}/frontend-dist)
add_custom_command(
    OUTPUT ${VORMALI_FRONTEND_CPP}
    COMMAND ${CMAKE_COMMAND} -DFRONTEND=${VORMALI_FRONTEND} -DDIST=${VORMALI_FRONTEND_DIST}
            -DSAIDA=${VORMALI_FRONTEND_CPP} -DNPM=${VORMALI_NPM} -DBROTLI=${VORMALI_BROTLI}
            -DVERSAO=${PROJECT_VERSION}
            -P ${CMAKE_SOURCE_DIR}/cmake/frontend_construir.cmake
    DEPENDS ${VORMALI_FRONTEND_FONTES} ${VORMALI_FRONTEND}/index.html ${VORMALI_FRONTEND}/package.json
            ${VORMALI_FRONTEND}/package-lock.json ${VORMALI_FRONTEND}/vite.config.ts
            ${VORMALI_FRONTEND}/tsconfig.json ${CMAKE_SOURCE_DIR}/cmake/frontend_construir.cmake
    COMMENT "Building and embedding the front end"
    VERBATIM)
