# Batches of sources compiled as one translation unit. Most of the compile time of one source is the JSON
# library's templates and, in the sanitizer build, their instrumentation; a batch pays that once. A batch holds at
# most VORMALI_LOTE sources of one folder (the files of an area know each other's private names; two areas' files
# may not), so an edit recompiles only its neighbours, and an error still names its own file.
#
# The batch files are written into the build folder and include their sources by a path relative to the include
# root (not an absolute one), so that two checkouts of the same sources make the same batch files and a compiler
# cache set up with a base folder serves both. A source listed in VORMALI_SOZINHOS is compiled alone: its private
# names collide with a neighbour's.
set(VORMALI_LOTE 8 CACHE STRING "Sources of one folder compiled together (1: each alone)")
set(VORMALI_SOZINHOS
    api/escrita_documentos.cpp core/ligacao.cpp
    services/artigos/etiqueta.cpp services/artigos/lote.cpp services/artigos/variantes.cpp
    services/atualizacao/pacote.cpp services/auth/pin.cpp services/configuracao/posto.cpp
    services/configuracao/ramo.cpp services/documentos/emitir.cpp services/documentos/verificacoes.cpp
    services/empresa/setup.cpp services/impressao/talao.cpp services/impressao/visor.cpp services/inteligencia/previsoes.cpp
    services/partilha/metodos.cpp services/rh/ferias.cpp services/rh/funcionarios.cpp services/rh/honorarios.cpp
    services/rh/prestacoes.cpp services/rh/processamento.cpp shell/servidor_rede.cpp
    # tests/
    api/test_escrita_api.cpp rede/test_rotear_chamada.cpp services/dois_passos/test_recuperacao.cpp
    api/test_leitores_api.cpp services/entidades/test_entidades.cpp services/entidades/test_entidades_consola.cpp services/fe/test_fe_documento.cpp
    shell/test_pedidos_sem_resposta.cpp)

function(vormali_lotes alvo raiz)
    set(fontes ${ARGN})
    if(VORMALI_LOTE LESS 2)
        target_sources(${alvo} PRIVATE ${fontes})
        return()
    endif()
    list(SORT fontes)
    set(pasta_lotes "${CMAKE_CURRENT_BINARY_DIR}/lotes_${alvo}")
    set(pasta_anterior "")
    set(n 0)
    set(numero 0)
    set(texto "")
    set(lotes "")
    foreach(f IN LISTS fontes)
        file(RELATIVE_PATH relativo "${raiz}" "${f}")
        if(relativo IN_LIST VORMALI_SOZINHOS)
            target_sources(${alvo} PRIVATE "${f}")
            continue()
        endif()
        get_filename_component(pasta "${relativo}" DIRECTORY)
        if(n GREATER 0 AND (NOT pasta STREQUAL pasta_anterior OR n EQUAL VORMALI_LOTE))
            list(APPEND lotes "${numero}|${texto}")
            math(EXPR numero "${numero} + 1")
            set(n 0)
            set(texto "")
        endif()
        set(pasta_anterior "${pasta}")
        string(APPEND texto "#include \"${relativo}\"\n")
        math(EXPR n "${n} + 1")
    endforeach()
    if(n GREATER 0)
        list(APPEND lotes "${numero}|${texto}")
    endif()
    set(escritos "")
    foreach(lote IN LISTS lotes)
        string(FIND "${lote}" "|" barra)
        string(SUBSTRING "${lote}" 0 ${barra} numero)
        math(EXPR inicio "${barra} + 1")
        string(SUBSTRING "${lote}" ${inicio} -1 texto)
        set(ficheiro "${pasta_lotes}/lote_${numero}.cpp")
        # Written only when its text changes, so a new configure does not rebuild every batch.
        set(antigo "")
        if(EXISTS "${ficheiro}")
            file(READ "${ficheiro}" antigo)
        endif()
        if(NOT antigo STREQUAL texto)
            file(WRITE "${ficheiro}" "${texto}")
        endif()
        list(APPEND escritos "${ficheiro}")
    endforeach()
    # Batch files of a smaller tree than before are removed, not left behind.
    file(GLOB velhos "${pasta_lotes}/lote_*.cpp")
    foreach(v IN LISTS velhos)
        if(NOT v IN_LIST escritos)
            file(REMOVE "${v}")
        endif()
    endforeach()
    target_sources(${alvo} PRIVATE ${escritos})
    target_include_directories(${alvo} PRIVATE "${raiz}")
endfunction()
