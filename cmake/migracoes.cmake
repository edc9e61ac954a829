# Embeds every migrations/NNNN_description.sql into the program: version and description come from the file name
# (underscores read as spaces), the checksum is the SHA-384 of the file's bytes, computed here at build time.
file(GLOB VORMALI_MIGRACOES_SQL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
list(SORT VORMALI_MIGRACOES_SQL)
set(VORMALI_MIGRACOES_CPP ${CMAKE_BINARY_DIR}/gerado/migracoes_embutidas.cpp)
add_custom_command(
    OUTPUT ${VORMALI_MIGRACOES_CPP}
    COMMAND ${CMAKE_COMMAND} -DSAIDA=${VORMALI_MIGRACOES_CPP} -DPASTA=${CMAKE_SOURCE_DIR}/migrations
            -P ${CMAKE_SOURCE_DIR}/cmake/gerar_migracoes.cmake
    DEPENDS ${VORMALI_MIGRACOES_SQL} ${CMAKE_SOURCE_DIR}/cmake/gerar_migracoes.cmake
    COMMENT "Embedding database migrations"
    VERBATIM)
