# Clang for i686 mingw-w64 with the win32-model runtime: the second compiler's shipped tree.
set(QUORVIN_COMPILER clang)
set(QUORVIN_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
