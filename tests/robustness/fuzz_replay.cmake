# The image fuzzer's target built with gcc, replaying the kept inputs and damaged volumes.
kv_add_test(robustness_fuzz_replay LABEL robustness
  SOURCES ${KV_TEST_DIR}/robustness/fuzz_replay.cpp ${KV_TEST_DIR}/fuzz/fuzz_image.cpp
  LIBS kv_proof_support kv_clib kv_startup kv_platform)
