# Support shared by the interop, robustness and faults tiers: image builders and a runner for
# the korvane binary and the peer tools. Included by each fragment that needs it.
include_guard(GLOBAL)
add_library(kv_proof_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/fatimage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/peers.cpp)
target_include_directories(kv_proof_support PUBLIC ${KV_TEST_DIR})
target_compile_definitions(kv_proof_support PRIVATE ${KV_ENGINE_DEFINE} KV_BINARY_DIR="${CMAKE_BINARY_DIR}")

# kv_drive: korvane with the virtual PC's test controls (faults, write protection, transfer
# counts), for the faults tier, the transfer-count tests and the benchmarks.
if(TARGET kv_hoststart AND TARGET kv_shell)
  add_executable(kv_drive ${KV_TEST_DIR}/faults/kvdrive.cpp)
  target_link_libraries(kv_drive PRIVATE kv_hoststart kv_shell kv_platform)
endif()

# Tests that drive the korvane binary build it first, when this tree defines it (the target is
# made elsewhere, possibly after this fragment, so the check waits for the end of configuration).
function(kv_link_korvane_later test)
  if(TARGET korvane)
    add_dependencies(${test} korvane)
  endif()
endfunction()
function(kv_needs_korvane test)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL kv_link_korvane_later ${test})")
endfunction()
