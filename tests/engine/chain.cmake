kv_add_test(engine_chain_test LABEL engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_test.cpp
  LIBS kv_testsupport_frame)
