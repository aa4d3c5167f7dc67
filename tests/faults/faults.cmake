# Failing disks: kv_drive (korvane with the virtual PC's fault controls) and the sweeps over it.
include(${KV_TEST_DIR}/robustness/support/support.cmake)
if(TARGET kv_hoststart AND TARGET kv_shell)
  add_executable(kv_drive ${KV_TEST_DIR}/faults/kvdrive.cpp)
  target_link_libraries(kv_drive PRIVATE kv_hoststart kv_shell kv_platform)
  kv_add_test(faults_sweep LABEL faults
    SOURCES ${KV_TEST_DIR}/faults/sweep.cpp
    LIBS kv_proof_support)
  add_dependencies(faults_sweep kv_drive)
endif()
