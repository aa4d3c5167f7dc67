# Real disks: mkfs.fat and mtools images changed by korvane and judged by the peers.
kv_add_test(interop_disks LABEL interop
  SOURCES ${KV_TEST_DIR}/interop/disks_real.cpp
  LIBS kv_proof_support)
kv_needs_korvane(interop_disks)
