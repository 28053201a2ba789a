# Test programs: i686 mingw-w64 with the posix thread model, which GoogleTest needs for
# std::mutex. Its winpthreads imports GetTickCount64, so nothing shipped is built with it.
set(QUORVIN_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
