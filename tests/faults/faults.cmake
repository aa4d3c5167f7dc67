# Failing disks: sweeps over kv_drive (korvane with the virtual PC's fault controls, defined
# with the shared test support).
kv_add_test(faults_sweep LABEL faults
  SOURCES ${KV_TEST_DIR}/faults/sweep.cpp
  LIBS kv_proof_support)
add_dependencies(faults_sweep kv_drive)
