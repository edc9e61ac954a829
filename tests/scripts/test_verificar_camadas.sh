#!/usr/bin/env bash
# The layer check (scripts/verificar_camadas.sh) over a small source tree made here, one include per case: every
# way of naming a header of an upper layer is caught, in every source form, and the allowed ones pass. The audit
# writer's check (scripts/verificar_escritor_auditoria.sh) sees the same source forms.
set -uo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
script="$raiz/scripts/verificar_camadas.sh"
pasta="$(mktemp -d)"
trap 'rm -rf "$pasta"' EXIT
falhas=0
passados=0

# caso FICHEIRO TEXTO esperado(0 = passa | 1 = recusado) [line named in the refusal, 1 by default]
caso() {
    local arvore="$pasta/caso$((passados + falhas))"
    mkdir -p "$arvore/src/core" "$arvore/src/services/artigos" "$arvore/src/metodos" "$arvore/src/shell"
    : >"$arvore/src/shell/janela.hpp"
    : >"$arvore/src/core/erro.hpp"
    mkdir -p "$(dirname "$arvore/src/$1")"
    printf '%s\n' "$2" >"$arvore/src/$1"
    local saida codigo
    saida="$("$script" "$arvore/src" 2>&1)"
    codigo=$?
    if [ "$3" = 0 ] && [ "$codigo" -ne 0 ]; then
        echo "FALHOU: $1 com «$2» devia passar; saiu $codigo: $saida"
        falhas=$((falhas + 1))
    elif [ "$3" = 1 ] && { [ "$codigo" -eq 0 ] || ! grep -q "^$1:${4:-1}: inclui .*de uma camada acima" <<<"$saida"; }; then
        echo "FALHOU: $1 com «$2» devia ser recusado; saiu $codigo: $saida"
        falhas=$((falhas + 1))
    else
        passados=$((passados + 1))
    fi
}

# Each way of naming an upper layer's header.
caso core/a.cpp '#include "shell/janela.hpp"' 1
caso core/a.cpp '#include <shell/janela.hpp>' 1
caso core/a.cpp '#include "src/shell/janela.hpp"' 1
caso core/a.cpp '#include "../shell/janela.hpp"' 1
caso services/artigos/a.cpp '#include "../../metodos/tabela.hpp"' 1
caso services/artigos/a.cpp '#include "./../../shell/janela.hpp"' 1
caso core/a.cpp '#include "core/../shell/janela.hpp"' 1
caso core/a.cpp '  #  include   <src/metodos/tabela.hpp>' 1
caso core/a.cpp '#include "../../src/shell/janela.hpp"' 1
caso services/artigos/a.cpp '#include "../../../src/metodos/tabela.hpp"' 1
# Directives the check once missed: through a macro (defined in the file, or through another macro), with a
# comment where the preprocessor reads a blank, with the digraph of "#".
caso core/a.cpp "$(printf '#define X "../shell/janela.hpp"\n#include X')" 1 2
caso services/artigos/a.cpp "$(printf '#define A <metodos/tabela.hpp>\n#define B A\n#include B')" 1 3
caso core/a.cpp '#/**/include "shell/janela.hpp"' 1
caso core/a.cpp "$(printf '#/* a comment\n   of two lines */ include "shell/janela.hpp"')" 1
caso core/a.cpp '/* a comment */ #include "shell/janela.hpp"' 1
caso core/a.cpp '%:include "shell/janela.hpp"' 1
caso core/a.cpp ' %: include <shell/janela.hpp>' 1
caso core/a.cpp '#include /* a comment */ "shell/janela.hpp"' 1
# Each source form.
caso core/a.cc '#include "shell/janela.hpp"' 1
caso core/a.cxx '#include "shell/janela.hpp"' 1
caso core/a.ipp '#include "shell/janela.hpp"' 1
caso core/a.inl '#include "shell/janela.hpp"' 1
caso core/a.hh '#include "shell/janela.hpp"' 1
caso core/a.h '#include "shell/janela.hpp"' 1
caso core/a.hpp '#include "shell/janela.hpp"' 1
# Allowed: the same layer, a lower one, a neighbour in the own folder, system and library headers.
caso shell/a.cpp '#include "core/erro.hpp"' 0
caso shell/a.cpp '#include <core/erro.hpp>' 0
caso shell/a.cpp '#include "../core/erro.hpp"' 0
caso services/artigos/a.cpp '#include "../../core/erro.hpp"' 0
caso services/artigos/a.cpp '#include "services/artigos/b.hpp"' 0
caso services/artigos/a.ipp '#include "./b.hpp"' 0
caso shell/a.cpp '#include "../../src/core/erro.hpp"' 0
caso core/a.cpp '#include <vector>' 0
caso core/a.cpp '#include <boost/asio/post.hpp>' 0
caso shell/a.cpp "$(printf '#define X "core/erro.hpp"\n#include X')" 0
caso core/a.cpp '// #include "shell/janela.hpp"' 0
caso core/a.cpp "$(printf '/*\n#include "shell/janela.hpp"\n*/')" 0
caso core/a.cpp "$(printf 'const char* s = R"(\n#include "shell/janela.hpp"\n)";')" 0
# An include through a macro that names no header found in the tree cannot be followed: refused.
mkdir -p "$pasta/macro/src/core"
printf '#include CABECALHO_DE_FORA\n' >"$pasta/macro/src/core/a.cpp"
if saida="$("$script" "$pasta/macro/src" 2>&1)" || ! grep -q "^core/a.cpp:1: inclui CABECALHO_DE_FORA, uma macro" <<<"$saida"; then
    echo "FALHOU: um include por uma macro desconhecida devia ser recusado: $saida"
    falhas=$((falhas + 1))
else
    passados=$((passados + 1))
fi
# A macro defined in another file of the tree.
mkdir -p "$pasta/outra/src/core" "$pasta/outra/src/shell"
: >"$pasta/outra/src/shell/janela.hpp"
printf '#define JANELA "shell/janela.hpp"\n' >"$pasta/outra/src/core/caminhos.hpp"
printf '#include "core/caminhos.hpp"\n#include JANELA\n' >"$pasta/outra/src/core/a.cpp"
if saida="$("$script" "$pasta/outra/src" 2>&1)" || ! grep -q "^core/a.cpp:2: inclui .*pela macro JANELA" <<<"$saida"; then
    echo "FALHOU: um include por uma macro de outro ficheiro devia ser recusado: $saida"
    falhas=$((falhas + 1))
else
    passados=$((passados + 1))
fi
# A source outside the known folders is refused even without includes.
mkdir -p "$pasta/fora/src/outra"
: >"$pasta/fora/src/outra/x.cc"
if "$script" "$pasta/fora/src" >/dev/null 2>&1; then
    echo "FALHOU: um .cc fora das camadas devia ser recusado"
    falhas=$((falhas + 1))
else
    passados=$((passados + 1))
fi

# An audit row written outside auditoria/, in each source form.
for forma in cpp cc ipp inl hh; do
    arvore="$pasta/escritor-$forma/src"
    mkdir -p "$arvore/services/caixa"
    printf 'const char* q = "INSERT INTO auditoria (x) VALUES (1)";\n' >"$arvore/services/caixa/a.$forma"
    if "$raiz/scripts/verificar_escritor_auditoria.sh" "$arvore" >/dev/null 2>&1; then
        echo "FALHOU: um INSERT INTO auditoria num .$forma devia ser recusado"
        falhas=$((falhas + 1))
    else
        passados=$((passados + 1))
    fi
done

echo "$passados passed, $falhas failed"
[ "$falhas" -eq 0 ]
