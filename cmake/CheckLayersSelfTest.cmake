# Plants violations in a small copy of the layout and expects CheckLayers.cmake to fail on
# each of them, and to pass on the clean copy.
# Usage: cmake -DSOURCE=<source tree> -DWORK=<scratch folder> -P CheckLayersSelfTest.cmake
set(check "${SOURCE}/cmake/CheckLayers.cmake")

function(plant name)
  file(REMOVE_RECURSE "${WORK}/${name}")
  file(MAKE_DIRECTORY "${WORK}/${name}")
  set(root "${WORK}/${name}" PARENT_SCOPE)
endfunction()

function(write_tree root)
  file(WRITE "${root}/platform/file.h" "#pragma once\n#include <string>\n")
  file(WRITE "${root}/formats/lz77.h" "#pragma once\n#include \"platform/file.h\"\n")
  file(WRITE "${root}/gfx/bitmap.h" "#pragma once\n#include \"platform/file.h\"\n#include \"formats/lz77.h\"\n")
  file(WRITE "${root}/app/dlg.h" "#pragma once\n#include \"gfx/bitmap.h\"\n")
  file(WRITE "${root}/tests/fixture.h" "#pragma once\n#include \"app/dlg.h\"\n")
  file(WRITE "${root}/tests/temp.h" "#pragma once\n#include \"platform/file.h\"\n")
  file(WRITE "${root}/gfx/test/bitmap_test.cpp" "#include \"tests/temp.h\"\n")
  file(WRITE "${root}/app/test/dlg_test.cpp" "#include \"tests/fixture.h\"\n")
  file(WRITE "${root}/app/qt/window.cpp" "#include <QWidget>\n#include \"app/dlg.h\"\n")
  file(WRITE "${root}/cli/main.cpp" "#include \"tovane/version.h\"\n#include \"app/dlg.h\"\n")
endfunction()

function(expect root want)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -P ${check} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(want STREQUAL "pass" AND NOT rc EQUAL 0)
    message(FATAL_ERROR "the clean tree ${root} was refused:\n${err}")
  elseif(want STREQUAL "fail" AND rc EQUAL 0)
    message(FATAL_ERROR "the planted violation in ${root} was not caught")
  endif()
endfunction()

plant(clean)
write_tree("${root}")
expect("${root}" pass)

# A lower folder including a higher one.
plant(upward)
write_tree("${root}")
file(APPEND "${root}/gfx/bitmap.h" "#include \"app/dlg.h\"\n")
expect("${root}" fail)

# The codecs reaching up into the graphics.
plant(formats_upward)
write_tree("${root}")
file(APPEND "${root}/formats/lz77.h" "#include \"gfx/bitmap.h\"\n")
expect("${root}" fail)

# The command line and the window beside each other.
plant(sideways)
write_tree("${root}")
file(WRITE "${root}/cli/main.cpp" "#include \"app/qt/window.h\"\n")
expect("${root}" fail)

# Qt in the core.
plant(qt_in_core)
write_tree("${root}")
file(APPEND "${root}/gfx/bitmap.h" "#include <QImage>\n")
expect("${root}" fail)

# A low folder's test through a helper that needs app/.
plant(helper)
write_tree("${root}")
file(APPEND "${root}/gfx/test/bitmap_test.cpp" "#include \"tests/fixture.h\"\n")
expect("${root}" fail)

message("The layer check refuses every planted violation")
