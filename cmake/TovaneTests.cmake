# One GoogleTest program per folder: <folder>/test/*.cpp becomes tovane_<folder>_tests.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB TOVANE_TESTSUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*.cpp)
add_library(tovane_testsupport STATIC ${TOVANE_TESTSUPPORT_SOURCES})
target_link_libraries(tovane_testsupport PUBLIC tovane_core tovane_reference GTest::gtest GTest::gmock)
target_compile_definitions(tovane_testsupport PUBLIC
  TOVANE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TOVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
tovane_warnings(tovane_testsupport)

foreach(dir ${TOVANE_CORE_DIRS} cli)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/test/*.cpp)
  if(test_sources)
    set(test_target tovane_${dir}_tests)
    add_executable(${test_target} ${test_sources})
    target_link_libraries(${test_target} PRIVATE tovane_testsupport GTest::gtest_main)
    tovane_warnings(${test_target})
    gtest_discover_tests(${test_target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "TOVANE_CLI=$<TARGET_FILE:tovane-cli>" LABELS ${dir})
    add_dependencies(${test_target} tovane-cli)
  endif()
endforeach()
