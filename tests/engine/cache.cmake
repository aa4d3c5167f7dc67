kv_add_test(engine_cache_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_test.cpp
  LIBS kv_testsupport_frame)
