# Clang checks the lock order stated with ACQUIRED_BEFORE/AFTER only in its
# beta analysis. The socket takes three of its locks in a fixed order, so
# the protocol library has that checked as well (as an error, like every
# thread-safety warning).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(${LIB}_obj PRIVATE -Wthread-safety-beta)
endif()
