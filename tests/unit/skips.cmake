# The shared test main's handling of skips, through a probe program whose one test skips. The
# probe is built beside the tests but is not one of them.
add_executable(skip_probe ${KV_TEST_DIR}/unit/skip_probe.cpp)
target_link_libraries(skip_probe PRIVATE kv_gtest_main)
set_target_properties(skip_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
kv_add_test(unit_skips LABEL unit SOURCES ${KV_TEST_DIR}/unit/skips_test.cpp LIBS kv_test_process)
add_dependencies(unit_skips skip_probe)
