# Libraries the encoder modules call.
pkg_check_modules(VQE_X264 REQUIRED IMPORTED_TARGET x264)
pkg_check_modules(VQE_AV REQUIRED IMPORTED_TARGET libavcodec libavutil)
pkg_check_modules(VQE_LAME REQUIRED IMPORTED_TARGET lame)
# libresample's .pc file is broken: link it by hand.
find_library(VQE_RESAMPLE_LIB resample REQUIRED)
target_link_libraries(${LIB}_obj PUBLIC PkgConfig::VQE_X264 PkgConfig::VQE_AV
    PkgConfig::VQE_LAME ${VQE_RESAMPLE_LIB})
