# Unity builds: the sources of one target are compiled together, several files per unit, so the
# headers they share are parsed and their inline code generated once per unit. Most of a cold
# build's time is code generation for that inline code, so fewer, larger units are the lever.
#
# qv_unity(<target>...) is called once, after every folder has added its sources. It groups each
# target's files in path order (a folder's files stay neighbours), at most QV_UNITY_FILES files
# and QV_UNITY_BYTES bytes of source a group, so one changed file rebuilds a bounded unit. Every
# file of the targets is grouped, so a new file or folder joins without being listed, and moving
# a folder needs no change here. A file compiles alone when it has SKIP_UNITY_BUILD_INCLUSION set
# or per-file compile options or definitions.
# When a new file clashes with a neighbour (two file-local helpers of one name, seen by the
# compiler as a redefinition or an ambiguous call), rename its helper or share one copy of it;
# opt the file out, in its own folder's CMakeLists.txt, only when that cannot be done:
#   set_source_files_properties(X.cpp TARGET_DIRECTORY <target> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# -DQV_UNITY=OFF compiles every file alone.

option(QV_UNITY "Compile the sources of each target in unity groups" ON)
set(QV_UNITY_FILES 48 CACHE STRING "Most files in one unity group")
set(QV_UNITY_BYTES 600000 CACHE STRING "Most bytes of source in one unity group")
# A layer's unit peaks at about 3.2 GB of compiler memory at these caps. The test programs' code is
# lighter (no sanitizers, no line tables), so each program is one unit.
set(QV_UNITY_TEST_FILES 1000 CACHE STRING "Most files in one unity group of a test program")
set(QV_UNITY_TEST_BYTES 100000000 CACHE STRING "Most bytes of source in one unity group of a test program")

# qv_unity([FILES <n>] [BYTES <n>] <target>...): the caps default to QV_UNITY_FILES and QV_UNITY_BYTES.
function(qv_unity)
  if(NOT QV_UNITY)
    return()
  endif()
  cmake_parse_arguments(U "" "FILES;BYTES" "" ${ARGN})
  if(NOT U_FILES)
    set(U_FILES ${QV_UNITY_FILES})
  endif()
  if(NOT U_BYTES)
    set(U_BYTES ${QV_UNITY_BYTES})
  endif()
  foreach(target IN LISTS U_UNPARSED_ARGUMENTS)
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(files "")
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${abs} generated)
      if(generated OR NOT EXISTS ${abs})
        continue()
      endif()
      foreach(prop SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS)
        get_source_file_property(value ${abs} TARGET_DIRECTORY ${target} ${prop})
        if(value)
          break()
        endif()
      endforeach()
      if(value)
        continue()
      endif()
      list(APPEND files ${abs})
    endforeach()
    if(NOT files)
      continue()
    endif()
    list(REMOVE_DUPLICATES files)
    list(SORT files)
    set(group 0)
    set(count 0)
    set(bytes 0)
    foreach(abs IN LISTS files)
      file(SIZE ${abs} size)
      math(EXPR room "${U_BYTES} - ${bytes}")
      if(count GREATER 0 AND (count GREATER_EQUAL U_FILES OR size GREATER room))
        math(EXPR group "${group} + 1")
        set(count 0)
        set(bytes 0)
      endif()
      math(EXPR count "${count} + 1")
      math(EXPR bytes "${bytes} + ${size}")
      set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${group})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC takes every file after a unit's first for a header, and warns of fixtures and helpers
    # in anonymous namespaces as it would in a header; compiled alone they are plain.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endforeach()
endfunction()
