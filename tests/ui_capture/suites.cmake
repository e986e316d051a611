# The Capture tab: offscreen on synthetic devices (ffprobe reads what its
# buttons record), and on a private X server with openbox, where xdotool
# drives it and the screenshots are checked by pixel. Read by the tests
# folder after ui_common (whose helpers it uses), in that folder's
# scope, so every path here is absolute.
set(_capture_dir ${CMAKE_CURRENT_LIST_DIR})

find_package(Qt5 COMPONENTS Core Test Widgets REQUIRED)

add_library(capture_test_env STATIC
    ${_capture_dir}/capture_env.cpp
    ${_capture_dir}/x11_screen.cpp)
target_link_libraries(capture_test_env PUBLIC kestrium_ui
    kestrium_ui_test_support)

# Offscreen, the suites also run under ThreadSanitizer (the level and the
# pictures come from the capture library's threads). On the X server Qt's
# own D-Bus thread, which is not instrumented, would be reported.
kestrium_qt_test(capture_tab_test
    SOURCES ${_capture_dir}/capture_tab_test.cpp
    LIBS capture_test_env
    TIMEOUT 300
    LABELS tsan
    OFFSCREEN)

kestrium_qt_test(capture_record_test
    SOURCES ${_capture_dir}/capture_record_test.cpp
    LIBS capture_test_env
    TIMEOUT 300
    LABELS tsan
    OFFSCREEN)

kestrium_qt_test(capture_x11_test
    SOURCES ${_capture_dir}/capture_x11_test.cpp
    LIBS capture_test_env
    TIMEOUT 300)
