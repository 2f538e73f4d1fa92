# Shared helpers for the project's targets.

function(pelmora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
endfunction()

# pelmora_add_test(name SOURCES a.cpp ... LIBS lib ...)
# One Qt Test executable per module, registered with CTest and run headless.
function(pelmora_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  pelmora_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 600)
endfunction()

# pelmora_add_bench(name SOURCES a.cpp ... LIBS lib ...)
# Benchmarks are built, never registered with CTest.
function(pelmora_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  pelmora_warnings(${name})
endfunction()

# The program finds its images in "assets" beside its executable; give every folder
# that holds one of our executables its own copy.
function(pelmora_copy_assets)
  file(COPY ${PROJECT_SOURCE_DIR}/assets DESTINATION ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# The program's manual page, made from its own help text right after each link (the
# undocumented --man-page option) so that it always matches the program, and installed
# with it. A cross build cannot run the program, so it has none.
function(pelmora_man_page target)
  if(CMAKE_CROSSCOMPILING OR WIN32)
    return()
  endif()
  include(GNUInstallDirs)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:${target}> --man-page > ${page}
    COMMENT "Manual page of ${target}")
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
