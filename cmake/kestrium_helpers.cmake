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

# kestrium_library(NAME <vqname> DIR <folder> SOURCES <files...>)
# Builds SOURCES (named from DIR) into an object library <vqname>_obj, a
# static library <vqname>_internal that tests and fuzz targets link to
# reach internal classes, and the shared library <vqname> that exports only
# the flat C functions. What a part of the library needs beyond that
# (compile flags, link libraries) the library's folder adds after the call,
# from the .cmake fragments it includes by name.
#
# The library's sources see include/, port/, shared/ and their own folder
# DIR; users of the shared library see include/ only, and users of
# <vqname>_internal also the library's own folder, never another library's.
function(kestrium_library)
  cmake_parse_arguments(K "" "NAME;DIR" "SOURCES" ${ARGN})
  if(NOT K_SOURCES)
    message(FATAL_ERROR "kestrium_library(${K_NAME}): no SOURCES")
  endif()
  set(LIB ${K_NAME})
  add_library(${LIB}_obj OBJECT ${K_SOURCES})
  target_include_directories(${LIB}_obj PRIVATE ${K_DIR})
  target_include_directories(${LIB}_obj PUBLIC ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${LIB}_obj PUBLIC kestrium_port Threads::Threads)
  target_link_libraries(${LIB}_obj PRIVATE kestrium_shared)
  # Linking an object library directly puts its objects into the target.
  add_library(${LIB}_internal STATIC)
  target_link_libraries(${LIB}_internal PUBLIC ${LIB}_obj)
  # The shared sources are part of the library: its internals include them.
  target_include_directories(${LIB}_internal INTERFACE ${K_DIR}
      $<TARGET_PROPERTY:kestrium_shared,INTERFACE_INCLUDE_DIRECTORIES>)
  add_library(${LIB} SHARED)
  target_link_libraries(${LIB} PRIVATE ${LIB}_obj)
  target_include_directories(${LIB} PUBLIC ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${LIB} PROPERTIES OUTPUT_NAME ${LIB})
endfunction()
