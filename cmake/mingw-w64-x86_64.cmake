# Cross-compiling for 64-bit Windows with the MinGW-w64 toolchain of Debian
# and Ubuntu (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# The win32 thread model: its libstdc++ sits directly on the Windows API, so
# linked statically it leaves nothing to import beyond the system's own DLLs
# (the posix model would add libwinpthread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EDGESMOOTH_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${EDGESMOOTH_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${EDGESMOOTH_MINGW_TRIPLET}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${EDGESMOOTH_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
