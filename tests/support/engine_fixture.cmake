# The engine fixture (tests/support/engine_fixture.*), built once for every fragment that needs it.
if(NOT TARGET kv_engine_fixture)
  add_library(kv_engine_fixture STATIC ${KV_TEST_DIR}/support/engine_fixture.cpp)
  target_link_libraries(kv_engine_fixture PUBLIC kv_testsupport)
endif()
