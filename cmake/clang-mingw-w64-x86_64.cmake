# Cross-compiling for 64-bit Windows with clang and lld (packages clang, lld)
# over the MinGW-w64 headers and GCC's libstdc++ for MinGW (package
# g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/clang-mingw-w64-x86_64.cmake
#
# clang realigns a frame that spills a 32- or 64-byte vector, so it needs no
# assembler flag for unaligned moves.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${EDGESMOOTH_MINGW_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${EDGESMOOTH_MINGW_TRIPLET})

# GCC for MinGW's own directory: libstdc++'s headers and libgcc.
file(GLOB EDGESMOOTH_MINGW_GCC_DIR /usr/lib/gcc/${EDGESMOOTH_MINGW_TRIPLET}/*-${EDGESMOOTH_MINGW_THREADS})
list(GET EDGESMOOTH_MINGW_GCC_DIR 0 EDGESMOOTH_MINGW_GCC_DIR)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${EDGESMOOTH_MINGW_GCC_DIR}/include/c++
    ${EDGESMOOTH_MINGW_GCC_DIR}/include/c++/${EDGESMOOTH_MINGW_TRIPLET})
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld -L${EDGESMOOTH_MINGW_GCC_DIR}")
endforeach()
