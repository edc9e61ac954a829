# Embeds every migrations/NNNN_description.sql into the program: version and description come from the file name
# (underscores read as spaces), the checksum is the SHA-384 of the file's bytes, computed here at build time.
file(GLOB VORMALI_MIGRACOES_SQL CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/migrations/*.sql)
list(SORT VORMALI_MIGRACOES_SQL)
set(VORMALI_MIGRACOES_CPP ${CMAKE_BINARY_DIR}/gerado/migracoes_embutidas.cpp)
# The list of names, rewritten only when it changes: a script renamed or removed keeps its old time, so the
# embedded file would otherwise not be made again.
string(JOIN "\n" VORMALI_MIGRACOES_NOMES ${VORMALI_MIGRACOES_SQL})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/gerado/migracoes_lista.txt CONTENT "${VORMALI_MIGRACOES_NOMES}\n")
add_custom_command(
    OUTPUT ${VORMALI_MIGRACOES_CPP}
    COMMAND ${CMAKE_COMMAND} -DSAIDA=${VORMALI_MIGRACOES_CPP} -DPASTA=${CMAKE_SOURCE_DIR}/migrations
            -P ${CMAKE_SOURCE_DIR}/cmake/gerar_migracoes.cmake
    DEPENDS ${VORMALI_MIGRACOES_SQL} ${CMAKE_BINARY_DIR}/gerado/migracoes_lista.txt
            ${CMAKE_SOURCE_DIR}/cmake/gerar_migracoes.cmake
    COMMENT "Embedding database migrations"
    VERBATIM)
