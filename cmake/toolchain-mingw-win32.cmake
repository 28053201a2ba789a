# Shipped binaries: i686 mingw-w64 with the win32 thread model, whose static runtime
# imports only functions that Windows XP provides.
set(QUORVIN_MINGW_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
