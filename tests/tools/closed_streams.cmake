# korvane and bootable started with standard streams closed, judged by the image they leave.
kv_add_test(closed_streams_test LABEL tools
  SOURCES ${KV_TEST_DIR}/tools/closed_streams_test.cpp
  LIBS kv_proof_support)
kv_needs_korvane(closed_streams_test)
add_dependencies(closed_streams_test bootable)
