# The renderer's SIMD row kernels: only these files get the instruction
# sets they are written for. SSE2 is part of x86-64 itself; AVX2 code runs
# only after the run-time check in render_rows.cpp.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/render_rows_sse2.cpp
    PROPERTIES COMPILE_OPTIONS "-msse2")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/render_rows_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")
