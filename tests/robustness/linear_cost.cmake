# Transfers in proportion to the work, counted by the virtual PC through kv_drive.
kv_add_test(robustness_linear_cost LABEL robustness
  SOURCES ${KV_TEST_DIR}/robustness/linear_cost.cpp
  LIBS kv_proof_support)
add_dependencies(robustness_linear_cost kv_drive)
