# Volumes of shapes the other interop tests leave out, filled by mtools with names, attributes,
# labels and trees of every kind, listed, read and changed by korvane and judged by the peers.
kv_add_test(interop_content LABEL interop
  SOURCES ${KV_TEST_DIR}/interop/content_real.cpp
  LIBS kv_proof_support)
kv_needs_korvane(interop_content)
