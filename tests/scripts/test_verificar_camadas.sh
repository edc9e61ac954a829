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

# caso FICHEIRO LINHA esperado(0 = passa | 1 = recusado)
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
    elif [ "$3" = 1 ] && { [ "$codigo" -eq 0 ] || ! grep -q "^$1:1: inclui .*de uma camada acima" <<<"$saida"; }; then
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
