# Cross-compiling for 64-bit Windows with the MinGW-w64 toolchain of Debian
# and Ubuntu (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

set(CMAKE_C_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-gcc-${EDGESMOOTH_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-g++-${EDGESMOOTH_MINGW_THREADS})

# Windows keeps the stack 16-byte aligned and GCC for MinGW cannot align its
# own frames to 32 or 64 bytes: every unit is assembled with the flag of the
# "flags | mingw" row of units.txt (binutils 2.38 and later), which turns every
# aligned vector move into its unaligned form.
