# Unity builds: the sources of one folder of a target are compiled together, a few files per
# unit, so the headers they share are parsed and their inline code generated once per unit.
#
# qv_unity(<target>...) is called once, after every folder has added its sources. It groups each
# folder's files in name order, at most QV_UNITY_FILES files and QV_UNITY_BYTES bytes of source a
# group, so one changed file rebuilds little. Every folder of the targets is grouped, so a new file
# or folder joins without being listed. A file compiles alone when
#   - its folder is in QV_UNITY_APART,
#   - it is named in QV_UNITY_ALONE (units heavy enough on their own) or QV_UNITY_CLASHES, or
#   - it has SKIP_UNITY_BUILD_INCLUSION set, or per-file compile options or definitions.
# When a new file clashes with a neighbour (two file-local helpers of one name, seen by the
# compiler as a redefinition or an ambiguous call), rename its helper; opt the file out only when
# that cannot be done:
#   set_source_files_properties(X.cpp TARGET_DIRECTORY <target> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# -DQV_UNITY=OFF compiles every file alone.

option(QV_UNITY "Compile the sources of each folder in unity groups" ON)
set(QV_UNITY_FILES 6 CACHE STRING "Most files in one unity group")
set(QV_UNITY_BYTES 60000 CACHE STRING "Most bytes of source in one unity group")

# Folders (relative to the checkout) whose files each compile alone.
set(QV_UNITY_APART)

# Units of a minute and more on their own: grouping them saves little and makes every change
# to a neighbour rebuild them.
set(QV_UNITY_ALONE
  tests/Polls/PollLiveTest.cpp tests/QA/QnaModelTest.cpp tests/UI/ControlRoom/ControlRoomViewsTest.cpp
  tests/UI/Slides/ImportReportTest.cpp tests/MCP/MCPDispatchTest.cpp)

# Files with file-local helpers of the same name as a neighbour's (a second copy of a small
# helper, a constant, a fixture function): they compile alone rather than being edited for it.
set(QV_UNITY_CLASHES)

function(qv_unity)
  if(NOT QV_UNITY)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(target_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(by_folder "")
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$" OR src MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${target_dir} NORMALIZE OUTPUT_VARIABLE abs)
      cmake_path(RELATIVE_PATH abs BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE rel)
      cmake_path(GET rel PARENT_PATH folder)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${abs} generated)
      if(folder IN_LIST QV_UNITY_APART OR rel IN_LIST QV_UNITY_ALONE OR rel IN_LIST QV_UNITY_CLASHES
         OR generated OR NOT EXISTS ${abs})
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
      string(MAKE_C_IDENTIFIER "${folder}" key)
      list(APPEND by_folder ${key})
      list(APPEND files_${key} ${abs})
    endforeach()
    if(NOT by_folder)
      continue()
    endif()
    list(REMOVE_DUPLICATES by_folder)
    foreach(key IN LISTS by_folder)
      list(SORT files_${key})
      set(group 0)
      set(count 0)
      set(bytes 0)
      foreach(abs IN LISTS files_${key})
        file(SIZE ${abs} size)
        math(EXPR room "${QV_UNITY_BYTES} - ${bytes}")
        if(count GREATER 0 AND (count GREATER_EQUAL QV_UNITY_FILES OR size GREATER room))
          math(EXPR group "${group} + 1")
          set(count 0)
          set(bytes 0)
        endif()
        math(EXPR count "${count} + 1")
        math(EXPR bytes "${bytes} + ${size}")
        set_source_files_properties(${abs} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${key}_${group})
      endforeach()
      unset(files_${key})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC takes every file after a unit's first for a header, and warns of fixtures and helpers
    # in anonymous namespaces as it would in a header; compiled alone they are plain.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endforeach()
endfunction()
