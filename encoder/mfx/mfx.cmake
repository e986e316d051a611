# The Intel back end calls the Media SDK dispatcher and opens its device
# through libva on a DRM render node.
pkg_check_modules(VQE_MFX REQUIRED IMPORTED_TARGET libmfx libva libva-drm)
target_link_libraries(${LIB}_obj PUBLIC PkgConfig::VQE_MFX)
