kv_add_test(unit_pathsplit LABEL unit
  SOURCES ${KV_TEST_DIR}/unit/pathsplit_test.cpp ${CMAKE_SOURCE_DIR}/src/pathsplt.cpp
  LIBS kv_string)
