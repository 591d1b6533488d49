# Octave modules (build/mex/<name>.mex, the front end's own in
# build/mex/private/), compiled by CMake with the project's flags against the
# headers that mkoctfile reports, linked the way `mkoctfile --mex` links: a
# shared object whose host symbols resolve at load.
find_program(MKOCTFILE_EXECUTABLE mkoctfile)
if(NOT MKOCTFILE_EXECUTABLE)
  message(STATUS "mkoctfile not found: the Octave modules are not built")
  return()
endif()
execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p OCTINCLUDEDIR
                OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(OCTAVE_CLI_EXECUTABLE octave-cli)
message(STATUS "Octave modules: headers in ${OCTAVE_INCLUDE_DIR}")

set(EDGESMOOTH_MEX_DIR ${PROJECT_BINARY_DIR}/mex)

# edgesmooth_octave_module(NAME DIR SOURCES...): DIR/NAME.mex.
function(edgesmooth_octave_module name dir)
  add_library(${name}_octave MODULE ${ARGN} ${EDGESMOOTH_HOST_SOURCES})
  target_include_directories(${name}_octave PRIVATE ${OCTAVE_INCLUDE_DIR} ${OCTAVE_INCLUDE_DIR}/..)
  target_link_libraries(${name}_octave PRIVATE edgesmooth_core)
  target_link_options(${name}_octave PRIVATE -Wl,-Bsymbolic)
  set_target_properties(${name}_octave PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()

# edgesmooth_octave_mex(NAME SOURCES...): NAME.mex and its help file NAME.m.
function(edgesmooth_octave_mex name)
  edgesmooth_octave_module(${name} ${EDGESMOOTH_MEX_DIR} ${ARGN})
  # The help file follows every edit of its source, not only rebuilds of the module.
  add_custom_command(OUTPUT ${EDGESMOOTH_MEX_DIR}/${name}.m
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/toolbox/${name}.m ${EDGESMOOTH_MEX_DIR}/${name}.m
    DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/${name}.m)
  add_custom_target(${name}_help ALL DEPENDS ${EDGESMOOTH_MEX_DIR}/${name}.m)
  add_dependencies(${name}_octave ${name}_help)
endfunction()

edgesmooth_octave_mex(edgesmooth_single ${PROJECT_SOURCE_DIR}/single/edgesmooth_single.cpp)
edgesmooth_octave_mex(edgesmooth_triple ${PROJECT_SOURCE_DIR}/triple/edgesmooth_triple.cpp)
# Private to edgesmooth.m: no help file of its own. A private module is seen
# only from the folder above it, so the front end is copied there too.
edgesmooth_octave_module(edgesmooth_mex ${EDGESMOOTH_MEX_DIR}/private ${PROJECT_SOURCE_DIR}/frontend/edgesmooth_mex.cpp)
add_custom_command(OUTPUT ${EDGESMOOTH_MEX_DIR}/edgesmooth.m
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/toolbox/edgesmooth.m ${EDGESMOOTH_MEX_DIR}/edgesmooth.m
  DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/edgesmooth.m)
add_custom_command(OUTPUT ${EDGESMOOTH_MEX_DIR}/edgesmooth_scales.m
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/toolbox/edgesmooth_scales.m ${EDGESMOOTH_MEX_DIR}/edgesmooth_scales.m
  DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/edgesmooth_scales.m)
add_custom_target(edgesmooth_front_end ALL DEPENDS ${EDGESMOOTH_MEX_DIR}/edgesmooth.m ${EDGESMOOTH_MEX_DIR}/edgesmooth_scales.m)
add_dependencies(edgesmooth_mex_octave edgesmooth_front_end)
