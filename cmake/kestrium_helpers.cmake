# Helpers shared by the library folders.

# kestrium_expose(<target> <PUBLIC|PRIVATE|INTERFACE> <paths...>)
# Puts the given folders or headers, named from the source root (e.g.
# "port" or "property/ks/guid.h"), on target's include path, and nothing
# else of the source root: each is linked into a folder of the build tree
# that stands in for the root as far as target may see it. This is how a
# root-relative include such as "port/log.h" keeps working without handing
# every target every other target's internals.
function(kestrium_expose target scope)
  set(dir ${CMAKE_BINARY_DIR}/exposed/${target}/${scope})
  # Links of an earlier configuration go, so that a path taken off the list
  # stops being reachable in this build tree too.
  get_property(cleared GLOBAL PROPERTY KESTRIUM_EXPOSED_DIRS)
  if(NOT dir IN_LIST cleared)
    file(REMOVE_RECURSE ${dir})
    set_property(GLOBAL APPEND PROPERTY KESTRIUM_EXPOSED_DIRS ${dir})
  endif()
  foreach(path ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${path})
      message(FATAL_ERROR "kestrium_expose: ${path} does not exist")
    endif()
    get_filename_component(parent ${dir}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${dir}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${dir})
endfunction()

# kestrium_library(NAME <vqname> DIR <folder> [HOME <include folder>])
# Builds every .cpp below DIR (recursively) into an object library
# <vqname>_obj, a static library <vqname>_internal that tests and fuzz
# targets link to reach internal classes, and the shared library <vqname>
# that exports only the flat C functions. Any .cmake file below DIR adds
# compile flags, sources or link libraries; it runs in this scope with the
# variable LIB set to the library name.
#
# The library's sources see include/, port/, shared/ and their own folder
# (HOME, by default DIR); users of the shared library see include/ only,
# and users of <vqname>_internal also the library's own folder, never
# another library's.
function(kestrium_library)
  cmake_parse_arguments(K "" "NAME;DIR;HOME;EXCLUDE" "" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${K_DIR}/*.cpp ${K_DIR}/*.c)
  if(NOT srcs)
    return()  # the folder has no code yet
  endif()
  if(NOT K_HOME)
    set(K_HOME ${K_DIR})
  endif()
  if(K_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${K_EXCLUDE}")
  endif()
  set(LIB ${K_NAME})
  add_library(${LIB}_obj OBJECT ${srcs})
  target_include_directories(${LIB}_obj PRIVATE ${K_HOME})
  target_include_directories(${LIB}_obj PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${LIB}_obj PUBLIC kestrium_port Threads::Threads)
  target_link_libraries(${LIB}_obj PRIVATE kestrium_shared)
  # Linking an object library directly puts its objects into the target.
  add_library(${LIB}_internal STATIC)
  target_link_libraries(${LIB}_internal PUBLIC ${LIB}_obj)
  # The shared sources are part of the library: its internals include them.
  target_include_directories(${LIB}_internal INTERFACE ${K_HOME}
      $<TARGET_PROPERTY:kestrium_shared,INTERFACE_INCLUDE_DIRECTORIES>)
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
