# The start-up bench's programs, built in the shipped tree with Quorvin.exe's compiler and
# flags (QUORVIN_BUILD_STARTUP_BENCH=ON; tools/bench.sh does it): the bench main module and
# the two minimal launchers it is measured against.
set(startup_dir ${CMAKE_SOURCE_DIR}/bench/startup)

add_library(startup_module SHARED ${startup_dir}/startup_module.cc)
set_target_properties(startup_module PROPERTIES PREFIX "" OUTPUT_NAME Framework
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/startup)
target_link_libraries(startup_module PRIVATE quorvin_settings)
target_link_options(startup_module PRIVATE -s)

foreach(variant com bare)
  set(target startup_launcher_${variant})
  add_executable(${target} WIN32 ${startup_dir}/minimal_launcher.cc)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME launcher_${variant}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/startup)
  target_link_libraries(${target} PRIVATE quorvin_settings ole32 shell32)
  target_link_options(${target} PRIVATE -municode -Wl,--subsystem,windows:5.01 -s)
endforeach()
target_compile_definitions(startup_launcher_bare PRIVATE QUORVIN_BARE_LOADER)
