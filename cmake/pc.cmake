# The 16-bit PC build: every file under src/ is compiled for real mode on a 386, freestanding.
# The engine's files (KV_ENGINE_FILES) form kv_pc_engine_objs, the second code segment of
# KORVANE.EXE; the rest form kv_pc_objs, the first. platform/pc/ adds the start-up, int86x,
# movedata and the calls between the segments in assembly and links KORVANE.EXE.
set(KV_PLATFORM_INCLUDE ${CMAKE_SOURCE_DIR}/platform/pc/include)
set(KV_PC_FLAGS -m16 -march=i386 -ffreestanding -fno-pic -fno-exceptions -fno-rtti
    -fno-threadsafe-statics -fno-stack-protector -fcf-protection=none -mno-mmx -mno-sse
    -ffunction-sections -fdata-sections -malign-data=abi -Os -Wall -Wextra)

file(GLOB_RECURSE KV_PC_SOURCES CONFIGURE_DEPENDS ${KV_SRC}/*.cpp)
set(KV_PC_ENGINE_SOURCES)
foreach(g IN LISTS KV_ENGINE_FILES)
  file(GLOB found CONFIGURE_DEPENDS ${KV_SRC}/${g})
  list(APPEND KV_PC_ENGINE_SOURCES ${found})
endforeach()
list(REMOVE_ITEM KV_PC_SOURCES ${KV_PC_ENGINE_SOURCES})

add_library(kv_pc_objs OBJECT ${KV_PC_SOURCES})
add_library(kv_pc_engine_objs OBJECT ${KV_PC_ENGINE_SOURCES})
target_compile_definitions(kv_pc_engine_objs PRIVATE ${KV_ENGINE_DEFINE})
foreach(t kv_pc_objs kv_pc_engine_objs)
  target_compile_options(${t} PRIVATE ${KV_PC_FLAGS})
  target_include_directories(${t} PRIVATE ${KV_SRC} ${KV_PLATFORM_INCLUDE})
endforeach()

add_subdirectory(platform/pc)
