/*
 * Turns query rows and JSON arrays into lists of strings in their own order, so a test can compare
 * a whole result with one literal list.
 */
#include "apoio/linhas.hpp"

namespace vormali::teste {

std::vector<std::string> linhas_texto(Conexao& c, std::string_view sql) {
    std::vector<std::string> r;
    auto st = c.preparar(sql);
    while (st.passo()) {
        std::string l;
        for (int i = 0; i < st.colunas(); ++i) {
            // The separator precedes every column but the first: 1, NULL and 'a' give
            // "1|<NULL>|a".
            if (i) l += '|';
            l += st.nulo(i) ? "<NULL>" : st.texto(i);
        }
        r.push_back(l);
    }
    return r;
}

std::vector<std::string> textos(Conexao& c, std::string_view sql) {
    std::vector<std::string> r;
    auto st = c.preparar(sql);
    while (st.passo())
        r.push_back(st.nulo(0) ? "<NULL>" : st.texto(0));
    return r;
}

std::vector<std::string> coluna(const json& linhas, std::string_view nome) {
    std::vector<std::string> r;
    for (const auto& l : linhas) {
        // at() throws when an object lacks the member. A JSON null comes out as "null", not
        // "<NULL>".
        const json& v = l.at(std::string(nome));
        r.push_back(v.is_string() ? v.get<std::string>() : v.dump());
    }
    return r;
}

}  // namespace vormali::teste
