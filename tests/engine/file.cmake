kv_add_test(engine_file_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_test.cpp
  LIBS kv_engine_fixture)
