# Test-tree plumbing: the shipped executable built beside the tests with the same compiler's
# win32 model (and the same undefined-behaviour traps, debug checks and stack guard), a private
# Wine prefix, and CTest fixtures that keep one wineserver for the run.
include(ExternalProject)

set(QUORVIN_SHIPPED_DIR ${CMAKE_BINARY_DIR}/shipped)
set(QUORVIN_SHIPPED_EXE ${QUORVIN_SHIPPED_DIR}/app/Quorvin.exe)
ExternalProject_Add(shipped
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${QUORVIN_SHIPPED_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${QUORVIN_WIN32_TOOLCHAIN}
    -DCMAKE_BUILD_TYPE=Release
    -DQUORVIN_UB_TRAPS=${QUORVIN_UB_TRAPS}
    -DQUORVIN_CHECKED=${QUORVIN_CHECKED}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QUORVIN_SHIPPED_EXE})
# The shipped tree is rebuilt when one of its inputs changes, not on every build: its sources,
# resources and CMake files. Its own build then decides what to recompile.
file(GLOB_RECURSE shipped_inputs CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/app/* ${CMAKE_SOURCE_DIR}/base/* ${CMAKE_SOURCE_DIR}/resources/*
  ${CMAKE_SOURCE_DIR}/cmake/*)
ExternalProject_Add_StepDependencies(shipped build ${shipped_inputs} ${CMAKE_SOURCE_DIR}/CMakeLists.txt)

# 32-bit prefix for every test; a 64-bit one only where WOW64 is the point of the test. Each
# has a wineserver of its own, started and stopped around the tests that use it (fixtures
# "wine" and "wine64").
set(QUORVIN_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(QUORVIN_WINEPREFIX64 ${CMAKE_BINARY_DIR}/wineprefix64)
set(QUORVIN_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/lib/wine-run.sh)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVIN_WINE_RUN} ${QUORVIN_WINEPREFIX})

add_test(NAME wine.setup
  COMMAND ${CMAKE_SOURCE_DIR}/tools/lib/wine-prefix.sh start ${QUORVIN_WINEPREFIX} win32)
set_tests_properties(wine.setup PROPERTIES FIXTURES_SETUP wine)
add_test(NAME wine.cleanup
  COMMAND ${CMAKE_SOURCE_DIR}/tools/lib/wine-prefix.sh stop ${QUORVIN_WINEPREFIX})
set_tests_properties(wine.cleanup PROPERTIES FIXTURES_CLEANUP wine)

add_test(NAME wine64.setup
  COMMAND ${CMAKE_SOURCE_DIR}/tools/lib/wine-prefix.sh start ${QUORVIN_WINEPREFIX64} win64)
set_tests_properties(wine64.setup PROPERTIES FIXTURES_SETUP wine64 TIMEOUT 600)
add_test(NAME wine64.cleanup
  COMMAND ${CMAKE_SOURCE_DIR}/tools/lib/wine-prefix.sh stop ${QUORVIN_WINEPREFIX64})
set_tests_properties(wine64.cleanup PROPERTIES FIXTURES_CLEANUP wine64)

# Every test carries one of these labels, so that `ctest -L unit` and the like pick a kind:
#   unit     one program, in-process        process  starts programs of its own
#   e2e      the shipped Quorvin.exe         window   a real window under Xvfb
#   release  the release gates on the shipped executable and the sources
#
# quorvin_add_wine_test(NAME TARGET LABELS label... [ARGS arg...]): runs a test program under
# Wine in the shared prefix, after the prefix exists and while its server runs.
function(quorvin_add_wine_test name target)
  cmake_parse_arguments(PARSE_ARGV 2 test "" "" "LABELS;ARGS")
  if(NOT test_LABELS)
    message(FATAL_ERROR "quorvin_add_wine_test(${name}): LABELS is missing")
  endif()
  add_test(NAME ${name} COMMAND ${target} ${test_ARGS})
  set_tests_properties(${name} PROPERTIES
    FIXTURES_REQUIRED wine TIMEOUT 300 LABELS "${test_LABELS}")
endfunction()
