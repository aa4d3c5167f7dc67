# The install tree: cmake --install of this build into a scratch prefix, and what is in it.
kv_add_test(install_test LABEL tools SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp LIBS kv_testsupport)
target_compile_definitions(install_test PRIVATE KV_VERSION="${PROJECT_VERSION}")
add_dependencies(install_test korvane bootable quorbel fnmtest kv_pc_tree)
