# The capture engine as a static library the tests link without Qt Widgets.
# For now it holds the settings store; the engine proper and the program
# follow.
find_package(Qt5 COMPONENTS Core REQUIRED)

add_library(kestrium_engine STATIC
    ${CMAKE_CURRENT_LIST_DIR}/vqsettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqdevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqdevice_video.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqdevice_audio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqdevice_record.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vqdevice_snapshot.cpp
    ${CMAKE_CURRENT_LIST_DIR}/storagepath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hidcapturedevice.cpp)
target_include_directories(kestrium_engine PUBLIC
    ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(kestrium_engine PUBLIC Qt5::Core kestrium_port
    vqencoder vqprotocol vqproperty vqstream2)
