# Plants violations in small trees made from the real layer graph (SOURCE/cmake/Layers.cmake,
# copied into each tree) and expects CheckLayers.cmake to fail on each of them, and to
# pass on the clean tree: one header per folder including one header of every folder it
# uses, one test per folder, and two shared test helpers.
# Usage: cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -P CheckLayersSelfTest.cmake
cmake_minimum_required(VERSION 3.25)
set(check "${SOURCE}/cmake/CheckLayers.cmake")
include("${SOURCE}/cmake/Layers.cmake")
set(folders ${TOVANE_LAYER_FOLDERS})

# What each folder reaches through the graph (the graph is taken to have no cycle).
foreach(f ${folders})
  set(reach_${f} ${TOVANE_USES_${f}})
endforeach()
foreach(round ${folders})
  foreach(f ${folders})
    foreach(u ${reach_${f}})
      list(APPEND reach_${f} ${reach_${u}})
    endforeach()
    list(REMOVE_DUPLICATES reach_${f})
  endforeach()
endforeach()

# The one header of a folder in the small trees: platform/platform.h, app/qt/app_qt.h.
function(header_of folder out)
  string(MAKE_C_IDENTIFIER "${folder}" name)
  set(${out} "${folder}/${name}.h" PARENT_SCOPE)
endfunction()

# The bottom folder (it uses nothing) and the top one (nothing uses it, it reaches most).
set(bottom "")
set(top "")
set(top_count -1)
foreach(f ${folders})
  if(NOT bottom AND NOT TOVANE_USES_${f})
    set(bottom ${f})
  endif()
  list(LENGTH reach_${f} n)
  if(n GREATER top_count)
    set(top ${f})
    set(top_count ${n})
  endif()
endforeach()

# Writes the clean tree; SKIP "F>U" leaves out F's include of U.
function(write_tree root)
  cmake_parse_arguments(TREE "" "SKIP" "" ${ARGN})
  file(MAKE_DIRECTORY "${root}/cmake")
  file(COPY "${SOURCE}/cmake/Layers.cmake" DESTINATION "${root}/cmake")
  foreach(f ${folders})
    header_of(${f} header)
    set(text "#pragma once\n#include <string>\n")
    foreach(u ${TOVANE_USES_${f}})
      if(NOT "${f}>${u}" STREQUAL "${TREE_SKIP}")
        header_of(${u} used)
        string(APPEND text "#include \"${used}\"\n")
      endif()
    endforeach()
    set(qt ${TOVANE_LINKS_${f}})
    list(FILTER qt INCLUDE REGEX "^Qt6::")
    if(qt)
      string(APPEND text "#include <QWidget>\n")
    endif()
    if("tovane_version" IN_LIST TOVANE_LINKS_${f})
      string(APPEND text "#include \"tovane/version.h\"\n")
    endif()
    file(WRITE "${root}/${header}" "${text}")
    set(test "#include \"${header}\"\n#include \"tests/temp.h\"\n")
    foreach(u ${TOVANE_TESTS_USE_${f}})
      header_of(${u} used)
      string(APPEND test "#include \"${used}\"\n")
    endforeach()
    if(f STREQUAL top)
      string(APPEND test "#include \"tests/fixture.h\"\n")
    endif()
    string(MAKE_C_IDENTIFIER "${f}" name)
    file(WRITE "${root}/${f}/test/${name}_test.cpp" "${test}")
  endforeach()
  header_of(${bottom} low)
  header_of(${top} high)
  file(WRITE "${root}/tests/temp.h" "#pragma once\n#include \"${low}\"\n")
  file(WRITE "${root}/tests/fixture.h" "#pragma once\n#include \"tests/temp.h\"\n#include \"${high}\"\n")
endfunction()

set(planted 0)
# expect(NAME pass) or expect(NAME fail WHY): a refusal must name WHY (the planted
# file or the graph), so that it is refused for what was planted.
function(expect name want)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK}/${name} -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(want STREQUAL "pass" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the clean tree ${WORK}/${name} was refused:\n${err}")
  elseif(want STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "the planted violation in ${WORK}/${name} was not caught")
  elseif(want STREQUAL "fail")
    string(FIND "${err}" "${ARGV2}" at)
    if(at LESS 0)
      message(FATAL_ERROR "the planted violation in ${WORK}/${name} was refused without naming ${ARGV2}:\n${err}")
    endif()
  endif()
  math(EXPR n "${planted} + 1")
  set(planted ${n} PARENT_SCOPE)
endfunction()

# plant(NAME [SKIP F>U]): a fresh clean tree in WORK/NAME, its root in `root`.
function(plant name)
  file(REMOVE_RECURSE "${WORK}/${name}")
  write_tree("${WORK}/${name}" ${ARGN})
  set(root "${WORK}/${name}" PARENT_SCOPE)
endfunction()

plant(clean)
expect(clean pass)

foreach(f ${folders})
  header_of(${f} fh)
  string(MAKE_C_IDENTIFIER "${f}" fid)
  foreach(u ${TOVANE_USES_${f}})
    header_of(${u} uh)
    string(MAKE_C_IDENTIFIER "${u}" uid)
    # A folder including one that uses it: upward.
    plant(upward_${uid}_${fid})
    file(APPEND "${root}/${uh}" "#include \"${fh}\"\n")
    expect(upward_${uid}_${fid} fail "${uh}: includes \"${fh}\"")
    # A declared use that nothing includes: the library would link what it does not use.
    plant(unused_${fid}_${uid} SKIP "${f}>${u}")
    expect(unused_${fid}_${uid} fail "${f} uses ${u}, but")
  endforeach()
  foreach(x ${reach_${f}})
    if(NOT x IN_LIST TOVANE_USES_${f})
      # Reached through another folder but not declared: it would not be linked.
      header_of(${x} xh)
      string(MAKE_C_IDENTIFIER "${x}" xid)
      plant(undeclared_${fid}_${xid})
      file(APPEND "${root}/${fh}" "#include \"${xh}\"\n")
      expect(undeclared_${fid}_${xid} fail "${fh}: includes \"${xh}\"")
    endif()
  endforeach()
  foreach(g ${folders})
    if(NOT g STREQUAL f AND NOT g IN_LIST reach_${f} AND NOT f IN_LIST reach_${g})
      # Two folders beside each other (the window and the command line among them).
      header_of(${g} gh)
      string(MAKE_C_IDENTIFIER "${g}" gid)
      plant(sideways_${fid}_${gid})
      file(APPEND "${root}/${fh}" "#include \"${gh}\"\n")
      expect(sideways_${fid}_${gid} fail "${fh}: includes \"${gh}\"")
    endif()
  endforeach()
  set(qt ${TOVANE_LINKS_${f}})
  list(FILTER qt INCLUDE REGEX "^Qt6::")
  if(NOT qt)
    # Qt where the graph links none.
    plant(qt_in_${fid})
    file(APPEND "${root}/${fh}" "#include <QImage>\n")
    expect(qt_in_${fid} fail "${fh}: includes <QImage>")
  endif()
endforeach()

header_of(${bottom} low)
header_of(${top} high)
string(MAKE_C_IDENTIFIER "${bottom}" lowid)

# The bottom folder's test through a helper that needs the top folder.
plant(helper)
file(APPEND "${root}/${bottom}/test/${lowid}_test.cpp" "#include \"tests/fixture.h\"\n")
expect(helper fail "${bottom}/test/${lowid}_test.cpp: includes the test helper")

# The bottom folder's test including the top folder itself.
plant(test_reach)
file(APPEND "${root}/${bottom}/test/${lowid}_test.cpp" "#include \"${high}\"\n")
expect(test_reach fail "${bottom}/test/${lowid}_test.cpp: includes \"${high}\"")

# A test helper outside a test.
plant(helper_outside_test)
file(APPEND "${root}/${high}" "#include \"tests/temp.h\"\n")
expect(helper_outside_test fail "${high}: includes the test helper")

# A folder the graph does not know.
plant(unknown_folder)
file(APPEND "${root}/${low}" "#include \"nowhere/thing.h\"\n")
expect(unknown_folder fail "${low}: includes \"nowhere/thing.h\"")

# The generated headers without tovane_version.
plant(version_unlinked)
file(APPEND "${root}/${low}" "#include \"tovane/version.h\"\n")
expect(version_unlinked fail "${low}: includes \"tovane/version.h\"")

# The graph itself: a cycle (the bottom folder using the top one, and including it), and
# a use of a folder it does not declare.
plant(cycle)
file(APPEND "${root}/cmake/Layers.cmake" "list(APPEND TOVANE_USES_${bottom} ${top})\n")
file(APPEND "${root}/${low}" "#include \"${high}\"\n")
expect(cycle fail "cycle through")
plant(undeclared_folder)
file(APPEND "${root}/cmake/Layers.cmake" "list(APPEND TOVANE_USES_${top} nowhere)\n")
expect(undeclared_folder fail "${top} uses nowhere")

message("The layer check refuses every planted violation (${planted} trees from cmake/Layers.cmake)")
