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
  # Installed compressed, as Debian policy asks; -n keeps the name and time out of the
  # file, so the same page gives the same bytes.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND $<TARGET_FILE:${target}> --man-page > ${page}
    COMMAND gzip -9nc ${page} > ${page}.gz
    COMMENT "Manual page of ${target}")
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# A source file that no CMakeLists names is never compiled, so it rots unseen (a merge
# once brought back a whole client that no target built). Every .cpp under `root` must
# be named, relative to its folder, by the CMakeLists.txt of that folder or of one above
# it within `root`. Naming is enough: a file built only for another platform counts.
function(pelmora_check_sources root)
  file(GLOB_RECURSE sources RELATIVE ${root} CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(source IN LISTS sources)
    get_filename_component(dir ${source} DIRECTORY)
    set(named FALSE)
    while(TRUE)
      set(list_file ${root}/${dir}/CMakeLists.txt)
      if(dir STREQUAL "")
        set(list_file ${root}/CMakeLists.txt)
      endif()
      if(EXISTS ${list_file})
        file(READ ${list_file} text)
        if(dir STREQUAL "")
          set(relative ${source})
        else()
          file(RELATIVE_PATH relative ${root}/${dir} ${root}/${source})
        endif()
        string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${relative}")
        if(text MATCHES "(^|[ \t\r\n(])${pattern}([ \t\r\n)]|$)")
          set(named TRUE)
          break()
        endif()
      endif()
      if(dir STREQUAL "")
        break()
      endif()
      get_filename_component(dir ${dir} DIRECTORY)
    endwhile()
    if(NOT named)
      message(FATAL_ERROR "${root}/${source} is built by no target; name it in a CMakeLists.txt or remove it")
    endif()
  endforeach()
endfunction()
