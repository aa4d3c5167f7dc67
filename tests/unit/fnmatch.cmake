kv_add_test(fnmatch_test LABEL unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fnmatch_test.cpp
  LIBS kv_fnmatch)
