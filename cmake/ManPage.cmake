# Writes a man page for a program from its --help and --version with help2man.
# Usage: cmake -DHELP2MAN=<help2man> -DPROGRAM=<program> -DSUMMARY=<one line>
#              -DINCLUDE=<.h2m file> -DOUTPUT=<page> [-DLSAN_SUPPRESSIONS=<file>] -P ManPage.cmake
foreach(var HELP2MAN PROGRAM SUMMARY INCLUDE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ManPage: set ${var}")
  endif()
endforeach()

# help2man names the program as it runs it: run it by name from PATH, so that the page
# shows "tovane", not the build folder.
get_filename_component(dir "${PROGRAM}" DIRECTORY)
get_filename_component(name "${PROGRAM}" NAME)
set(ENV{PATH} "${dir}:$ENV{PATH}")
# No display: --help and --version must not need one, and the page must not depend on it.
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{QT_QPA_PLATFORM})
set(ENV{LC_ALL} C.UTF-8)
if(LSAN_SUPPRESSIONS)
  set(ENV{LSAN_OPTIONS} "suppressions=${LSAN_SUPPRESSIONS}")
endif()

execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --name "${SUMMARY}" --include "${INCLUDE}"
          --output "${OUTPUT}.tmp" "${name}"
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "help2man failed on ${name} (${rc}):\n${err}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
