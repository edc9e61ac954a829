// Checked sums of cêntimos for the emission, and the bounds of what a document takes.
#include "services/documentos/emissao.hpp"

#include "core/erro.hpp"
#include "core/texto.hpp"

namespace vormali {

namespace {

[[noreturn]] void fora_dos_limites() {
    throw erro_msg("Valor fora dos limites de um documento.");
}

}  // namespace

int64_t somar_centimos(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r)) fora_dos_limites();
    return r;
}

int64_t subtrair_centimos(int64_t a, int64_t b) {
    int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) fora_dos_limites();
    return r;
}

void exigir_valor_admitido(int64_t centimos, const std::string& o_que) {
    if (centimos >= -kValorMaximoDocumento && centimos <= kValorMaximoDocumento) return;
    throw erro_msg(o_que + " (" + formatar_centimos(centimos) + ") excede o máximo admitido num documento (" +
                   formatar_centimos(kValorMaximoDocumento) + ").");
}

}  // namespace vormali
