# What every i686 mingw-w64 toolchain of ours shares. Each toolchain file sets
# QUORVIN_MINGW_THREADS (win32 or posix) and QUORVIN_COMPILER (gcc, the default, or clang).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVIN_MINGW_TRIPLE i686-w64-mingw32)
if(NOT QUORVIN_COMPILER)
  set(QUORVIN_COMPILER gcc)
endif()

set(gcc_driver ${QUORVIN_MINGW_TRIPLE}-gcc-${QUORVIN_MINGW_THREADS})
if(QUORVIN_COMPILER STREQUAL "clang")
  # Clang uses the gcc toolchain's C++ headers and runtime of the same thread model. Its
  # driver does not find them by itself: Debian names the folder "12-win32" or "12-posix",
  # which is not a version number to clang. The folder comes from the gcc driver, so the
  # toolchain follows a gcc upgrade.
  execute_process(COMMAND ${gcc_driver} -print-libgcc-file-name
    OUTPUT_VARIABLE gcc_runtime OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  get_filename_component(gcc_runtime_dir ${gcc_runtime} DIRECTORY)
  set(cxx_headers ${gcc_runtime_dir}/include/c++)

  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${QUORVIN_MINGW_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${QUORVIN_MINGW_TRIPLE})
  # _GLIBCXX_ASSERTIONS: clang and gcc disagree on i686 MinGW about arguments of empty class
  # type (gcc gives them a 4-byte stack slot, clang none), and libstdc++ passes tags such as
  # forward_iterator_tag by value. When gcc's library code (its explicit string
  # instantiations) calls a clang-emitted copy of such a member template, or the other way
  # round, the callee pops the wrong number of bytes and the caller returns into garbage.
  # The macro turns off libstdc++'s extern templates for basic_string (and adds its bounds
  # assertions), so our strings are instantiated on clang's side of that line.
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${cxx_headers}")
  string(APPEND CMAKE_CXX_FLAGS_INIT
    " -isystem ${cxx_headers}/${QUORVIN_MINGW_TRIPLE} -D_GLIBCXX_ASSERTIONS")
  # -B: gcc's own crtbegin.o and crtend.o, not mingw-w64's. Only gcc's register the DWARF
  # unwind tables with libgcc; without them every exception ends in std::terminate.
  set(link_flags "-fuse-ld=lld -B${gcc_runtime_dir} -L${gcc_runtime_dir}")
  if(QUORVIN_MINGW_THREADS STREQUAL "posix")
    # The gcc driver of the posix model links winpthreads by itself; clang's does not.
    # --strip-debug: the runtime libraries carry DWARF 5 debug sections. Wine 8's debugger
    # reads them from a GNU ld image but crashes on the same sections in an lld image when a
    # test program dies of an unhandled exception, and the process then ends with 0xC0000354
    # instead of the exception's code. Our own code is built without -g. Not for the win32
    # model: its programs are linked with -s, which lld lets --strip-debug override (the
    # symbol table would stay).
    string(APPEND link_flags " -lpthread -Wl,--strip-debug")
  endif()
  foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "${link_flags}")
  endforeach()
else()
  set(CMAKE_C_COMPILER ${gcc_driver})
  set(CMAKE_CXX_COMPILER ${QUORVIN_MINGW_TRIPLE}-g++-${QUORVIN_MINGW_THREADS})
endif()

# The same compiler's win32-model toolchain: what a test tree builds the shipped executable with.
if(QUORVIN_COMPILER STREQUAL "clang")
  set(QUORVIN_WIN32_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-clang-win32.cmake)
else()
  set(QUORVIN_WIN32_TOOLCHAIN ${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-win32.cmake)
endif()

set(CMAKE_RC_COMPILER ${QUORVIN_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVIN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
