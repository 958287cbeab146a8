# docs/layers.md from the layer graph, ROOT/cmake/Layers.cmake. MODE=write writes it
# (target `layers-doc`); MODE=check fails when the file is not what the graph gives
# (ctest `layers_doc`).
# Usage: cmake -DROOT=<source tree> -DMODE=write|check -P LayersDoc.cmake
cmake_minimum_required(VERSION 3.25)
include("${ROOT}/cmake/Layers.cmake")

function(folder_list out)
  set(items)
  foreach(f ${ARGN})
    list(APPEND items "`${f}/`")
  endforeach()
  list(JOIN items ", " text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(text "<!-- Written from cmake/Layers.cmake by `cmake --build build --target layers-doc`: edit the graph there, not this file. -->
# The layer graph

Each folder is one library (the window and the command line are the two programs on
top). A folder's sources include their own folder and the folders it uses, and its
target links exactly those; the layer check (`cmake/CheckLayers.cmake`, ctest `layers`)
holds the sources to this graph, and ctest `layers_doc` to this file being current.

| folder | target | uses | also links | its tests also use | used by |
|---|---|---|---|---|---|
")
foreach(f ${TOVANE_LAYER_FOLDERS})
  set(users)
  foreach(g ${TOVANE_LAYER_FOLDERS})
    if(f IN_LIST TOVANE_USES_${g})
      list(APPEND users ${g})
    endif()
  endforeach()
  folder_list(uses ${TOVANE_USES_${f}})
  folder_list(tests ${TOVANE_TESTS_USE_${f}})
  folder_list(used_by ${users})
  list(JOIN TOVANE_LINKS_${f} ", " links)
  string(APPEND text "| `${f}/` | `${TOVANE_TARGET_${f}}` | ${uses} | ${links} | ${tests} | ${used_by} |\n")
endforeach()

string(APPEND text "
Each arrow points from a folder to one it uses:

```mermaid
flowchart BT
")
foreach(f ${TOVANE_LAYER_FOLDERS})
  string(MAKE_C_IDENTIFIER "${f}" id)
  string(APPEND text "  ${id}[\"${f}\"]\n")
endforeach()
foreach(f ${TOVANE_LAYER_FOLDERS})
  string(MAKE_C_IDENTIFIER "${f}" id)
  foreach(u ${TOVANE_USES_${f}})
    string(MAKE_C_IDENTIFIER "${u}" uid)
    string(APPEND text "  ${id} --> ${uid}\n")
  endforeach()
endforeach()
string(APPEND text "```\n")

set(doc "${ROOT}/docs/layers.md")
if(MODE STREQUAL "write")
  file(WRITE "${doc}" "${text}")
  message("Wrote ${doc}")
elseif(MODE STREQUAL "check")
  if(NOT EXISTS "${doc}")
    message(FATAL_ERROR "${doc} is missing: cmake --build build --target layers-doc writes it")
  endif()
  file(READ "${doc}" current)
  if(NOT current STREQUAL text)
    message(FATAL_ERROR "${doc} does not match cmake/Layers.cmake: cmake --build build --target layers-doc rewrites it")
  endif()
  message("docs/layers.md matches cmake/Layers.cmake")
else()
  message(FATAL_ERROR "LayersDoc: set MODE to write or check")
endif()
