kv_add_test(quorbel_tool_test LABEL tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/quorbel_test.cpp
  LIBS kv_test_process)
add_dependencies(quorbel_tool_test quorbel)
