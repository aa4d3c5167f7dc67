# Damaged volumes and partition tables, driven through the korvane binary.
kv_add_test(robustness_damaged LABEL robustness
  SOURCES ${KV_TEST_DIR}/robustness/damaged_images.cpp ${KV_TEST_DIR}/robustness/damaged_tables.cpp
  LIBS kv_proof_support)
kv_needs_korvane(robustness_damaged)
