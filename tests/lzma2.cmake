# The LZMA2 chunk decoder (lzma2/) and the stream wrapper the extractor feeds (extract/lzma2_stream.*).
lf_add_gtest(test_lzma2_chunk_decoder SOURCES test_lzma2_chunk_decoder.cpp LIBS lf_extract)
lf_add_gtest(test_lzma2_stream SOURCES test_lzma2_stream.cpp LIBS lf_extract)

# Differential tests against liblzma (Debian's on the Linux build, the same version built for mingw on the
# Windows build).
lf_add_gtest(test_lzma2_liblzma SOURCES test_lzma2_liblzma.cpp LIBS lf_extract LibLZMA::LibLZMA)

# Real streams for both builds: the fixture runs natively on the host (never under Wine) and writes
# streams made by the xz tool with their expected bytes; the test decodes them.
set(lf_lzma2_stream_dir ${CMAKE_CURRENT_BINARY_DIR}/lzma2_streams)
add_test(NAME lzma2_make_streams
         COMMAND ${LF_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/support/lzma2_make_streams.py ${lf_lzma2_stream_dir})
set_tests_properties(lzma2_make_streams PROPERTIES FIXTURES_SETUP lzma2_streams LABELS "fixture")
lf_seen_path(lf_lzma2_stream_dir_seen ${lf_lzma2_stream_dir})
lf_add_gtest(test_lzma2_host_streams SOURCES test_lzma2_host_streams.cpp LIBS lf_extract
             DEFINITIONS LF_LZMA2_STREAM_DIR="${lf_lzma2_stream_dir_seen}" FIXTURES lzma2_streams)
