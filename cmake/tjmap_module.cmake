# tjmap_module(NAME FOLDER SOURCES... [DEPENDS targets...])
#
# One static library per folder under src/. Its sources include headers as
# "FOLDER/x.hpp", through an include root in the build tree that holds nothing
# but that folder, so a module sees only its own headers and those of the
# modules it links: an include outside the declared dependencies fails to
# compile, and no dependency cycle can build.
function(tjmap_module name folder)
  cmake_parse_arguments(arg "" "" "SOURCES;DEPENDS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include_roots/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS} PRIVATE tjmap_warnings)
endfunction()
