# brivane_sources(file...) adds files of the current folder to both libraries.
function(brivane_sources)
  foreach(f ${ARGN})
    set_property(GLOBAL APPEND PROPERTY BRIVANE_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
endfunction()

# brivane_test(name file...) builds one GoogleTest binary against the full library.
function(brivane_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Brivane70 GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE BRIVANE_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "BRIVANE_TOOL=$<TARGET_FILE:brivane>")
endfunction()
