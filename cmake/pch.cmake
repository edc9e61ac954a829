# Precompiled headers for clang's builds (the test command's sanitizer build): the standard library, the JSON
# library and, for the tests, the test framework are parsed once per target instead of once per source, about a
# sixth of a cold compile. g++ (the release program) compiles without them, so a source that forgets one of
# its includes still fails to build there.
#
# A precompiled header records the path of its header, the compiler's working folder and the folder it was
# written to. Built from the build folder, it would differ in every checkout, and so would the key under which
# the compiler cache files every source compiled with it: a second clone of the same commit would compile
# everything again. So the header is copied, named by its content, into one folder of the user's cache
# (~/.cache/vormali-pch/<digest>/) and compiled there; the result, byte for byte the same in every checkout, is
# then copied into the build folder.
option(VORMALI_PCH "Precompiled headers for clang builds" ON)

function(vormali_pch alvo cabecalho)
    if(NOT VORMALI_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        return()
    endif()
    file(SHA256 "${cabecalho}" resumo)
    string(SUBSTRING "${resumo}" 0 16 resumo)
    if(DEFINED ENV{HOME} AND IS_DIRECTORY "$ENV{HOME}")
        set(pasta "$ENV{HOME}/.cache/vormali-pch/${resumo}")
    else()
        set(pasta "/tmp/vormali-pch/${resumo}")
    endif()
    set(copia "${pasta}/pch.hpp")
    set(pch "${CMAKE_CURRENT_BINARY_DIR}/pch_${alvo}.pch")
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    separate_arguments(base UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
    # The target's own options (the sanitizers among them), which must match those of its sources; the
    # definitions and include folders are left out: the header needs none of them, and they name the checkout.
    add_custom_command(
        OUTPUT "${pch}" "${copia}"
        COMMAND ${CMAKE_COMMAND} "-DCOMPILADOR=${CMAKE_CXX_COMPILER}" "-DCABECALHO=${cabecalho}"
                "-DPASTA=${pasta}" "-DSAIDA=${pch}"
                "-DOPCOES=${base};$<TARGET_PROPERTY:${alvo},COMPILE_OPTIONS>;${CMAKE_CXX20_STANDARD_COMPILE_OPTION}"
                -P "${CMAKE_SOURCE_DIR}/cmake/pch_construir.cmake"
        DEPENDS "${cabecalho}" "${CMAKE_SOURCE_DIR}/cmake/pch_construir.cmake"
        COMMENT "Precompiling the common headers of ${alvo}"
        VERBATIM)
    add_custom_target(${alvo}_pch DEPENDS "${pch}" "${copia}")
    add_dependencies(${alvo} ${alvo}_pch)
    get_target_property(fontes ${alvo} SOURCES)
    list(FILTER fontes INCLUDE REGEX "\\.cpp$")
    # Per source rather than on the target, so that the target's option list above does not hold them.
    set_source_files_properties(${fontes} TARGET_DIRECTORY ${alvo} PROPERTIES
        COMPILE_OPTIONS "-include-pch;${pch}"
        OBJECT_DEPENDS "${pch}")
endfunction()
