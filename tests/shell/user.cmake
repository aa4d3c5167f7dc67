# korvane used as its users use it: the binary over images made by mkfs.fat and mtools, checked
# afterwards with fsck.fat and mtools. The binary is built first when this tree defines it.
kv_add_test(shell_user_floppy LABEL shell SOURCES ${KV_TEST_DIR}/shell/user_floppy_test.cpp)

function(kv_user_needs_korvane test)
  if(TARGET korvane)
    add_dependencies(${test} korvane)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL kv_user_needs_korvane shell_user_floppy)
