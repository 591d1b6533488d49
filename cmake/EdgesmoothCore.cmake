# The host-free numerical core, as one static library. A function so that the
# sanitizer build of the tests can compile the same sources with its own flags.
#
# The kernels of each instruction set are one unit compiled with that set's
# flags; each unit compiles to nothing on the other architecture, so every
# unit is always listed.
option(EDGESMOOTH_SCALAR_ONLY "Build only the plain scalar form of the kernels" OFF)

set(EDGESMOOTH_CORE_SOURCES
  ${PROJECT_SOURCE_DIR}/common/exp.cpp
  ${PROJECT_SOURCE_DIR}/common/log.cpp
  ${PROJECT_SOURCE_DIR}/common/isa.cpp
  ${PROJECT_SOURCE_DIR}/common/recursive_filter.cpp
  ${PROJECT_SOURCE_DIR}/common/kernels/kernels_scalar.cpp
  ${PROJECT_SOURCE_DIR}/common/kernels/kernels_sse2.cpp
  ${PROJECT_SOURCE_DIR}/common/kernels/kernels_avx2.cpp
  ${PROJECT_SOURCE_DIR}/common/kernels/kernels_avx512.cpp
  ${PROJECT_SOURCE_DIR}/common/kernels/kernels_neon.cpp
  ${PROJECT_SOURCE_DIR}/host/kernel_radius.cpp
  ${PROJECT_SOURCE_DIR}/single/guide_gradients.cpp
  ${PROJECT_SOURCE_DIR}/single/smooth_first_order.cpp
  ${PROJECT_SOURCE_DIR}/triple/guide_gradients_multilag.cpp
  ${PROJECT_SOURCE_DIR}/triple/smooth_third_order.cpp
)
set(EDGESMOOTH_HOST_SOURCES
  ${PROJECT_SOURCE_DIR}/host/mex_interface.cpp
)

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  if(MSVC)
    set(EDGESMOOTH_AVX2_FLAGS /arch:AVX2)
    set(EDGESMOOTH_AVX512_FLAGS /arch:AVX512)
  else()
    set(EDGESMOOTH_AVX2_FLAGS -mavx2)
    set(EDGESMOOTH_AVX512_FLAGS -mavx512f)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC 12's own AVX-512 headers start vectors from undefined values,
      # which its uninitialised-use analysis reports inside them.
      list(APPEND EDGESMOOTH_AVX512_FLAGS -Wno-maybe-uninitialized)
    endif()
  endif()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/Avx512Emulation.cmake)

# The instruction-set flags of the kernel units, for every target that
# compiles them (source properties belong to the target's directory).
function(edgesmooth_kernel_flags target)
  if(EDGESMOOTH_AVX2_FLAGS)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/common/kernels/kernels_avx2.cpp
                                TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS "${EDGESMOOTH_AVX2_FLAGS}")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/common/kernels/kernels_avx512.cpp
                                TARGET_DIRECTORY ${target}
                                PROPERTIES COMPILE_OPTIONS "${EDGESMOOTH_AVX512_FLAGS}")
  endif()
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
