# The AVX-512F kernels built a second way, for machines without AVX-512F:
# the unit's _mm512_ code compiled with -mavx2 against SIMD Everywhere
# (Debian libsimde-dev, header-only), whose portable bodies do the same IEEE
# operations lane by lane. The dispatch then counts avx512 as runnable
# everywhere and names it emulated, so every test that walks the supported
# sets runs the eight-lane code on any x86-64 CPU with AVX2.
option(EDGESMOOTH_AVX512_EMULATION "Build the AVX-512F kernels against SIMDe with -mavx2 and run them on every CPU" OFF)

if(EDGESMOOTH_AVX512_EMULATION)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" OR MSVC)
    message(FATAL_ERROR "EDGESMOOTH_AVX512_EMULATION needs an x86-64 GCC or clang build")
  endif()
  find_path(EDGESMOOTH_SIMDE_INCLUDE_DIR simde/x86/avx512.h)
  if(NOT EDGESMOOTH_SIMDE_INCLUDE_DIR)
    message(FATAL_ERROR "EDGESMOOTH_AVX512_EMULATION: SIMDe not found (package libsimde-dev)")
  endif()
  # SIMDe's 64-bit lane subtraction is signed arithmetic, which wraps in the
  # exponent and table-index steps; -fwrapv makes that defined (UBSan would
  # stop on it otherwise). It changes no floating-point operation.
  set(EDGESMOOTH_AVX512_FLAGS -mavx2 -fwrapv)
  # Not for /usr/include: naming a default directory again breaks the C++
  # headers' #include_next.
  if(NOT EDGESMOOTH_SIMDE_INCLUDE_DIR IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    list(APPEND EDGESMOOTH_AVX512_FLAGS -isystem ${EDGESMOOTH_SIMDE_INCLUDE_DIR})
  endif()
  # Without -mavx512f the compilers note that 512-bit vectors would be passed
  # differently; none crosses the unit's boundary (every helper is inlined).
  list(APPEND EDGESMOOTH_AVX512_FLAGS -Wno-psabi)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND EDGESMOOTH_AVX512_FLAGS -Wno-maybe-uninitialized)
  endif()
endif()

# The define for the target's units: avx512.h takes SIMDe, isa.cpp counts the
# form as runnable and emulated.
function(edgesmooth_avx512_emulation target)
  if(EDGESMOOTH_AVX512_EMULATION)
    target_compile_definitions(${target} PRIVATE EDGESMOOTH_AVX512_EMULATION=1)
  endif()
endfunction()
