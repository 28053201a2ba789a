# Clang for i686 mingw-w64 with the posix-model runtime: the second compiler's test programs
# (GoogleTest needs std::mutex, which the win32 model's headers lack).
set(QUORVIN_COMPILER clang)
set(QUORVIN_MINGW_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
