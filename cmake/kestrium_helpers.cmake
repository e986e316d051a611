# Helpers shared by the library folders.

# The string holder and other sources of shared/ are compiled into every
# deliverable rather than linked from one of them.
file(GLOB KESTRIUM_SHARED_SOURCES CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/shared/*.cpp)

# kestrium_library(NAME <vqname> DIR <folder>)
# Builds every .cpp below DIR (recursively) into an object library
# <vqname>_obj, a static library <vqname>_internal that tests and fuzz
# targets link to reach internal classes, and the shared library <vqname>
# that exports only the flat C functions. Any .cmake file below DIR adds
# compile flags, sources or link libraries; it runs in this scope with the
# variable LIB set to the library name.
function(kestrium_library)
  cmake_parse_arguments(K "" "NAME;DIR" "" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.c)
  if(NOT srcs)
    return()  # the folder has no code yet
  endif()
  list(APPEND srcs ${KESTRIUM_SHARED_SOURCES})
  set(LIB ${K_NAME})
  add_library(${LIB}_obj OBJECT ${srcs})
  target_include_directories(${LIB}_obj PUBLIC
      ${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR} ${K_DIR})
  target_link_libraries(${LIB}_obj PUBLIC kestrium_port Threads::Threads)
  # Linking an object library directly puts its objects into the target.
  add_library(${LIB}_internal STATIC)
  target_link_libraries(${LIB}_internal PUBLIC ${LIB}_obj)
  add_library(${LIB} SHARED)
  target_link_libraries(${LIB} PRIVATE ${LIB}_obj)
  target_include_directories(${LIB} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${LIB} PROPERTIES OUTPUT_NAME ${LIB})
  file(GLOB_RECURSE fragments CONFIGURE_DEPENDS ${K_DIR}/*.cmake)
  list(SORT fragments)
  foreach(f ${fragments})
    include(${f})
  endforeach()
endfunction()

# Adds every subfolder of the current source folder that has a
# CMakeLists.txt, in name order (tests/, bench/ and fuzz/ keep one folder
# per module).
macro(kestrium_add_subfolders)
  file(GLOB _kestrium_children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _kestrium_children)
  foreach(_child ${_kestrium_children})
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
