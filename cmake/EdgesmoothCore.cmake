# The host-free numerical core, as one static library. A function so that the
# sanitizer build of the tests can compile the same sources with its own flags.
set(EDGESMOOTH_CORE_SOURCES
  ${PROJECT_SOURCE_DIR}/common/exp.cpp
  ${PROJECT_SOURCE_DIR}/common/log.cpp
  ${PROJECT_SOURCE_DIR}/common/recursive_filter.cpp
  ${PROJECT_SOURCE_DIR}/common/band_pass.cpp
  ${PROJECT_SOURCE_DIR}/host/kernel_radius.cpp
  ${PROJECT_SOURCE_DIR}/single/guide_gradients.cpp
  ${PROJECT_SOURCE_DIR}/single/smooth_first_order.cpp
  ${PROJECT_SOURCE_DIR}/triple/guide_gradients_multilag.cpp
  ${PROJECT_SOURCE_DIR}/triple/smooth_third_order.cpp
)
set(EDGESMOOTH_HOST_SOURCES
  ${PROJECT_SOURCE_DIR}/host/mex_interface.cpp
)

function(edgesmooth_add_core name flags)
  add_library(${name} STATIC ${EDGESMOOTH_CORE_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(flags)
    target_compile_options(${name} PUBLIC ${flags})
    target_link_options(${name} PUBLIC ${flags})
  endif()
endfunction()
