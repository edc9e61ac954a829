#!/usr/bin/env bash
# The include rule: layers run one way, core <- auditoria, agt, rede, smtp <- services <- metodos <- api, shell
# (the two entrances above the method layer: the integration API's server and the shell; the program's
# main.cpp on top). A source may include its own layer and those below it, never one above. Fails,
# naming each include against the order. Usage: verificar_camadas.sh [SRC_FOLDER]
#
# Every source form counts (.cpp, .cc, .cxx, .hpp, .h, .hh, .ipp, .inl), and every way of naming a header of the
# tree: "core/x.hpp" and <core/x.hpp> from the source folder, "src/core/x.hpp" from the project's, and
# "../core/x.hpp" or "./x.hpp" from the including file's own folder (also out of the source folder and back in
# by its name, "../../src/core/x.hpp"). A directive is read as the preprocessor reads it: comments are blanks
# (#/**/include), "%:" is "#", and an include through a macro (#define X "../services/x.hpp", then #include X)
# names what the macro holds, defined in the file itself or elsewhere in the tree; one that names no header
# found so is refused too, as an include the check cannot follow.
# One perl and one awk over the whole tree: a process per include line took minutes on a loaded machine.
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
src="${src%/}"

mapfile -d '' ficheiros < <(find "$src" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.cxx' -o -name '*.hpp' \
    -o -name '*.h' -o -name '*.hh' -o -name '*.ipp' -o -name '*.inl' \) -print0 | sort -z)
[ ${#ficheiros[@]} -eq 0 ] && exit 0

{
    # Every file first (a file without includes must still sit in a known folder), then its include lines.
    printf 'F\t%s\n' "${ficheiros[@]}"
    perl - "${ficheiros[@]}" <<'PERL'
use strict;
use warnings;

# Comments and raw strings become blanks, their line breaks \x01 (a directive may go on after a comment of
# several lines; an offset still gives its line, counting both); strings, characters and numbers (their digit
# separators open no character literal) are kept, so the header names stay.
my (%texto, %locais, %globais);
for my $f (@ARGV) {
    open(my $fh, '<', $f) or next;
    my $t = do { local $/; <$fh> };
    close($fh);
    $t =~ s{
        (?<! [\w.] ) \.? \d (?: [eEpP] [+-] | ' (?= \w ) | [\w.] )*
      | R"([^(\s\\]{0,16})\(.*?\)\1"
      | "(?:\\.|[^"\\\n])*"
      | '(?:\\.|[^'\\\n])*'
      | //[^\n]*
      | /\*.*?\*/
    }{ my $m = $&; if ($m =~ m{^(?:R|//|/\*)}) { $m =~ s/[^\n]/ /g; $m =~ tr/\n/\x01/ } $m }gsex;
    $texto{$f} = $t;
    # Object-like macros, for the includes made through them.
    while ($t =~ /^[ \t\x01]*(?:\#|%:)[ \t\x01]*define[ \t\x01]+(\w+)[ \t\x01]+("[^"\n]*"|<[^>\n]*>|\w+)[ \t\x01]*$/mg) {
        push @{$locais{$f}{$1}}, $2;
        push @{$globais{$1}}, $2;
    }
}

# What a macro names: its values in the file (or elsewhere in the tree), followed through other macros; an
# undefined entry for a name that leads to no header.
sub resolver {
    my ($f, $nome, $fundo) = @_;
    my $valores = $locais{$f}{$nome} // $globais{$nome};
    return (undef) if !$valores || $fundo > 8;
    return map { /^["<]/ ? $_ : resolver($f, $_, $fundo + 1) } @$valores;
}

for my $f (@ARGV) {
    my $t = $texto{$f} // next;
    while ($t =~ /^[ \t\x01]*(\#|%:)[ \t\x01]*include\b[ \t\x01]*("[^"\n]*"|<[^>\n]*>|\w+)/mg) {
        my ($nome, $linha) = ($2, (substr($t, 0, $-[1]) =~ tr/\n\x01//) + 1);
        if ($nome =~ /^["<]/) {
            print "I\t$f:$linha:#include $nome\n";
            next;
        }
        for my $valor (resolver($f, $nome, 0)) {
            print defined $valor ? "I\t$f:$linha:#include $valor\t$nome\n" : "M\t$f:$linha:$nome\n";
        }
    }
}
PERL
} | awk -F'\t' -v src="$src/" -v nome_src="$(basename "$src")" '
function nivel(c) {
    if (c ~ /^core\//) return 0
    if (c ~ /^(auditoria|agt|rede|smtp)\//) return 1
    if (c ~ /^services\//) return 2
    if (c ~ /^metodos\//) return 3
    if (c ~ /^(api|shell)\//) return 4
    if (c == "main.cpp") return 5
    return -1
}
# "a/b/../c/./d" -> "a/c/d"; a path that climbs out of the source folder keeps a leading "../".
function normalizar(p,    partes, n, i, pilha, k, r) {
    n = split(p, partes, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (partes[i] == "" || partes[i] == ".") continue
        if (partes[i] == ".." && k > 0 && pilha[k] != "..") { k--; continue }
        pilha[++k] = partes[i]
    }
    r = ""
    for (i = 1; i <= k; i++) r = r (i > 1 ? "/" : "") pilha[i]
    return r
}
$1 == "F" {
    rel = substr($2, length(src) + 1)
    if (nivel(rel) < 0) { print rel ": pasta fora das camadas conhecidas"; falhas = 1 }
    next
}
$1 == "M" {
    # path:line:MACRO, a macro that names no header
    if (!match($2, /:[0-9]+:/)) next
    rel = substr($2, length(src) + 1, RSTART - length(src) - 1)
    if (nivel(rel) < 0) next
    print rel ":" substr($2, RSTART + 1, RLENGTH - 2) ": inclui " substr($2, RSTART + RLENGTH) \
        ", uma macro que não dá o nome de um cabeçalho"
    falhas = 1
    next
}
$1 == "I" {
    linha = $2
    # path:line:#include "x" (or <x>), then the macro it came through, if any
    if (!match(linha, /:[0-9]+:/)) next
    caminho = substr(linha, 1, RSTART - 1)
    n = substr(linha, RSTART + 1, RLENGTH - 2)
    resto = substr(linha, RSTART + RLENGTH)
    rel = substr(caminho, length(src) + 1)
    proprio = nivel(rel)
    if (proprio < 0) next
    if (!match(resto, /"[^"]+"|<[^>]+>/)) next
    incluido = substr(resto, RSTART + 1, RLENGTH - 2)
    if (incluido ~ /^src\//) {
        alvo_rel = substr(incluido, 5)
    } else if (incluido ~ /^\.\.?\//) {
        pasta = rel
        sub(/[^\/]*$/, "", pasta)
        alvo_rel = pasta incluido
    } else {
        alvo_rel = incluido
    }
    alvo_rel = normalizar(alvo_rel)
    # Out of the source folder and back into it by its own name ("../../src/shell/x.hpp").
    if (index(alvo_rel, "../" nome_src "/") == 1) alvo_rel = substr(alvo_rel, length(nome_src) + 5)
    alvo = nivel(alvo_rel)
    if (alvo < 0) next
    pela = $3 == "" ? "" : " (pela macro " $3 ")"
    if (alvo > proprio) { print rel ":" n ": inclui " incluido pela ", de uma camada acima"; falhas = 1 }
}
END { exit falhas }
'
