# The 16-bit PC build: every file under src/ is compiled for real mode on a 386, freestanding.
# The engine's files (KV_ENGINE_FILES) form kv_pc_engine_objs, the second code segment of
# KORVANE.EXE, but for KV_PC_ENGINE1_FILES (kv_pc_engine1_objs); these and the rest (kv_pc_objs)
# form the first. platform/pc/ adds the start-up, int86x,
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

# Engine files in the first code segment: operations of one command each (attributes, the current
# directory, making and removing, the flush), the steps of making and removing entries (names,
# new entries, the removals DEL batches, a replacement's room), whose few calls into the rest of
# the engine cost nothing beside their transfers. They give the engine's segment room to grow. They may not call
# through the context's callbacks, which lead to thunks of the second segment (segsplit.py checks).
set(KV_PC_ENGINE1_FILES stdio/fat/attrs.cpp stdio/fat/cwd.cpp stdio/fat/dirops.cpp stdio/fat/flush.cpp
    stdio/fat/names.cpp stdio/fat/newentry.cpp stdio/fat/removals.cpp stdio/fat/room.cpp)
list(TRANSFORM KV_PC_ENGINE1_FILES PREPEND ${KV_SRC}/ OUTPUT_VARIABLE KV_PC_ENGINE1_SOURCES)
list(REMOVE_ITEM KV_PC_ENGINE_SOURCES ${KV_PC_ENGINE1_SOURCES})

add_library(kv_pc_objs OBJECT ${KV_PC_SOURCES})
add_library(kv_pc_engine_objs OBJECT ${KV_PC_ENGINE_SOURCES})
add_library(kv_pc_engine1_objs OBJECT ${KV_PC_ENGINE1_SOURCES})
foreach(t kv_pc_engine_objs kv_pc_engine1_objs)
  target_compile_definitions(${t} PRIVATE ${KV_ENGINE_DEFINE})
endforeach()
foreach(t kv_pc_objs kv_pc_engine_objs kv_pc_engine1_objs)
  target_compile_options(${t} PRIVATE ${KV_PC_FLAGS})
  target_include_directories(${t} PRIVATE ${KV_SRC} ${KV_PLATFORM_INCLUDE})
endforeach()

add_subdirectory(platform/pc)
