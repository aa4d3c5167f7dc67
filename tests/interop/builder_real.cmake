# The test volume builder judged by the peers.
kv_add_test(interop_builder LABEL interop
  SOURCES ${KV_TEST_DIR}/interop/builder_real.cpp
  LIBS kv_proof_support)
