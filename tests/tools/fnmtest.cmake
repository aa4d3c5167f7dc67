kv_add_test(fnmtest_tool_test LABEL tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fnmtest_test.cpp
  LIBS kv_test_process)
add_dependencies(fnmtest_tool_test fnmtest)
