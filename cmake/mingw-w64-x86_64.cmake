# Cross-compiling for 64-bit Windows with the MinGW-w64 toolchain of Debian
# and Ubuntu (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

set(CMAKE_C_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-gcc-${EDGESMOOTH_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-g++-${EDGESMOOTH_MINGW_THREADS})

# Windows keeps the stack 16-byte aligned and GCC for MinGW cannot align its
# own frames to 32 or 64 bytes, so a spilled AVX2 or AVX-512 vector may sit
# at any 16-byte boundary: the assembler turns every aligned vector move into
# its unaligned form (binutils 2.38 and later), in every unit.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
