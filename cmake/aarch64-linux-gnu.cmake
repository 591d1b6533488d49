# Cross-compiling for 64-bit Arm Linux with Debian's cross toolchain
# (package g++-aarch64-linux-gnu); CTest runs the programs under qemu-user
# (package qemu-user), which finds the target's libraries in the sysroot:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(EDGESMOOTH_AARCH64_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${EDGESMOOTH_AARCH64_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${EDGESMOOTH_AARCH64_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${EDGESMOOTH_AARCH64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${EDGESMOOTH_AARCH64_TRIPLET})
