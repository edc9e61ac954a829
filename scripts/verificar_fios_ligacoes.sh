#!/usr/bin/env bash
# Threads and database connections of the program's own code. A thread is started only through core/fio.hpp
# (iniciar_fio), which gives it the rule of the call it is started in (it may not write the call's database),
# and a SQLite connection is opened only by the pool (core/db.cpp), whose connections answer to the call's write
# scope. Fails, naming each line, on a thread started another way outside the files that own them: a thread
# class however it is named (std::thread, std:: thread, std::jthread, boost::thread, a namespace alias's
# x::thread, a using-declaration, `using namespace std;`), pthread_create, std::async (also unqualified, found
# through its arguments), a pool or a thread class of Asio's own (thread_pool, the system executor,
# detail::posix_thread, a thread group...), a timer or a notice that runs its function on a new thread
# (SIGEV_THREAD), a parallel algorithm's execution policy (<execution>, std::execution::par) or a process copied
# with fork; and on a connection opened outside the pool (sqlite3_open...). Comments and literals are left out
# (a number's digit separators open no literal), a name may be split across lines, and tokens pasted with ##
# are read joined. The files that own them: for threads the helper itself, the runtime (core/execucao), the
# database's checkpointer (core/db.cpp), the entrances' connection threads (rede/servidor_http.cpp), the
# start-up and the entrances (shell/, main.cpp); for connections the pool and the backups
# (services/sistema/copias.cpp), which open copies of the database, never the database itself.
# Usage: verificar_fios_ligacoes.sh [SRC_FOLDER]
set -euo pipefail
src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
src="${src%/}"

# achados PADRAO PERMITIDOS...: "file:line:text" for each line of the tree's sources, outside the allowed paths
# (a folder ends in "/"), where the Perl expression matches the code with its comments and literals blanked.
achados() {
    perl - "$src" "$@" <<'PERL'
use strict;
use warnings;
use File::Find;

my ($src, $padrao, @permitidos) = @ARGV;
my $re = qr/$padrao/x;
my @ficheiros;
find({no_chdir => 1,
      wanted => sub { push @ficheiros, $File::Find::name if -f && /\.(?:cpp|cc|cxx|hpp|h|hh|ipp|inl)$/ }},
     $src) if -d $src;
FICHEIRO: for my $f (sort @ficheiros) {
    my $rel = substr($f, length($src) + 1);
    for my $p (@permitidos) {
        next FICHEIRO if $p =~ m{/$} ? index($rel, $p) == 0 : $rel eq $p;
    }
    open(my $fh, '<', $f) or next;
    my $texto = do { local $/; <$fh> };
    close($fh);
    my @linhas = split /\n/, $texto, -1;
    # Comments, strings and characters become spaces, line breaks kept: an offset still gives its line. A
    # number is taken whole first, so that its digit separators (1'000) open no character literal.
    (my $codigo = $texto) =~ s{
        (?<! [\w.] ) \.? \d (?: [eEpP] [+-] | ' (?= \w ) | [\w.] )*
      | R"([^(\s\\]{0,16})\(.*?\)\1"
      | "(?:\\.|[^"\\\n])*"
      | '(?:\\.|[^'\\\n])*'
      | //[^\n]*
      | /\*.*?\*/
    }{ (my $b = $&) =~ s/[^\n]/ /g; $b }gsex;
    # Tokens pasted by the preprocessor (## or its digraph %:%:) are read joined: std::th##read. Only blanks
    # of the same line go with the operator, so line breaks are kept.
    $codigo =~ s/[ \t]* (?: \#\# | %:%: ) [ \t]*//gx;
    my %vistas;
    while ($codigo =~ /$re/g) {
        my $linha = (substr($codigo, 0, $-[0]) =~ tr/\n//) + 1;
        print "$rel:$linha:$linhas[$linha - 1]\n" unless $vistas{$linha}++;
    }
}
PERL
}

fios=$(achados '
      :: \s* j?thread \b (?! \s* :: )
    | \b pthread_create \b
    | :: \s* async \b
    | (?<! [.\w] ) (?<! -> ) async \s* \(
    | \b (?: posix | win | winapp | wince | std )_thread \b | \b thread_group \b
    | \b SIGEV_THREAD \b
    | \b using \s+ namespace \s+ (?: :: \s* )? (?: std | boost ) \s* ;
    | \b (?: static_ )? thread_pool \b
    | \b system_ (?: executor | context ) \b
    | \# \s* include \s* < \s* execution \s* >
    | \b execution \s* :: \s* (?: par | par_unseq | parallel_policy | parallel_unsequenced_policy ) \b
    | :: \s* (?: par | par_unseq ) \b
    | (?<! [.\w] ) (?<! -> ) (?: :: \s* )? v?fork \s* \(
    ' \
    core/fio.hpp core/fio.cpp core/execucao.hpp core/execucao.cpp core/db.cpp rede/servidor_http.cpp shell/ \
    main.cpp)
ligacoes=$(achados '\b sqlite3_open' core/db.cpp services/sistema/copias.cpp)
falhou=0
if [ -n "$fios" ]; then
    echo "Fios começados sem iniciar_fio (core/fio.hpp), que lhes dá a regra da chamada em que começam:"
    echo "$fios"
    falhou=1
fi
if [ -n "$ligacoes" ]; then
    echo "Ligações à base de dados abertas fora do pool (core/db.hpp), a que a chamada não chega:"
    echo "$ligacoes"
    falhou=1
fi
exit "$falhou"
