# Fails unless the committed ROM is byte for byte what the sources build.
foreach(path ${COMMITTED} ${BUILT})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} does not exist")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${BUILT} RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "${COMMITTED} is not what the sources build (${BUILT}); "
                      "run 'make demo' and commit samples/demo.gba")
endif()
