# COPY over existing files, korvane killed at each of its writes (kv_drive --kill-at).
kv_add_test(robustness_replace_kill LABEL robustness
  SOURCES ${KV_TEST_DIR}/robustness/replace_kill.cpp
  LIBS kv_proof_support)
add_dependencies(robustness_replace_kill kv_drive korvane)
