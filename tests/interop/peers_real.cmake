# Disks made by the peers with options of every kind (mformat, mkfs.fat, sfdisk), changed by
# korvane and judged by mtools and fsck.fat.
kv_add_test(interop_peers LABEL interop
  SOURCES ${KV_TEST_DIR}/interop/peers_real.cpp
  LIBS kv_proof_support)
kv_needs_korvane(interop_peers)
add_dependencies(interop_peers kv_drive)
