# LZMA2 chunk decoder (lzma2/) and its push wrapper (extract/lzma2_stream.cpp).
# The wrapper's source is compiled into these tests directly so that they do not depend on the rest of
# extract/.
set(lf_lzma2_stream_src ${CMAKE_SOURCE_DIR}/extract/lzma2_stream.cpp)

lf_add_gtest(test_lzma2_dec SOURCES test_lzma2_dec.cpp ${lf_lzma2_stream_src} LIBS lf_lzma2)
