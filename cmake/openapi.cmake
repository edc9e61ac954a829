# Embeds the integration API's OpenAPI document (src/api/openapi.json) into the program, byte for byte.
set(VORMALI_OPENAPI_JSON ${CMAKE_SOURCE_DIR}/src/api/openapi.json)
set(VORMALI_OPENAPI_CPP ${CMAKE_BINARY_DIR}/gerado/openapi_embutido.cpp)
add_custom_command(
    OUTPUT ${VORMALI_OPENAPI_CPP}
    COMMAND ${CMAKE_COMMAND} -DSAIDA=${VORMALI_OPENAPI_CPP} -DENTRADA=${VORMALI_OPENAPI_JSON}
            -P ${CMAKE_SOURCE_DIR}/cmake/gerar_openapi.cmake
    DEPENDS ${VORMALI_OPENAPI_JSON} ${CMAKE_SOURCE_DIR}/cmake/gerar_openapi.cmake
    COMMENT "Embedding the OpenAPI document"
    VERBATIM)
