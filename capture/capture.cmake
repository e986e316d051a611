# Snapshots go through libturbojpeg; the renderer draws with its own XCB
# connection (MIT-SHM when available) and finds monitors through RandR.
pkg_check_modules(VQS_CAPTURE_DEPS REQUIRED IMPORTED_TARGET
                  libturbojpeg xcb xcb-shm xcb-randr)
target_link_libraries(${LIB}_obj PUBLIC PkgConfig::VQS_CAPTURE_DEPS)
# The synthetic device's property handle comes from the property library
# over the simulated property device.
target_link_libraries(${LIB}_obj PUBLIC kestrium_simdevice vqproperty)
