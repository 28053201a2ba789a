# Test-tree plumbing: the shipped executable built beside the tests with the win32-model
# compiler, a private Wine prefix, and CTest fixtures that keep one wineserver for the run.
include(ExternalProject)

set(QUORVIN_SHIPPED_DIR ${CMAKE_BINARY_DIR}/shipped)
set(QUORVIN_SHIPPED_EXE ${QUORVIN_SHIPPED_DIR}/app/Quorvin.exe)
ExternalProject_Add(shipped
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QUORVIN_SHIPPED_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-mingw-win32.cmake
    -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QUORVIN_SHIPPED_EXE})

# 32-bit prefix for every test; a 64-bit one only where WOW64 is the point of the test.
set(QUORVIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QUORVIN_WINEPREFIX64 ${CMAKE_BINARY_DIR}/wineprefix64)
set(QUORVIN_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIN_WINE_RUN} ${QUORVIN_WINEPREFIX})

add_test(NAME wine.setup
  COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh start ${QUORVIN_WINEPREFIX} win32)
set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine.cleanup
  COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh stop ${QUORVIN_WINEPREFIX})
set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine)

# quorvin_add_wine_test(NAME target [ARGS...]): runs a test program under Wine in the
# shared prefix, after the prefix exists and while its server runs.
function(quorvin_add_wine_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()
