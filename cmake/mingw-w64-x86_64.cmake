# Cross-compiling for 64-bit Windows with the MinGW-w64 toolchain of Debian
# and Ubuntu (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The win32 thread model: its libstdc++ sits directly on the Windows API, so
# linked statically it leaves nothing to import beyond the system's own DLLs
# (the posix model would add libwinpthread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# EDGESMOOTH_MINGW_THREADS=posix selects the other model, for programs that
# need std::mutex (GoogleTest).
if(NOT EDGESMOOTH_MINGW_THREADS)
  set(EDGESMOOTH_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EDGESMOOTH_MINGW_THREADS)
set(EDGESMOOTH_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-gcc-${EDGESMOOTH_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-g++-${EDGESMOOTH_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${EDGESMOOTH_MINGW_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${EDGESMOOTH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows keeps the stack 16-byte aligned and GCC for MinGW cannot align its
# own frames to 32 or 64 bytes, so a spilled AVX2 or AVX-512 vector may sit
# at any 16-byte boundary: the assembler turns every aligned vector move into
# its unaligned form (binutils 2.38 and later), in every unit.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
