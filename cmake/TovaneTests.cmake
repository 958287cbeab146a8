# One GoogleTest program per folder: <folder>/test/*.cpp becomes tovane_<folder>_tests,
# linked against its folder's library. Test helpers come in two layers: the plain ones
# (temporary folders, ROM fixtures, child processes, pictures) and the window-level ones
# (the scripted dialog host and the main-window fixture), which need app/.
find_package(GTest REQUIRED)
include(GoogleTest)

set(TOVANE_APP_TEST_HELPERS ${CMAKE_SOURCE_DIR}/tests/dlg_fixture.cpp ${CMAKE_SOURCE_DIR}/tests/scripted_host.cpp
    ${CMAKE_SOURCE_DIR}/tests/encoder_fixtures.cpp)
file(GLOB TOVANE_TESTSUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
list(REMOVE_ITEM TOVANE_TESTSUPPORT_SOURCES ${TOVANE_APP_TEST_HELPERS})
add_library(tovane_testsupport STATIC ${TOVANE_TESTSUPPORT_SOURCES})
target_link_libraries(tovane_testsupport PUBLIC tovane_reference tovane_platform ZLIB::ZLIB GTest::gtest GTest::gmock)
target_compile_definitions(tovane_testsupport PUBLIC
  TOVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TOVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
tovane_warnings(tovane_testsupport)

add_library(tovane_testsupport_app STATIC ${TOVANE_APP_TEST_HELPERS})
target_link_libraries(tovane_testsupport_app PUBLIC tovane_testsupport tovane_app)
tovane_warnings(tovane_testsupport_app)

foreach(dir ${TOVANE_LAYERS} cli)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/test/*.cpp)
  if(test_sources)
    set(test_target tovane_${dir}_tests)
    add_executable(${test_target} ${test_sources})
    if(dir STREQUAL "app" OR dir STREQUAL "cli")
      target_link_libraries(${test_target} PRIVATE tovane_testsupport_app GTest::gtest_main)
      if(dir STREQUAL "cli")
        # The command line's tests reach what the command line links (cmake/Layers.cmake).
        target_link_libraries(${test_target} PRIVATE ${TOVANE_CLI_LINKS})
      endif()
    else()
      target_link_libraries(${test_target} PRIVATE tovane_${dir} tovane_testsupport GTest::gtest_main)
    endif()
    foreach(used ${TOVANE_TESTS_USE_${dir}})  # cmake/Layers.cmake
      target_link_libraries(${test_target} PRIVATE ${TOVANE_TARGET_${used}})
    endforeach()
    tovane_warnings(${test_target})
    gtest_discover_tests(${test_target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TOVANE_CLI=$<TARGET_FILE:tovane-cli>" LABELS ${dir})
    add_dependencies(${test_target} tovane-cli)
  endif()
endforeach()

# The layer check: every folder includes exactly the folders cmake/Layers.cmake says it
# uses, and no core file includes Qt. The second test plants violations in small trees
# made from that graph and expects the check to fail on each; the third holds
# docs/layers.md to the graph.
add_test(NAME layers COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayers.cmake)
set_tests_properties(layers PROPERTIES LABELS layers)
add_test(NAME layers_check_catches_violations
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DWORK=${CMAKE_BINARY_DIR}/layers-selftest
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayersSelfTest.cmake)
set_tests_properties(layers_check_catches_violations PROPERTIES LABELS layers)
add_test(NAME layers_doc COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DMODE=check -P ${CMAKE_SOURCE_DIR}/cmake/LayersDoc.cmake)
set_tests_properties(layers_doc PROPERTIES LABELS layers)
