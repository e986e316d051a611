# Compile flags of the converter's SIMD variants.
#
# The MMX, MMXEXT and 3DNow! files must get real MMX code: with SSE2 enabled
# GCC quietly turns __m64 intrinsics into SSE code. After each build of the
# library the objects of those files are checked for %xmm registers. The
# AVX2 file alone gets -mavx2 and the AVX-512 file alone the AVX-512 flags;
# their objects are checked for weak symbols.
# Every SIMD object is checked for functions with non-temporal stores and
# no store fence.

# Running as a script: the check itself.
if(KESTRIUM_XMM_CHECK)
  string(REPLACE "|" ";" objects "${OBJECTS}")
  set(checked 0)
  foreach(obj ${objects})
    # The AVX2 and AVX-512 objects must define nothing weak: the linker may
    # pick a weak definition from any object, and one compiled with -mavx2
    # would then run on processors without AVX2.
    if(obj MATCHES "simd_avx(2|512)\\.cpp\\.o$")
      execute_process(COMMAND ${NM} --defined-only ${obj} OUTPUT_VARIABLE syms
                      RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "nm failed on ${obj}")
      endif()
      if(syms MATCHES "(^|\n)[0-9a-f]* [WwVvu] ")
        message(FATAL_ERROR "${obj} defines weak symbols:\n${syms}")
      endif()
    endif()
    # Every function that stores non-temporally also has the store fence
    # that orders those stores before whatever the caller does next.
    if(obj MATCHES "simd_(mmxext|3dnow|mmx|sse2|avx2|avx512)\\.cpp\\.o$")
      execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${obj}
                      OUTPUT_VARIABLE dis RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objdump failed on ${obj}")
      endif()
      string(REPLACE ";" "," dis "${dis}")
      string(REPLACE "\n\n" ";" functions "${dis}")
      foreach(f IN LISTS functions)
        if(f MATCHES "movnt" AND NOT f MATCHES "sfence")
          string(REGEX MATCH "<[^>]+>:" name "${f}")
          message(FATAL_ERROR "${obj}: ${name} stores non-temporally "
                              "without a store fence")
        endif()
      endforeach()
    endif()
    if(obj MATCHES "simd_(mmx|mmxext|3dnow)\\.cpp\\.o$")
      math(EXPR checked "${checked} + 1")
      execute_process(COMMAND ${OBJDUMP} -d ${obj} OUTPUT_VARIABLE dis
                      RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "objdump failed on ${obj}")
      endif()
      if(dis MATCHES "%xmm")
        message(FATAL_ERROR "${obj} contains SSE register code")
      endif()
    endif()
  endforeach()
  if(NOT checked EQUAL 3)
    message(FATAL_ERROR "expected 3 MMX-family objects, found ${checked}")
  endif()
  return()
endif()

set(KESTRIUM_CONVERTER_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")

# Sets the per-file flags on the converter's SIMD sources as seen from the
# directory scope DIR (source file properties are per directory).
# Clang (used only for the fuzz targets) fails in its back end on __m64
# code without SSE2, so it keeps SSE2 and gets no object check.
function(kestrium_converter_simd_flags dir)
  set(mmx_files ${KESTRIUM_CONVERTER_DIR}/simd_mmx.cpp
                ${KESTRIUM_CONVERTER_DIR}/simd_mmxext.cpp
                ${KESTRIUM_CONVERTER_DIR}/simd_3dnow.cpp)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(flags "-mmmx;-msse;-mno-sse2")
  else()
    set(flags "-mmmx;-msse")
  endif()
  set_source_files_properties(${mmx_files} DIRECTORY ${dir}
      PROPERTIES COMPILE_OPTIONS "${flags}")
  set_source_files_properties(${KESTRIUM_CONVERTER_DIR}/simd_avx2.cpp
      DIRECTORY ${dir} PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(${KESTRIUM_CONVERTER_DIR}/simd_avx512.cpp
      DIRECTORY ${dir} PROPERTIES
      COMPILE_OPTIONS "-mavx2;-mavx512f;-mavx512vl;-mavx512bw;-mavx512vbmi")
endfunction()

kestrium_converter_simd_flags(${CMAKE_CURRENT_SOURCE_DIR})

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  return()
endif()
find_program(KESTRIUM_OBJDUMP NAMES objdump REQUIRED)
add_custom_command(TARGET ${LIB} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DKESTRIUM_XMM_CHECK=1
            -DOBJDUMP=${KESTRIUM_OBJDUMP} -DNM=${CMAKE_NM}
            "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:${LIB}_obj>,|>"
            -P ${KESTRIUM_CONVERTER_DIR}/converter.cmake
    COMMENT "Checking the MMX-family objects for SSE register code"
    VERBATIM)
