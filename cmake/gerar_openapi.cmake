# cmake -P script: writes SAIDA, a C++ source holding the bytes of ENTRADA as the API's OpenAPI document.
file(READ ${ENTRADA} hex HEX)
string(LENGTH "${hex}" comprimento_hex)
math(EXPR comprimento "${comprimento_hex} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${SAIDA}.tmp "// Generated at build time from src/api/openapi.json. Do not edit.\n#include \"api/openapi.hpp\"\n\nnamespace vormali {\nnamespace {\nconst char documento[] = {${bytes} 0};\n}  // namespace\n\nstd::string_view documento_openapi() {\n    return std::string_view(documento, ${comprimento});\n}\n\n}  // namespace vormali\n")
file(COPY_FILE ${SAIDA}.tmp ${SAIDA} ONLY_IF_DIFFERENT)
