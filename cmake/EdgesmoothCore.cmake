# The host-free numerical core, as one static library. A function so that the
# sanitizer build of the tests can compile the same sources with its own flags.
#
# The units and the flags come from units.txt, the table that build_mex and
# the Octave package's Makefile read too. The kernels of each instruction set
# are one unit compiled with that set's flags; each unit compiles to nothing
# on the other architecture, so every unit is always listed.
option(EDGESMOOTH_SCALAR_ONLY "Build only the plain scalar form of the kernels" OFF)

set(EDGESMOOTH_UNITS_TABLE ${PROJECT_SOURCE_DIR}/units.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${EDGESMOOTH_UNITS_TABLE})

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(EDGESMOOTH_ARCH x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(EDGESMOOTH_ARCH aarch64)
else()
  set(EDGESMOOTH_ARCH ${CMAKE_SYSTEM_PROCESSOR})
endif()

# A row's fields, trimmed, "-" as empty. No field holds a ";".
function(_edgesmooth_row_fields row out)
  string(REPLACE "|" ";" raw "${row}")
  set(fields "")
  foreach(field IN LISTS raw)
    string(STRIP "${field}" field)
    if(field STREQUAL "-")
      set(field "")
    endif()
    list(APPEND fields "${field}")
  endforeach()
  set(${out} "${fields}" PARENT_SCOPE)
endfunction()

# The flags field of the compiler in use, as a list.
function(_edgesmooth_compiler_flags gnu msvc out)
  if(MSVC)
    separate_arguments(flags WINDOWS_COMMAND "${msvc}")
  else()
    separate_arguments(flags UNIX_COMMAND "${gnu}")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

file(STRINGS ${EDGESMOOTH_UNITS_TABLE} edgesmooth_rows REGEX "^[a-z]+[ \t]*\\|")
set(EDGESMOOTH_CORE_SOURCES "")
set(EDGESMOOTH_HOST_SOURCES "")
set(EDGESMOOTH_ISAS "")
set(edgesmooth_unit_isas "")
foreach(row IN LISTS edgesmooth_rows)
  _edgesmooth_row_fields("${row}" fields)
  list(GET fields 0 kind)
  list(LENGTH fields count)
  if(kind STREQUAL "isa" AND count EQUAL 5)
    # EDGESMOOTH_<SET>_FLAGS: empty off the set's architecture.
    list(GET fields 1 isa)
    list(GET fields 2 arch)
    list(GET fields 3 gnu)
    list(GET fields 4 msvc)
    string(TOUPPER "${isa}" upper)
    set(EDGESMOOTH_${upper}_FLAGS "")
    if(arch STREQUAL "any" OR arch STREQUAL EDGESMOOTH_ARCH)
      _edgesmooth_compiler_flags("${gnu}" "${msvc}" EDGESMOOTH_${upper}_FLAGS)
    endif()
    list(APPEND EDGESMOOTH_ISAS ${isa})
  elseif(kind STREQUAL "flags" AND count EQUAL 4)
    list(GET fields 1 scope)
    list(GET fields 2 gnu)
    list(GET fields 3 msvc)
    _edgesmooth_compiler_flags("${gnu}" "${msvc}" edgesmooth_flags_${scope})
  elseif(kind STREQUAL "unit" AND count EQUAL 5)
    list(GET fields 1 path)
    list(GET fields 2 isa)
    list(GET fields 3 part)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "units.txt: ${path} does not exist")
    endif()
    if(part STREQUAL "core")
      list(APPEND EDGESMOOTH_CORE_SOURCES ${PROJECT_SOURCE_DIR}/${path})
    elseif(part STREQUAL "host")
      list(APPEND EDGESMOOTH_HOST_SOURCES ${PROJECT_SOURCE_DIR}/${path})
    elseif(NOT part STREQUAL "entry")
      message(FATAL_ERROR "units.txt: ${path} belongs to '${part}', not core, host or entry")
    endif()
    string(TOUPPER "${isa}" upper)
    list(APPEND EDGESMOOTH_${upper}_UNITS ${PROJECT_SOURCE_DIR}/${path})
    list(APPEND edgesmooth_unit_isas ${isa})
  else()
    message(FATAL_ERROR "units.txt: not a unit, isa or flags row: ${row}")
  endif()
endforeach()
foreach(isa IN LISTS edgesmooth_unit_isas)
  if(NOT isa IN_LIST EDGESMOOTH_ISAS)
    message(FATAL_ERROR "units.txt: a unit of the instruction set '${isa}', which has no isa row")
  endif()
endforeach()

# Every unit is compiled with these (add_compile_options in the top directory).
set(EDGESMOOTH_FP_FLAGS ${edgesmooth_flags_every})
set(EDGESMOOTH_MINGW_FLAGS "")
if(MINGW AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(EDGESMOOTH_MINGW_FLAGS ${edgesmooth_flags_mingw})
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND EDGESMOOTH_AVX512_FLAGS)
  # GCC 12's own AVX-512 headers start vectors from undefined values,
  # which its uninitialised-use analysis reports inside them.
  list(APPEND EDGESMOOTH_AVX512_FLAGS -Wno-maybe-uninitialized)
endif()
# From here on EDGESMOOTH_<SET>_FLAGS may be set to other flags for a set:
# edgesmooth_kernel_flags reads them when a target is made.
include(${CMAKE_CURRENT_LIST_DIR}/Avx512Emulation.cmake)

# The instruction-set flags of the kernel units, for every target that
# compiles them (source properties belong to the target's directory).
function(edgesmooth_kernel_flags target)
  foreach(isa IN LISTS EDGESMOOTH_ISAS)
    string(TOUPPER "${isa}" upper)
    if(EDGESMOOTH_${upper}_FLAGS AND EDGESMOOTH_${upper}_UNITS)
      set_source_files_properties(${EDGESMOOTH_${upper}_UNITS}
                                  TARGET_DIRECTORY ${target}
                                  PROPERTIES COMPILE_OPTIONS "${EDGESMOOTH_${upper}_FLAGS}")
    endif()
  endforeach()
endfunction()

function(edgesmooth_add_core name flags)
  add_library(${name} STATIC ${EDGESMOOTH_CORE_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  edgesmooth_kernel_flags(${name})
  edgesmooth_avx512_emulation(${name})
  if(EDGESMOOTH_SCALAR_ONLY)
    target_compile_definitions(${name} PUBLIC EDGESMOOTH_SCALAR_ONLY=1)
  endif()
  if(flags)
    target_compile_options(${name} PUBLIC ${flags})
    target_link_options(${name} PUBLIC ${flags})
  endif()
endfunction()
