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

execute_process(COMMAND ${MKOCTFILE_EXECUTABLE} -p OCTLIBDIR
                OUTPUT_VARIABLE OCTAVE_LIBRARY_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)

# edgesmooth_octave_module(NAME DIR): DIR/NAME.mex from the module's entry,
# the host layer and the module's own core. Linked against Octave's
# libraries with no symbol left undefined, so that a unit missing from the
# module's rows fails here rather than at load (or never, where another
# module loaded first lends it the unit).
function(edgesmooth_octave_module name dir)
  add_library(${name}_octave MODULE ${EDGESMOOTH_MODULE_${name}_ENTRY} ${EDGESMOOTH_HOST_SOURCES})
  target_include_directories(${name}_octave PRIVATE ${OCTAVE_INCLUDE_DIR} ${OCTAVE_INCLUDE_DIR}/..)
  target_link_libraries(${name}_octave PRIVATE edgesmooth_core_${name})
  target_link_directories(${name}_octave PRIVATE ${OCTAVE_LIBRARY_DIR})
  target_link_libraries(${name}_octave PRIVATE octinterp octave)
  target_link_options(${name}_octave PRIVATE -Wl,-Bsymbolic -Wl,--no-undefined)
  set_target_properties(${name}_octave PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".mex"
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${dir})
endfunction()

# Beside its help file, or private to the front end (a private module is
# seen only from the folder above it, so the front end is copied there too).
foreach(module IN LISTS EDGESMOOTH_MODULES)
  if(EDGESMOOTH_MODULE_${module}_FOLDER STREQUAL ".")
    edgesmooth_octave_module(${module} ${EDGESMOOTH_MEX_DIR})
    # The help file follows every edit of its source, not only rebuilds of the module.
    add_custom_command(OUTPUT ${EDGESMOOTH_MEX_DIR}/${module}.m
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/toolbox/${module}.m ${EDGESMOOTH_MEX_DIR}/${module}.m
      DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/${module}.m)
    add_custom_target(${module}_help ALL DEPENDS ${EDGESMOOTH_MEX_DIR}/${module}.m)
    add_dependencies(${module}_octave ${module}_help)
  else()
    edgesmooth_octave_module(${module} ${EDGESMOOTH_MEX_DIR}/${EDGESMOOTH_MODULE_${module}_FOLDER})
  endif()
endforeach()
set(front_end_files "")
foreach(file edgesmooth.m edgesmooth_scales.m)
  add_custom_command(OUTPUT ${EDGESMOOTH_MEX_DIR}/${file}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/toolbox/${file} ${EDGESMOOTH_MEX_DIR}/${file}
    DEPENDS ${PROJECT_SOURCE_DIR}/toolbox/${file})
  list(APPEND front_end_files ${EDGESMOOTH_MEX_DIR}/${file})
endforeach()
add_custom_target(edgesmooth_front_end ALL DEPENDS ${front_end_files})
add_dependencies(edgesmooth_mex_octave edgesmooth_front_end)
