# Snapshots and Motion-JPEG go through libturbojpeg; the renderer draws with
# its own XCB connection (MIT-SHM when available) and finds monitors through
# RandR; audio inputs and the monitor output go through alsa-lib.
pkg_check_modules(VQS_CAPTURE_DEPS REQUIRED IMPORTED_TARGET
                  libturbojpeg xcb xcb-shm xcb-randr alsa)
target_link_libraries(${LIB}_obj PUBLIC PkgConfig::VQS_CAPTURE_DEPS ${CMAKE_DL_LIBS})
# The synthetic device's property handle comes from the property library
# over the simulated property device; the stand-in filter of a real device
# implements the property-set interface alone.
target_link_libraries(${LIB}_obj PUBLIC kestrium_simdevice vqproperty)
target_link_libraries(${LIB}_obj PRIVATE vqproperty_filter)

# The dialogs need Qt Widgets, which the library itself must not: they are a
# plugin of their own, built beside the library and loaded by it only in a
# program that has Qt Widgets (dialog_loader.h).
find_package(Qt5 COMPONENTS Widgets REQUIRED)
add_library(${LIB}_dialogs MODULE
    ${CMAKE_CURRENT_LIST_DIR}/dialogs/dialog_plugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs/pindialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/dialogs/propertydialog.cpp)
target_include_directories(${LIB}_dialogs PRIVATE
    ${CMAKE_SOURCE_DIR}/include ${CMAKE_CURRENT_SOURCE_DIR}
    $<TARGET_PROPERTY:kestrium_port,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(${LIB}_dialogs PRIVATE Qt5::Widgets)
set_target_properties(${LIB}_dialogs PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
# Whatever uses the library finds the plugin beside it.
add_dependencies(${LIB} ${LIB}_dialogs)
