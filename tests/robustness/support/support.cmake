# Support shared by the interop, robustness and faults tiers: whole-image checks and a runner for
# the korvane binary and the peer tools. Included by each fragment that needs it.
include_guard(GLOBAL)
add_library(kv_proof_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fatimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peers.cpp)
target_include_directories(kv_proof_support PUBLIC ${KV_TEST_DIR})
target_link_libraries(kv_proof_support PUBLIC kv_fatvolume kv_test_process)
target_compile_definitions(kv_proof_support PRIVATE ${KV_ENGINE_DEFINE} KV_BINARY_DIR="${CMAKE_BINARY_DIR}")

# kv_drive: korvane with the virtual PC's test controls (faults, write protection, transfer
# counts), for the faults tier, the transfer-count tests and the benchmarks.
add_executable(kv_drive ${KV_TEST_DIR}/faults/kvdrive.cpp)
target_link_libraries(kv_drive PRIVATE kv_hoststart kv_shell kv_platform)

# Tests that drive the korvane binary build it first.
function(kv_needs_korvane test)
  add_dependencies(${test} korvane)
endfunction()
