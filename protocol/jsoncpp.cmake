# The version query reads and writes JSON with jsoncpp.
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
target_link_libraries(${LIB}_obj PUBLIC PkgConfig::JSONCPP)
