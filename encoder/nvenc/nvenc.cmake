# The NVIDIA back end compiles against nv-codec-headers and loads the
# driver's libcuda.so.1 and libnvidia-encode.so.1 at run time.
pkg_check_modules(VQE_NVENC REQUIRED IMPORTED_TARGET ffnvcodec)
target_link_libraries(${LIB}_obj PUBLIC PkgConfig::VQE_NVENC)
