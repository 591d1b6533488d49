# What both toolchains for 64-bit Windows share (MinGW-w64 GCC and clang over
# the MinGW-w64 headers): the target, the thread model, the binutils and where
# to find the target's headers and libraries.
#
# The win32 thread model by default: its libstdc++ sits directly on the
# Windows API, so linked statically it leaves nothing to import beyond the
# system's own DLLs (the posix model would add libwinpthread).
# EDGESMOOTH_MINGW_THREADS=posix selects the other model, for programs that
# need std::mutex (GoogleTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

if(NOT EDGESMOOTH_MINGW_THREADS)
  set(EDGESMOOTH_MINGW_THREADS win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES EDGESMOOTH_MINGW_THREADS)
set(EDGESMOOTH_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_RC_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${EDGESMOOTH_MINGW_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${EDGESMOOTH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
