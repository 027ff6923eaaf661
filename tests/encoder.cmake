# The block encoder of the package tools (tools/encoder), checked against liblzma and the stub's decoder.
if(TARGET lf_encoder)
  lf_add_gtest(test_encoder SOURCES test_encoder.cpp LIBS lf_encoder lf_extract LibLZMA::LibLZMA LABELS tools)
endif()
