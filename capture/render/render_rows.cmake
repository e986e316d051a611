# The renderer's SIMD row kernels: only these files get the instruction
# sets they are written for. SSE2 is part of x86-64 itself; AVX2 code runs
# only after the run-time check in render_rows.cpp.
#
# The AVX2 object must define nothing weak: the linker may pick a weak
# definition (an inline function, a template) from any object, and one
# compiled with -mavx2 would then run on processors without AVX2. After
# each GCC build of the library the object is checked with nm.

# Running as a script: the check itself.
if(KESTRIUM_RENDER_ROWS_CHECK)
  execute_process(COMMAND ${NM} --defined-only ${OBJECT} OUTPUT_VARIABLE syms
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${OBJECT}")
  endif()
  if(syms MATCHES "(^|\n)[0-9a-f]* [WwVvu] ")
    message(FATAL_ERROR "${OBJECT} defines weak symbols:\n${syms}")
  endif()
  return()
endif()

set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/render_rows_sse2.cpp
    PROPERTIES COMPILE_OPTIONS "-msse2")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/render_rows_avx2.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_custom_command(TARGET ${LIB} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DKESTRIUM_RENDER_ROWS_CHECK=1 -DNM=${CMAKE_NM}
              "-DOBJECT=$<FILTER:$<TARGET_OBJECTS:${LIB}_obj>,INCLUDE,render_rows_avx2>"
              -P ${CMAKE_CURRENT_LIST_FILE}
      COMMENT "Checking the renderer's AVX2 object for weak symbols"
      VERBATIM)
endif()
