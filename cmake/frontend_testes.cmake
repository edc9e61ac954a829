# The front end's tests, run by CTest beside the C++ ones (included from the top CMakeLists.txt when the tests
# are built).

# Unit tests (vitest): the design system's logic, the bridge, the areas' data, the shared error texts.
add_test(NAME frontend_vitest COMMAND ${VORMALI_NPM} test --silent WORKING_DIRECTORY ${VORMALI_FRONTEND})
set_tests_properties(frontend_vitest PROPERTIES ENVIRONMENT "CI=true")

# The sources keep the formatting of frontend/.prettierrc.json ("npm run formatar" applies it).
add_test(NAME frontend_formato COMMAND ${VORMALI_NPM} run formato --silent WORKING_DIRECTORY ${VORMALI_FRONTEND})

# The setup script's check of the Node.js version, against a fake `node` on PATH.
add_test(NAME frontend_verificar_node COMMAND ${CMAKE_SOURCE_DIR}/tests/scripts/test_verificar_node.sh)

# Browser tests: Debian's chromium driven by playwright-core against the program's console back end, on the
# front end that the build made; screenshots go to capturas/ in the build folder.
add_test(NAME frontend_e2e COMMAND ${VORMALI_NPM} run e2e --silent WORKING_DIRECTORY ${VORMALI_FRONTEND})
set_tests_properties(frontend_e2e PROPERTIES ENVIRONMENT "CI=true;VORMALI_BIN=$<TARGET_FILE:vormali>;VORMALI_DIST=${VORMALI_FRONTEND_DIST};VORMALI_CAPTURAS=${CMAKE_BINARY_DIR}/capturas"
                     TIMEOUT 900 RUN_SERIAL TRUE)
